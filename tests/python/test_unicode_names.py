"""The name-encoding rule of PDF/A-2 and PDF/A-3: font /BaseFont names and Separation and DeviceN
colourant names reachable from page resources must be UTF-8."""

import re

import pytest

import velt
from pdfbuilder import PdfBuilder, Raw, Ref, pdfa_builder

RULE = "PDFA2B-UNICODE-NAME-001"
BASE_FONT = "a font /BaseFont name is not valid UTF-8"
SEPARATION = "a Separation colourant name is not valid UTF-8"
DEVICEN = "a DeviceN colourant name is not valid UTF-8"

BAD = "/Bad#FFName"        # the byte 0xFF
GOOD = "/Caf#C3#A9"        # UTF-8 for "Café"


def rule_failures(report, rule=RULE):
    return [(f.message, None if f.object_id is None else f.object_id.object_number,
             f.category.name) for f in report.failures if f.rule_id == rule]


def document(resources: dict | None = None, part: int = 2) -> tuple[PdfBuilder, Ref]:
    builder = pdfa_builder(part, "B", "1.7" if part > 1 else "1.4")
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    if resources is not None:
        builder.objects[page.number]["Resources"] = resources
    return builder, page


def font(base_font: str, **entries) -> dict:
    return {"Type": "/Font", "Subtype": "/Type1", "BaseFont": base_font, **entries}


def test_a_base_font_that_is_not_utf8():
    builder, _ = document()
    bad = builder.add(font(BAD))
    good = builder.add(font(GOOD))
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    builder.objects[page.number]["Resources"] = {"Font": {"F1": bad, "F2": good}}
    data = builder.build()
    report = velt.validate_pdf_bytes(data, profile="2b")
    assert rule_failures(report) == [(BASE_FONT, bad.number, "CONFORMANCE")]
    assert velt.is_pdf_compliant_bytes(data, profile="2b") is False
    for profile in ("1b", "ua1"):
        report = velt.validate_pdf_bytes(data, profile=profile)
        assert not [f for f in report.failures if f.rule_id.endswith("UNICODE-NAME-001")]


@pytest.mark.parametrize("resources, expected", [
    # Without /Type /Font a /BaseFont is not a font's.
    ({"Font": {"F1": {"BaseFont": BAD}}}, []),
    ({"ColorSpace": {"CS0": ["/Separation", BAD, "/DeviceCMYK", {}]}}, [SEPARATION]),
    ({"ColorSpace": {"CS0": ["/Separation"]}}, []),
    # Two bad colourants give two equal findings, reduced to one.
    ({"ColorSpace": {"CS0": ["/DeviceN", [BAD, "/Cyan", BAD + "2"], "/DeviceCMYK", {}]}},
     [DEVICEN]),
    ({"ColorSpace": {"CS0": ["/DeviceN", GOOD]}}, []),
    # Found wherever the walk reaches: inside a pattern's or a form's resources.
    ({"XObject": {"Fm0": {"Resources": {"Font": {"F": font(BAD)}}}}}, [BASE_FONT]),
])
def test_names_in_direct_resources(resources, expected):
    builder, page = document(resources)
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    if expected:
        # A finding in the page's direct resources is owned by the page.
        assert rule_failures(report) == [(expected[0], page.number, "CONFORMANCE")]
    else:
        assert rule_failures(report) == []


def test_devicen_colourants_behind_a_reference():
    builder, _ = document()
    colourant = builder.add([Raw(BAD.encode()), "/Cyan"])
    space = builder.add(["/DeviceN", colourant, "/DeviceCMYK", {}])
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    builder.objects[page.number]["Resources"] = {"ColorSpace": {"CS0": space}}
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    # The colourant array is resolved; the finding belongs to the colour space object.
    assert rule_failures(report) == [(DEVICEN, space.number, "CONFORMANCE")]


def findings_count(build) -> int:
    """How many name findings the document built by build(name) gives with a bad name: its
    failed checks beyond those of the same document with a good name."""
    bad = velt.validate_pdf_bytes(build(BAD), profile="2b").checks.failed
    return bad - velt.validate_pdf_bytes(build(GOOD), profile="2b").checks.failed


