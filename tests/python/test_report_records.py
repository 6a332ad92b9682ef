"""What a report record carries for a pipeline: the document summary, the object and page of
each failure, every finding of a rule on request, and limit errors that name their limit."""

import json
import pickle
import subprocess
import sys

import pytest

import velt
from pdfbuilder import PdfBuilder, pdfa_builder

LONG_NAME = b"/" + b"N" * 200
NAME_RULE = "PDFA2B-NAME-LENGTH-001"


def long_names_on_three_pages() -> tuple[bytes, list[int]]:
    """A PDF/A-2b file whose three pages each show a 200-byte name in their content stream;
    returns the bytes and the content stream numbers in page order."""
    builder = pdfa_builder(2, "B")
    builder.objects[builder.pages_ref.number]["Kids"].clear()
    streams = []
    for _ in range(3):
        page = builder.add_page(LONG_NAME + b" BMC EMC")
        streams.append(builder.objects[page.number]["Contents"].number)
    return builder.build(), streams


def name_failures(report):
    return [(f.message, f.object_id.object_number if f.object_id else None, f.page)
            for f in report.failures if f.rule_id == NAME_RULE]


def name_message(page):
    return f"page {page} contains a name of 200 bytes, exceeding the 127-byte limit"


@pytest.mark.parametrize("listed, expected_pages", [
    (None, [1]),  # the default: the rule's first finding
    (1, [1]),
    (2, [1, 2]),
    (0, [1, 2, 3]),
    (10, [1, 2, 3]),
])
def test_max_failures_per_rule_lists_findings_with_object_and_page(listed, expected_pages):
    data, streams = long_names_on_three_pages()
    keywords = {} if listed is None else {"max_failures_per_rule": listed}
    report = velt.validate_pdf_bytes(data, profile="2b", **keywords)
    assert name_failures(report) == [
        (name_message(page), streams[page - 1], page) for page in expected_pages]
    # Counts never depend on the listing.
    default = velt.validate_pdf_bytes(data, profile="2b")
    assert report.checks.failed == default.checks.failed
    assert report.rules.failed == default.rules.failed
    assert report.is_compliant is False


@pytest.mark.parametrize("value, error", [
    (-1, ValueError), (1.5, TypeError), (True, TypeError), ("2", TypeError)])
def test_max_failures_per_rule_rejects_what_is_no_count(value, error):
    data, _ = long_names_on_three_pages()
    with pytest.raises(error, match="max_failures_per_rule"):
        velt.validate_pdf_bytes(data, profile="2b", max_failures_per_rule=value)


def test_declared_and_many_file_validations_list_findings_too(tmp_path):
    data, _ = long_names_on_three_pages()
    path = tmp_path / "names.pdf"
    path.write_bytes(data)
    [declared] = velt.validate_declared(data, max_failures_per_rule=0)
    assert [page for _, _, page in name_failures(declared)] == [1, 2, 3]
    [(_, verdict)] = velt._velt._check_declared(path, max_failures_per_rule=0)
    assert verdict is False
    [(_, many)] = velt.validate_many([path], profile="2b", max_failures_per_rule=2)
    assert [page for _, _, page in name_failures(many)] == [1, 2]
    with pytest.raises(TypeError, match="max_failures_per_rule"):
        velt.validate_declared(data, max_failures_per_rule="2")
    for value, error in ((-1, ValueError), (True, TypeError)):
        with pytest.raises(error, match="max_failures_per_rule"):
            velt.validate_many([path], max_failures_per_rule=value)


