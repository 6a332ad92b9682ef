"""Colour spaces selected by content and the language of marked-content property lists, read
from the content summary of documents built in code."""

import json

import pytest

import velt
from velt import _velt
from pdfbuilder import PdfBuilder, PdfString, Ref, icc_profile
from test_content import on_small_stack


def content_summary(data: bytes, limits=None) -> dict:
    return json.loads(_velt._content_summary(data, limits=limits))


def one_page(content: bytes, resources: dict | None = None) -> tuple[PdfBuilder, Ref]:
    builder = PdfBuilder()
    page = builder.add_page(content, resources=resources)
    return builder, page


def icc_space(builder: PdfBuilder, components: int) -> list:
    colour_space = {1: "GRAY", 3: "RGB ", 4: "CMYK"}[components]
    return ["/ICCBased", builder.add_stream(icc_profile("prtr", colour_space), {"N": components})]


def selections(summary: dict) -> list[tuple[str, str]]:
    return [(s["value"], s["context"]) for s in summary["selected_color_spaces"]]


def findings(summary: dict, field: str) -> list[str]:
    """The messages of a list of findings, all equal (a tally keeps the first and a count)."""
    tally = summary[field]
    assert tally["all_equal"]
    return [] if tally["count"] == 0 else [tally["first"]["description"]] * tally["count"]


# ICCBased CMYK and overprinting ----------------------------------------------------------

def overprint_page(content: bytes, mode: int) -> bytes:
    builder = PdfBuilder()
    builder.add_page(content, resources={
        "ColorSpace": {"CS0": icc_space(builder, 4)},
        "ExtGState": {"GS0": {"OP": True, "op": True, "OPM": mode}},
    })
    return builder.build()


@pytest.mark.parametrize("content, mode, expected", [
    (b"/CS0 CS /GS0 gs 0 0 m 1 1 l S", 1, ["page 1 paints ICCBased CMYK with overprint mode 1 "
                                           "and enabled overprinting"]),
    (b"/CS0 CS /GS0 gs 0 0 m 1 1 l S", 0, []),
    (b"/CS0 cs /GS0 gs 0 0 1 1 re f", 1, ["page 1 paints ICCBased CMYK with overprint mode 1 "
                                          "and enabled overprinting"]),
    # A colour operator selects its device space (or the Default space standing in for it).
    (b"/CS0 cs 1 0 0 rg /GS0 gs 0 0 1 1 re f", 1, []),
    # A device space replaces it.
    (b"/CS0 cs /DeviceCMYK cs /GS0 gs 0 0 1 1 re f", 1, []),
    # Only the painted side counts.
    (b"/CS0 cs /GS0 gs 0 0 m 1 1 l S", 1, []),
])
def test_icc_cmyk_overprint(content, mode, expected):
    summary = content_summary(overprint_page(content, mode))
    assert findings(summary, "icc_cmyk_overprint") == expected


# Selections ----------------------------------------------------------------------------

def test_inherited_device_space_is_not_an_inherited_resource():
    builder = PdfBuilder()
    builder.add_page(b"/CS0 cs 0 0 1 1 re f /CS1 CS 0 0 m 1 1 l S")
    builder.objects[builder.pages_ref.number]["Resources"] = {
        "ColorSpace": {"CS0": "/DeviceGray", "CS1": icc_space(builder, 3)}}
    summary = content_summary(builder.build())
    assert findings(summary, "inherited_resources") == [
        "page 1 refers to resources inherited from its page: CS1"]
    assert selections(summary)[0] == ("/DeviceGray", "page 1/cs")


def test_default_rgb_replaces_device_rgb():
    builder = PdfBuilder()
    icc = icc_space(builder, 3)
    builder.add_page(b"/DeviceRGB cs 1 0 0 rg /RGB CS 0 0 1 1 re B",
                     resources={"ColorSpace": {"DefaultRGB": icc}})
    text = f"[/ICCBased, {icc[1].number} 0 R]"
    assert selections(content_summary(builder.build())) == [
        (text, "page 1/cs"), (text, "page 1/DefaultRGB"), (text, "page 1/CS")]


