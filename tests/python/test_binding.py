"""The Python surface of velt._velt: signatures, classes, reprs, limits, argument conversion,
the mapping of library errors onto exceptions, and calls from several threads."""

import inspect
import json
import os
import subprocess
import sys
import threading
from pathlib import Path

import pytest

import velt
from velt import (
    FailureCategory,
    ParseError,
    PdfDocument,
    PdfObjectId,
    ProfileError,
    SafetyLimitError,
    SafetyLimits,
    ValidationCheckCounts,
    ValidationCounts,
    ValidationError,
    ValidationFailure,
    ValidationProfile,
    ValidationReport,
)
from pdfbuilder import PdfBuilder, Raw, minimal_pdf, pdfa_xmp

U64_MAX = 2**64 - 1

LIMIT_DEFAULTS = {
    "max_input_size": 268435456,
    "max_decoded_stream_size": 33554432,
    "max_total_decoded_content_size": 268435456,
    "max_form_invocations": 10000,
    "max_object_count": 1000000,
    "max_reference_depth": 256,
    "max_xref_revisions": 1024,
    "max_table_span": 1024,
    "max_table_grid_rows": 1024,
    "max_table_grid_columns": 1024,
    "max_table_grid_cells": 1000000,
    "max_unicode_cmap_mappings": 1000000,
}

PROFILE_CODES = ["1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u", "ua1"]


def broken_pdf() -> bytes:
    """No binary comment, no metadata, no trailer ID, junk after %%EOF: fails several rules."""
    builder = PdfBuilder(version="1.4", binary_comment=None, suffix=b"\ntrailing junk\n")
    builder.add_page(b"BT /F1 12 Tf (Hello) Tj ET")
    return builder.build()


def failing_documents() -> list:
    """Documents that fail implemented rules: no metadata at all, and PDF/A-1 metadata validated
    as PDF/A-2b (the finding names the metadata stream's object)."""
    declared_part_1 = PdfBuilder()
    declared_part_1.add_page()
    declared_part_1.add_metadata(pdfa_xmp(part=1, conformance="B"))
    return [(broken_pdf(), "1b"), (declared_part_1.build(), "2b")]


def some_failures() -> list:
    failures = [f for data, profile in failing_documents()
                for f in velt.validate_pdf_bytes(data, profile=profile).failures]
    if not failures:
        pytest.skip("no implemented rule fails on these documents yet")
    return failures


# ---- signatures and classes -------------------------------------------------------------------

@pytest.mark.parametrize(
    "obj, signature",
    [
        (velt.validate_pdf, "(path, *, profile=None, limits=None, default_profile=None, "
                            "max_failures_per_rule=1)"),
        (velt.is_pdf_compliant, "(path, *, profile=None, limits=None, default_profile=None)"),
        (velt.validate_pdf_bytes, "(data, *, profile=None, limits=None, default_profile=None, "
                                  "max_failures_per_rule=1)"),
        (velt.is_pdf_compliant_bytes, "(data, *, profile=None, limits=None, default_profile=None)"),
        (SafetyLimits, "(*, " + ", ".join(f"{n}=None" for n in LIMIT_DEFAULTS) + ")"),
        (velt.validate_declared, "(path_or_bytes, *, limits=None, default_profile=None, "
                                 "max_failures_per_rule=1)"),
        (SafetyLimits.unlimited, "()"),
    ],
)
def test_text_signatures(obj, signature):
    assert str(inspect.signature(obj)) == signature


def test_unlimited_is_a_documented_static_method():
    assert isinstance(inspect.getattr_static(SafetyLimits, "unlimited"), staticmethod)
    assert SafetyLimits.unlimited.__doc__ == (
        "Disable all configurable safety limits. Use only with trusted files."
    )