def test_a_font_shared_by_ten_pages_is_examined_once():
    refs = []

    def build(name):
        builder, _ = document()
        shared = builder.add(font(name))
        refs.append(shared)
        for _ in range(9):
            builder.add_page(b"")
        for kid in builder.objects[builder.pages_ref.number]["Kids"]:
            builder.objects[kid.number]["Resources"] = {"Font": {"F1": shared}}
        return builder.build()

    report = velt.validate_pdf_bytes(build(BAD), profile="2b")
    assert rule_failures(report) == [(BASE_FONT, refs[0].number, "CONFORMANCE")]
    assert findings_count(build) == 1


def two_pages_sharing(name: str, direct_pages: bool) -> bytes:
    builder, first = document()
    second = builder.add_page(b"")
    shared = {"Font": {"F1": font(name)}}
    for page in (first, second):
        builder.objects[page.number]["Resources"] = shared
    if direct_pages:
        kids = builder.objects[builder.pages_ref.number]["Kids"]
        builder.objects[builder.pages_ref.number]["Kids"] = [builder.objects[k.number]
                                                             for k in kids]
    return builder.build()


@pytest.mark.parametrize("direct_pages, count", [
    (False, 2),     # one finding per page owner
    (True, 1),      # both owners absent: one finding after duplicate removal
])
def test_one_direct_offending_object_in_two_pages(direct_pages, count):
    report = velt.validate_pdf_bytes(two_pages_sharing(BAD, direct_pages), profile="2b")
    # The failure is the first page's (no owner when the pages are direct), on page 1.
    first_page = None if direct_pages else document()[1].number
    assert [(f.message, f.object_id and f.object_id.object_number, f.page)
            for f in report.failures if f.rule_id == RULE] == [(BASE_FONT, first_page, 1)]
    assert findings_count(lambda name: two_pages_sharing(name, direct_pages)) == count


def inherited_by_two_pages(name: str, *, second_direct: bool) -> bytes:
    builder, first = document()
    builder.objects[first.number].pop("Resources", None)
    builder.objects[builder.pages_ref.number]["Resources"] = {"Font": {"F1": font(name)}}
    second = {"Type": "/Page", "Parent": builder.pages_ref, "MediaBox": [0, 0, 1, 1]}
    kids = builder.objects[builder.pages_ref.number]["Kids"]
    kids.append(second if second_direct else builder.add(second))
    builder.objects[builder.pages_ref.number]["Count"] = 2
    return builder.build()


@pytest.mark.parametrize("second_direct", [False, True])
def test_one_direct_resource_dictionary_inherited_by_two_pages(second_direct):
    # Walked once, its finding replayed for the second page under that page's owner (absent for
    # a direct page): two findings either way; the failure is the first in (owner, text) order,
    # the direct page's (no owner) before the first page's.
    data = inherited_by_two_pages(BAD, second_direct=second_direct)
    report = velt.validate_pdf_bytes(data, profile="2b")
    expected = (None, 2) if second_direct else (document()[1].number, 1)
    assert [(f.message, f.object_id and f.object_id.object_number, f.page)
            for f in report.failures if f.rule_id == RULE] == [(BASE_FONT, *expected)]
    assert findings_count(
        lambda name: inherited_by_two_pages(name, second_direct=second_direct)) == 2


@pytest.mark.parametrize("arrays, error", [
    (127, None),
    (128, "reference chain exceeds the configured depth of 256 (raise it with max_reference_depth)"),
])
def test_resources_nested_past_the_depth_limit(arrays, error):
    # A chain of indirect arrays: the resource dictionary is at depth 0 and each reference and
    # each array adds one, so the last array's element sits at depth 2 * arrays + 1.
    builder, page = document()
    inner = builder.add(["/Leaf"])
    for _ in range(arrays - 1):
        inner = builder.add([inner])
    builder.objects[page.number]["Resources"] = {"Font": inner}
    data = builder.build()
    if error is None:
        velt.validate_pdf_bytes(data, profile="2b")
    else:
        with pytest.raises(velt.SafetyLimitError, match=f"^{re.escape(error)}$"):
            velt.validate_pdf_bytes(data, profile="2b")
        # Profiles without the rule never walk.
        velt.validate_pdf_bytes(data, profile="1b")