@pytest.mark.parametrize("default_gray, expected", [
    (False, "/DeviceGray"),
    (True, "ICC"),
])
def test_inline_image_abbreviated_colour_space(default_gray, expected):
    builder = PdfBuilder()
    resources = {}
    if default_gray:
        icc = icc_space(builder, 1)
        resources = {"ColorSpace": {"DefaultGray": icc}}
        expected = f"[/ICCBased, {icc[1].number} 0 R]"
    builder.add_page(b"q BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q", resources=resources)
    assert selections(content_summary(builder.build())) == [(expected, "page 1/inline image")]


@pytest.mark.parametrize("content, uses_default_gray", [
    (b"0 0 1 1 re f", True),
    (b"0 g 0 0 1 1 re f", False),
    (b"0 g 0 0 m 1 1 l S", True),          # the stroking colour was never set
    (b"0 G 0 g 0 0 1 1 re B", False),
    (b"/DeviceGray cs 0 0 1 1 re f", False),
    (b"BT (a) Tj ET", True),
    (b"0 0 1 1 re n", False),              # no painting
])
def test_painting_without_a_colour(content, uses_default_gray):
    assert content_summary(one_page(content)[0].build())["uses_default_gray"] is uses_default_gray


def deeply_nested_space_page() -> bytes:
    # 600 Indexed spaces, each based on the next: a real chain of references.
    builder = PdfBuilder()
    base = "/DeviceGray"
    for _ in range(600):
        base = builder.add(["/Indexed", base, 1, PdfString(b"ab")])
    builder.add_page(b"/CS0 cs 0 0 1 1 re f", resources={"ColorSpace": {"CS0": base}})
    return builder.build()


def test_a_default_space_that_names_its_device_space_gives_a_verdict():
    builder = PdfBuilder()
    builder.add_page(b"1 0 0 rg 0 0 1 1 re f /DeviceRGB CS 0 0 m 1 1 l S",
                     resources={"ColorSpace": {"DefaultRGB": "/DeviceRGB"}})
    assert selections(content_summary(builder.build())) == [
        ("/DeviceRGB", "page 1/DefaultRGB"), ("/DeviceRGB", "page 1/CS")]


def test_deeply_nested_spaces_end_with_the_depth_error():
    with pytest.raises(velt.SafetyLimitError,
                       match="^reference chain exceeds the configured depth of 256"
                       " \\(raise it with max_reference_depth\\)$"):
        velt.validate_pdf_bytes(deeply_nested_space_page(), profile="2b")


def test_deeply_nested_spaces_under_unlimited_limits_on_a_small_stack():
    def work():
        velt.validate_pdf_bytes(deeply_nested_space_page(), profile="2b",
                                limits=velt.SafetyLimits.unlimited())
        return "no error"

    assert on_small_stack(work) == (
        f"reference chain exceeds the configured depth of {2**64 - 1}"
        " (raise it with max_reference_depth)")


# Language of marked-content property lists ----------------------------------------------

LANGUAGE_LISTS = ["language_failures", "language_failures_pdfa23", "language_failures_pdfua1"]


@pytest.mark.parametrize("lang, failing", [
    (b"en-US", []),
    (b"de-1996", ["language_failures"]),
    (b"1en", LANGUAGE_LISTS),
    (b"", ["language_failures_pdfua1"]),
])
def test_property_list_language(lang, failing):
    content = b"/P << /Lang (" + lang + b") /MCID 0 >> BDC EMC"
    summary = content_summary(one_page(content)[0].build())
    message = "page 1 marked-content property list /Lang is not an RFC 1766 language identifier"
    for field in LANGUAGE_LISTS:
        assert findings(summary, field) == ([message] if field in failing else []), field


def test_named_property_list_language():
    builder = PdfBuilder()
    properties = builder.add({"Lang": PdfString(b"1en")})
    builder.add_page(b"/Span /MC0 BDC EMC /Span /MC0 DP",
                     resources={"Properties": {"MC0": properties}})
    summary = content_summary(builder.build())
    assert findings(summary, "language_failures_pdfua1") == [
        "page 1 marked-content property list /Lang is not an RFC 1766 language identifier"] * 2