ALL_CLASSES = [ValidationReport, ValidationFailure, PdfDocument, PdfObjectId, ValidationCounts,
               ValidationCheckCounts, SafetyLimits]


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=lambda c: c.__name__)
def test_classes_are_final(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls", ALL_CLASSES[:-1], ids=lambda c: c.__name__)
def test_result_classes_are_made_only_by_the_module(cls):
    with pytest.raises(TypeError):
        cls()


def test_package_exports_and_exception_hierarchy():
    for name in velt.__all__:
        assert getattr(velt, name) is not None
    assert issubclass(ValidationError, Exception)
    for exc in (ParseError, SafetyLimitError, ProfileError):
        assert issubclass(exc, ValidationError)
    assert velt._velt.__doc__


def test_enumerations():
    assert [p.value for p in ValidationProfile] == PROFILE_CODES
    assert [c.value for c in FailureCategory] == ["metadata", "conformance"]
    assert ValidationProfile("ua1").display_name == "PDF/UA-1"
    assert ValidationProfile("2u").display_name == "PDF/A-2u"


# ---- reports ------------------------------------------------------------------------------------

def test_report_from_bytes():
    report = velt.validate_pdf_bytes(minimal_pdf(), profile="1b")
    assert report.source is None
    assert report.profile is ValidationProfile.PDF_A_1B
    assert isinstance(report.is_compliant, bool)
    assert report.is_compliant == (report.failures == [])
    rules, checks, document = report.rules, report.checks, report.document
    assert rules is not report.rules  # each getter builds a new object
    assert rules.total == 134 and rules.passed + rules.failed == rules.total
    assert repr(rules) == (
        f"ValidationCounts(total={rules.total}, passed={rules.passed}, failed={rules.failed})"
    )
    assert repr(checks) == f"ValidationCheckCounts(failed={checks.failed})"
    assert document.version == "1.4" and document.encrypted is False
    assert repr(document) == (
        f'PdfDocument(version="1.4", encrypted=false, page_count={document.page_count}, '
        f"object_count={document.object_count})"
    )
    assert repr(report) == (
        f'ValidationReport(profile="1b", is_compliant={str(report.is_compliant).lower()}, '
        f"failures={len(report.failures)})"
    )
    text = str(report)
    assert text.startswith("PDF/A validation\nProfile: PDF/A-1b\nResult: ")
    assert text.endswith("\n")
    parsed = json.loads(report.to_json())
    assert "file" not in parsed
    assert list(parsed) == ["profile", "compliant", "rules", "checks", "document", "failures"]
    assert parsed["profile"] == "1b" and parsed["compliant"] == report.is_compliant


def test_results_are_read_only():
    report = velt.validate_pdf_bytes(minimal_pdf(), profile="1b")
    for obj, attribute in [(report, "is_compliant"), (report, "failures"),
                           (report.rules, "total"), (report.document, "version")]:
        with pytest.raises(AttributeError):
            setattr(obj, attribute, 1)


@pytest.mark.parametrize("code", PROFILE_CODES)
def test_every_profile_round_trips_and_modes_agree(code):
    data = minimal_pdf()
    report = velt.validate_pdf_bytes(data, profile=code)
    assert report.profile is ValidationProfile(code)
    assert json.loads(report.to_json())["profile"] == code
    first_line = "PDF/UA validation" if code == "ua1" else "PDF/A validation"
    assert str(report).splitlines()[0] == first_line
    assert velt.is_pdf_compliant_bytes(data, profile=code) == report.is_compliant


def test_report_from_path_keeps_the_path(tmp_path):
    path = tmp_path / "doc.pdf"
    path.write_bytes(minimal_pdf())
    for arg in (str(path), path, os.fsencode(path)):
        report = velt.validate_pdf(arg, profile="2b")
        assert report.source == str(path)
        assert json.loads(report.to_json())["file"] == str(path)
    assert velt.is_pdf_compliant(path, profile="2b") == report.is_compliant


def test_undecodable_file_name_is_read_and_shown_with_replacement(tmp_path):
    raw = os.fsencode(tmp_path) + b"/caf\xe9.pdf"
    try:
        with open(raw, "wb") as f:
            f.write(minimal_pdf())
    except OSError:
        pytest.skip("the file system refuses non-UTF-8 names")
    report = velt.validate_pdf(os.fsdecode(raw), profile="1b")  # a str with a surrogate escape
    assert report.source == str(tmp_path) + "/caf\ufffd.pdf"


def test_failures():
    failures = some_failures()
    for failure in failures:
        assert isinstance(failure, ValidationFailure)
        assert failure.category in (FailureCategory("metadata"), FailureCategory("conformance"))
        assert isinstance(failure.category, FailureCategory)
        category = "Metadata" if failure.category == FailureCategory.METADATA else "Conformance"
        # For printable ASCII the debug form of a text escapes exactly what JSON escapes.
        quoted_id = json.dumps(failure.rule_id)
        assert repr(failure).startswith(
            f"ValidationFailure(rule_id={quoted_id}, category={category}, message=\""
        )
        if all(" " <= ch <= "~" for ch in failure.message):
            assert repr(failure).endswith(f"message={json.dumps(failure.message)})")
        if failure.object_id is not None:
            oid = failure.object_id
            assert repr(oid) == f"PdfObjectId({oid.object_number}, {oid.generation})"
            assert failure.object_id is not oid  # a new object each time
    for data, profile in failing_documents():
        report = velt.validate_pdf_bytes(data, profile=profile)
        ids = [f.rule_id for f in report.failures]
        assert ids == sorted(ids, key=lambda s: s.encode())
        assert report.rules.failed == len(set(ids))
        assert report.is_compliant == (ids == [])
        assert [f["rule"] for f in json.loads(report.to_json())["failures"]] == ids
        lines = str(report).splitlines()[6:]
        assert len(lines) == len(ids)
        for line, failure in zip(lines, report.failures):
            assert line.startswith(f"[{failure.rule_id}] ")


# ---- SafetyLimits --------------------------------------------------------------------------------

def test_limit_defaults_and_unlimited():
    limits = SafetyLimits()
    unlimited = SafetyLimits.unlimited()
    for name, value in LIMIT_DEFAULTS.items():
        assert getattr(SafetyLimits, "DEFAULT_" + name.upper()) == value
        assert getattr(limits, name) == value
        assert getattr(SafetyLimits(**{name: None}), name) == value
        assert getattr(unlimited, name) == U64_MAX
    assert repr(limits) == "SafetyLimits(" + ", ".join(
        f"{n}={v}" for n, v in LIMIT_DEFAULTS.items()) + ")"
    assert repr(unlimited) == "SafetyLimits(" + ", ".join(
        f"{n}=18446744073709551615" for n in LIMIT_DEFAULTS) + ")"


class Index:
    def __index__(self):
        return 7


@pytest.mark.parametrize(
    "value, expected",
    [(0, 0), (U64_MAX, U64_MAX), (True, 1), (Index(), 7),
     (-1, OverflowError), (2**64, OverflowError), ("3", TypeError), (1.5, TypeError)],
)
def test_limit_values(value, expected):
    limits = SafetyLimits()
    if isinstance(expected, type):
        with pytest.raises(expected, match="max_object_count"):
            SafetyLimits(max_object_count=value)
        with pytest.raises(expected):
            limits.max_object_count = value
        assert limits.max_object_count == LIMIT_DEFAULTS["max_object_count"]
    else:
        assert SafetyLimits(max_object_count=value).max_object_count == expected
        limits.max_object_count = value
        assert limits.max_object_count == expected


def test_limits_are_keyword_only_and_cannot_be_deleted():
    with pytest.raises(TypeError):
        SafetyLimits(10)
    with pytest.raises(TypeError):
        SafetyLimits(max_size=10)
    limits = SafetyLimits()
    with pytest.raises(AttributeError):
        del limits.max_input_size
    with pytest.raises(AttributeError):
        limits.not_a_limit = 1
    assert limits.max_input_size == LIMIT_DEFAULTS["max_input_size"]


# ---- argument conversion and errors -------------------------------------------------------------

@pytest.mark.parametrize(
    "profile, expected",
    [(ValidationProfile.PDF_A_2U, "2u"), ("PDF/A-2b", "2b"), ("pdfa_3A", "3a"),
     (" 2B\n", "2b"), ("\u00a02b\u3000", "2b"), ("PDF/UA-1", "ua1"), ("ua-1", "ua1"),
     (None, None)],
)
def test_profile_arguments(profile, expected):
    if expected is None:
        with pytest.raises(ProfileError, match="does not declare"):
            velt.validate_pdf_bytes(minimal_pdf(), profile=profile)
        return
    assert velt.validate_pdf_bytes(minimal_pdf(), profile=profile).profile.value == expected


@pytest.mark.parametrize(
    "profile, error, message",
    [(3, TypeError, "profile must be a ValidationProfile, a string, or None"),
     (b"2b", TypeError, "profile must be a ValidationProfile, a string, or None"),
     ("PDF/A-9", ValueError, "unknown validation profile: PDF/A-9"),
     (" x ", ValueError, "unknown validation profile:  x "),
     ("2b\u001f", ValueError, "unknown validation profile: 2b\u001f"),
     ("pdfua", ValueError, "unknown validation profile: pdfua"),
     ("\udc802b", ValueError, "unknown validation profile: \udc802b")],
)
def test_bad_profiles(profile, error, message):
    for call in (velt.validate_pdf_bytes, velt.is_pdf_compliant_bytes):
        with pytest.raises(error) as info:
            call(minimal_pdf(), profile=profile)
        assert str(info.value) == message


def test_bad_argument_types(tmp_path):
    with pytest.raises(TypeError, match="limits"):
        velt.validate_pdf_bytes(minimal_pdf(), profile="1b", limits={"max_input_size": 1})
    with pytest.raises(TypeError):
        velt.validate_pdf_bytes(minimal_pdf(), "1b")  # profile is keyword-only
    with pytest.raises(TypeError):
        velt.validate_pdf_bytes(bytearray(minimal_pdf()), profile="1b")
    with pytest.raises(TypeError):
        velt.validate_pdf(3, profile="1b")
    with pytest.raises(ValueError):
        velt.validate_pdf(str(tmp_path) + "/a\0b", profile="1b")
    # A bad argument is reported before the file is looked at.
    with pytest.raises(TypeError):
        velt.validate_pdf(tmp_path / "missing.pdf", profile=3)


def test_io_errors(tmp_path):
    for call in (velt.validate_pdf, velt.is_pdf_compliant):
        with pytest.raises(FileNotFoundError) as info:
            call(tmp_path / "missing.pdf", profile="1b")
        assert str(info.value) == "No such file or directory"
        assert info.value.errno == 2
        with pytest.raises(OSError) as info:
            call(tmp_path, profile="1b")
        assert type(info.value) is OSError
        assert str(info.value) == "Is a directory"


def test_input_size_limit(tmp_path):
    data = minimal_pdf()
    path = tmp_path / "doc.pdf"
    path.write_bytes(data)
    expected = (f"input is {len(data)} bytes, exceeding the 10-byte limit"
                " (raise it with max_input_size)")
    limits = SafetyLimits(max_input_size=10)
    for call, arg in [(velt.validate_pdf_bytes, data), (velt.is_pdf_compliant_bytes, data),
                      (velt.validate_pdf, path), (velt.is_pdf_compliant, path)]:
        with pytest.raises(SafetyLimitError) as info:
            call(arg, profile="1b", limits=limits)
        assert str(info.value) == expected
    zero = SafetyLimits(max_input_size=0)
    with pytest.raises(SafetyLimitError, match=f"^input is {len(data)} bytes, exceeding the 0-byte"):
        velt.validate_pdf(path, profile="1b", limits=zero)
    exact = SafetyLimits(max_input_size=len(data))
    velt.validate_pdf(path, profile="1b", limits=exact)
    velt.validate_pdf_bytes(data, profile="1b", limits=exact)


@pytest.mark.parametrize("data", [b"", b"garbage, not a PDF"], ids=["empty", "garbage"])
def test_unreadable_input_is_a_parse_error(data):
    with pytest.raises(ParseError):
        velt.validate_pdf_bytes(data, profile="1b")
    with pytest.raises(ParseError):
        velt.is_pdf_compliant_bytes(data, profile="1b")


# ---- threads --------------------------------------------------------------------------------

def test_several_threads_validate_at_once(tmp_path):
    data = minimal_pdf()
    path = tmp_path / "doc.pdf"
    path.write_bytes(data)
    expected = {code: velt.validate_pdf_bytes(data, profile=code).to_json()
                for code in PROFILE_CODES}
    errors = []
    start = threading.Barrier(8)

    def work(worker):
        try:
            start.wait()
            for i in range(40):
                code = PROFILE_CODES[(worker + i) % len(PROFILE_CODES)]
                assert velt.validate_pdf_bytes(data, profile=code).to_json() == expected[code]
                report = velt.validate_pdf(path, profile=code)
                assert report.source == str(path)
                with pytest.raises(ParseError):
                    velt.is_pdf_compliant_bytes(b"", profile=code)
        except BaseException as e:  # reported by the main thread
            errors.append(e)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def nested_pdf(open_token: bytes, close_token: bytes, depth: int) -> bytes:
    builder = PdfBuilder()
    builder.add_page()
    builder.catalog["Deep"] = Raw(open_token * depth + close_token * depth)
    return builder.build()


def test_hostile_nesting_on_a_small_stack():
    # A thread with 1 MiB of stack must survive any nesting, even with every limit lifted.
    inputs = [nested_pdf(b"[", b"]", 100_000), nested_pdf(b"<</A ", b">>", 100_000)]
    outcomes = []

    def work():
        for data in inputs:
            for limits in (None, SafetyLimits.unlimited()):
                try:
                    velt.validate_pdf_bytes(data, profile="1b", limits=limits)
                    velt.is_pdf_compliant_bytes(data, profile="1b", limits=limits)
                    outcomes.append("ok")
                except ValidationError as e:
                    outcomes.append(type(e).__name__)

    old = threading.stack_size(1 << 20)
    try:
        thread = threading.Thread(target=work)
        thread.start()
    finally:
        threading.stack_size(old)
    thread.join()
    assert len(outcomes) == 4


GIL_PROBE = r"""
import os, sys, threading, velt
fifo, data = sys.argv[1], bytes.fromhex(sys.argv[2])
result = []
reader = threading.Thread(target=lambda: result.append(velt.validate_pdf(fifo, profile="1b")))
reader.start()
# The reader blocks inside the library until a writer opens the pipe; this thread can only get
# here and write if the library call released the GIL.
with open(fifo, "wb") as pipe:
    pipe.write(data)
reader.join()
print(result[0].source)
"""


@pytest.mark.skipif(not hasattr(os, "mkfifo"), reason="needs named pipes")
def test_the_gil_is_released_during_the_call(tmp_path):
    fifo = tmp_path / "pipe.pdf"
    os.mkfifo(fifo)
    package_root = Path(velt.__file__).absolute().parent.parent
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(
        [str(package_root)] + [p for p in [os.environ.get("PYTHONPATH")] if p]))
    done = subprocess.run([sys.executable, "-c", GIL_PROBE, str(fifo), minimal_pdf().hex()],
                          capture_output=True, text=True, env=env, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (0, f"{fifo}\n", "")