def test_record_carries_summary_page_and_survives_pickling():
    builder = pdfa_builder(2, "B")
    # An annotation without /F on page 2: the failure names the annotation and its page.
    builder.add_page()
    annotation = builder.add({"Type": "/Annot", "Subtype": "/Square", "Rect": [0, 0, 10, 10]})
    builder.objects[builder.objects[builder.pages_ref.number]["Kids"][1].number]["Annots"] = [
        annotation]
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    record = json.loads(report.to_json())
    assert record["document"] == {"version": "1.4", "encrypted": False, "page_count": 2,
                                  "object_count": report.document.object_count}
    assert list(record) == ["profile", "compliant", "rules", "checks", "document", "failures"]
    flags = next(f for f in report.failures if f.rule_id == "PDFA2B-ANNOTATION-FLAGS-PRESENT-001")
    assert flags.to_dict() == {
        "rule": "PDFA2B-ANNOTATION-FLAGS-PRESENT-001",
        "message": "annotation 0 on page 2 has no required /F annotation flags",
        "object_id": {"object_number": annotation.number, "generation": 0},
        "page": 2,
        "category": "conformance",
    }
    assert report.to_dict() == record
    again = pickle.loads(pickle.dumps(report))
    assert again.to_json() == report.to_json()
    assert [f.page for f in again.failures] == [f.page for f in report.failures]


def test_command_lists_every_failing_check(tmp_path):
    data, _ = long_names_on_three_pages()
    path = tmp_path / "names.pdf"
    path.write_bytes(data)
    run = subprocess.run(
        [sys.executable, "-m", "velt", str(path), "--profile", "2b", "--json",
         "--max-failures-per-rule", "0", "--no-progress"],
        capture_output=True, text=True, check=False)
    record = json.loads(run.stdout)
    names = [f for f in record["failures"] if f["rule"] == NAME_RULE]
    assert run.returncode == 1
    assert [f["page"] for f in names] == [1, 2, 3]
    # Without --profile the declared profile is validated, with the same listing.
    run = subprocess.run(
        [sys.executable, "-m", "velt", str(path), "--json", "--max-failures-per-rule", "2",
         "--no-progress"],
        capture_output=True, text=True, check=False)
    record = json.loads(run.stdout)
    assert (run.returncode, record["profile"]) == (1, "2b")
    assert [f["page"] for f in record["failures"] if f["rule"] == NAME_RULE] == [1, 2]
    bad = subprocess.run(
        [sys.executable, "-m", "velt", str(path), "--max-failures-per-rule", "-1"],
        capture_output=True, text=True, check=False)
    assert bad.returncode == 2
    assert "--max-failures-per-rule must be 0 or more, not -1" in bad.stderr


def deep_forms() -> bytes:
    """Three Form XObjects invoked from a page: three invocations."""
    builder = PdfBuilder()
    form = builder.add_stream(b"", {"Type": "/XObject", "Subtype": "/Form", "BBox": [0, 0, 1, 1]})
    builder.add_page(b"/Fm Do /Fm Do /Fm Do", {"XObject": {"Fm": form}})
    return builder.build()


@pytest.mark.parametrize("limits, data, field, message", [
    (velt.SafetyLimits(max_form_invocations=2), deep_forms(), "max_form_invocations",
     "Form XObject invocations exceed the configured limit of 2 "
     "(raise it with max_form_invocations)"),
    (velt.SafetyLimits(max_input_size=10), b"%PDF-1.4\n" + b" " * 20, "max_input_size",
     "input is 29 bytes, exceeding the 10-byte limit (raise it with max_input_size)"),
    (velt.SafetyLimits(max_object_count=1), deep_forms(), "max_object_count", None),
])
def test_limit_errors_name_their_limit(limits, data, field, message):
    with pytest.raises(velt.SafetyLimitError) as info:
        velt.validate_pdf_bytes(data, profile="1b", limits=limits)
    assert info.value.limit == field
    assert str(info.value).endswith(f" (raise it with {field})")
    if message is not None:
        assert str(info.value) == message
    # The attribute survives pickling, as a process pool sends the error back.
    assert pickle.loads(pickle.dumps(info.value)).limit == field


def test_io_error_text_is_the_systems_alone(tmp_path):
    with pytest.raises(FileNotFoundError) as info:
        velt.validate_pdf(tmp_path / "missing.pdf", profile="1b")
    assert str(info.value) == "No such file or directory"
    assert info.value.errno == 2
