"""Nested content: Form and image XObjects, patterns, Type 3 glyph procedures and annotation
appearances, read through the private content summary; their limits; and the PDF/UA form
structure rule."""

import json
import os
import re

import pytest

import velt
from velt import _velt
from small_stack import on_small_stack
from pdfbuilder import PdfBuilder, PdfString, Ref, Stream, pdfa_xmp


def content_summary(data: bytes, limits=None) -> dict:
    return json.loads(_velt._content_summary(data, limits=limits))


def first(summary: dict, field: str):
    tally = summary[field]
    return None if tally["count"] == 0 else (tally["first"]["description"], tally["count"])


def page_resources(builder: PdfBuilder) -> dict:
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    return builder.objects[page.number].setdefault("Resources", {})


def xobject_uses(summary: dict) -> dict[str, tuple]:
    kinds = ("painted", "alternate", "explicit_mask", "soft_mask", "appearance")
    return {use["key"]: (tuple(k for k in kinds if use[k]), use["occurrences"])
            for use in summary["xobjects"]}


def image(builder: PdfBuilder, **entries) -> Ref:
    dictionary = {"Type": "/XObject", "Subtype": "/Image", "Width": 1, "Height": 1,
                  "BitsPerComponent": 8, "ColorSpace": "/DeviceGray", **entries}
    return builder.add_stream(b"\x00", dictionary)


def form(builder: PdfBuilder, content: bytes, **entries) -> Ref:
    return builder.add_stream(content, {"Type": "/XObject", "Subtype": "/Form",
                                        "BBox": [0, 0, 1, 1], **entries})


FONT = {"Type": "/Font", "Subtype": "/Type1", "BaseFont": "/Helvetica"}
UNTAGGED = "{} contains {} that is neither /Artifact nor tagged real content"


def type3_font(builder: PdfBuilder, procedures: dict[str, bytes], *, first_code=97,
               resources=None) -> Ref:
    names = list(procedures)
    font = {"Type": "/Font", "Subtype": "/Type3", "FontBBox": [0, 0, 1, 1],
            "FontMatrix": [1, 0, 0, 1, 0, 0],
            "CharProcs": {n: builder.add_stream(procedures[n]) for n in names},
            "Encoding": {"Type": "/Encoding",
                         "Differences": [first_code] + [f"/{n}" for n in names]},
            "FirstChar": first_code, "LastChar": first_code + len(names) - 1,
            "Widths": [1] * len(names)}
    if resources is not None:
        font["Resources"] = resources
    return builder.add(font)


# What nested content records ------------------------------------------------------------

def self_painting_form():
    builder = PdfBuilder()
    builder.add_page(b"/Fm0 Do")
    fm = Ref(max(builder.objects) + 1)
    form(builder, b"0 0 1 1 re f /Fm0 Do", Resources={"XObject": {"Fm0": fm}})
    page_resources(builder)["XObject"] = {"Fm0": fm}
    return builder, fm


def test_a_form_that_paints_itself_runs_once_and_counts_two_references():
    builder, fm = self_painting_form()
    summary = content_summary(builder.build())
    assert summary["form_xobjects"] == [
        {"id": [fm.number, 0], "contains_mcid": False, "references": 2}]
    assert xobject_uses(summary) == {f"{fm.number} 0 R": (("painted",), 2)}
    # The form's fill ran once, as the form's own content.
    assert first(summary, "untagged_content") == (
        UNTAGGED.format("page 1/XObject /Fm0", "path painting"), 1)
    assert summary["untagged_content"]["first"]["object_id"] == [fm.number, 0]


@pytest.mark.parametrize("paints, error", [
    (2, None),
    (3, "Form XObject invocations exceed the configured limit of 2 (raise it with max_form_invocations)"),
])
def test_form_invocations(paints, error):
    builder = PdfBuilder()
    builder.add_page(b"/Fm0 Do " * paints)
    page_resources(builder)["XObject"] = {"Fm0": form(builder, b"")}
    limits = velt.SafetyLimits(max_form_invocations=2)
    if error is None:
        content_summary(builder.build(), limits)
    else:
        with pytest.raises(velt.SafetyLimitError, match=f"^{re.escape(error)}$"):
            content_summary(builder.build(), limits)


def test_an_appearance_without_subtype_runs_as_a_form():
    builder = PdfBuilder()
    font = builder.add(FONT)
    appearance = builder.add_stream(b"BT /F1 1 Tf (a) Tj ET", {"BBox": [0, 0, 1, 1]})
    annotation = builder.add({"Type": "/Annot", "Subtype": "/Square", "Rect": [0, 0, 1, 1],
                              "AP": {"N": appearance}})
    builder.add_page(b"", resources={"Font": {"F1": font}}, Annots=[annotation])
    summary = content_summary(builder.build())
    assert xobject_uses(summary) == {f"{appearance.number} 0 R": (("appearance",), 1)}
    assert [f["key"] for f in summary["fonts"]] == [f"{font.number} 0 R"]
    # Appearances run without PDF/UA recording.
    assert first(summary, "untagged_content") is None


def test_a_soft_mask_marks_transparency_and_is_recorded_as_a_dependent():
    builder = PdfBuilder()
    mask = image(builder)
    im = image(builder, SMask=mask, Mask=[0, 0])
    builder.add_page(b"/Artifact BMC /Im0 Do EMC /Im1 Do", resources={
        "XObject": {"Im0": im, "Im1": image(builder)}})
    summary = content_summary(builder.build())
    assert summary["pages_with_transparency"] == [1]
    uses = xobject_uses(summary)
    assert uses[f"{mask.number} 0 R"] == (("soft_mask",), 1)
    assert uses[f"{im.number} 0 R"] == (("painted",), 1)
    # A direct dependent (a colour-key array) is keyed by its context.
    assert uses["page 1/XObject /Im0/Mask"] == (("explicit_mask",), 1)
    # Only the image painted outside marked content is untagged.
    assert first(summary, "untagged_content") == (
        UNTAGGED.format("page 1/XObject /Im1", "image XObject"), 1)


@pytest.mark.parametrize("entries, spaces", [
    ({}, ["/DeviceRGB"]),
    ({"ImageMask": True}, []),          # a stencil mask paints no colour space of its own
])
def test_image_colour_space(entries, spaces):
    builder = PdfBuilder()
    builder.add_page(b"/Im0 Do", resources={"XObject": {
        "Im0": image(builder, ColorSpace="/DeviceRGB", **entries)}})
    summary = content_summary(builder.build())
    assert [(s["value"], s["context"]) for s in summary["selected_color_spaces"]] == [
        (space, "page 1/XObject /Im0") for space in spaces]


def test_an_image_used_only_as_an_alternate_is_not_untagged_content():
    builder = PdfBuilder()
    alternate = image(builder, ColorSpace="/DeviceCMYK")
    base = image(builder, Alternates=[{"Image": alternate}, 5, {"Other": 1}])
    builder.add_page(b"/P << /MCID 0 >> BDC /Im0 Do EMC", resources={"XObject": {"Im0": base}})
    summary = content_summary(builder.build())
    assert first(summary, "untagged_content") is None
    assert xobject_uses(summary)[f"{alternate.number} 0 R"] == (("alternate",), 1)
    assert [(s["value"], s["context"]) for s in summary["selected_color_spaces"]] == [
        ("/DeviceGray", "page 1/XObject /Im0"),
        ("/DeviceCMYK", "page 1/XObject /Im0/Alternate 0")]


@pytest.mark.parametrize("prologue, uncoloured", [
    (b"1 0 0 0 1 1 d1", True),
    (b"1 0 d0", False),
    (b"1 0 0 0 1 d1", False),           # five numbers
    (b"1 0 0 0 1 x d1", False),
    (b"% comment\n1 0 0 0 1 1 d1", True),
])
def test_uncoloured_type3_glyphs_ignore_colour_operators(prologue, uncoloured):
    builder = PdfBuilder()
    font = type3_font(builder, {"a": prologue + b" /DeviceRGB cs 0 0 1 1 re f"})
    builder.add_page(b"BT /T3 1 Tf (a) Tj ET", resources={"Font": {"T3": font}})
    summary = content_summary(builder.build())
    spaces = [(s["value"], s["context"]) for s in summary["selected_color_spaces"]]
    assert spaces == ([] if uncoloured else [
        ("/DeviceRGB", f"font object {font.number} 0/CharProc /a/cs")])


def test_a_direct_type3_font_names_the_context_that_selected_it():
    builder = PdfBuilder()
    font = builder.objects[type3_font(builder, {"a": b"0 0 d0 /DeviceRGB cs"}).number]
    resources = builder.add({"Font": {"T3": font}})
    for _ in range(2):
        builder.add_page(b"BT /T3 1 Tf (aa) Tj ET", resources=resources)
    summary = content_summary(builder.build())
    assert [s["context"] for s in summary["selected_color_spaces"]] == [
        f"direct font /T3 in page {n}/CharProc /a/cs" for n in (1, 2)]


def test_each_shown_glyph_runs_its_procedure():
    builder = PdfBuilder()
    procedure = b"0 0 d0 " + b"%" * 200
    font = type3_font(builder, {"a": procedure, "b": procedure})
    content = b"BT /T3 1 Tf (aaa) Tj (c) Tj ET"   # c has no glyph name
    builder.add_page(content, resources={"Font": {"T3": font}})
    summary = content_summary(builder.build())
    assert summary["executed_content_bytes"] == 128 + 3 * len(procedure)
    assert summary["decoded_content_bytes"] == len(content) + len(procedure)


def test_a_tiling_pattern_sees_page_resources_without_their_colour_spaces():
    builder = PdfBuilder()
    font = builder.add(FONT)
    pattern = builder.add_stream(b"BT /F1 1 Tf (a) Tj ET 1 0 0 rg 0 0 1 1 re f", {
        "Type": "/Pattern", "PatternType": 1, "PaintType": 1, "TilingType": 1,
        "BBox": [0, 0, 1, 1], "XStep": 1, "YStep": 1})
    builder.add_page(b"1 0 0 rg /Pattern cs /P0 scn 0 0 1 1 re f", resources={
        "Font": {"F1": font}, "Pattern": {"P0": pattern},
        "ColorSpace": {"DefaultRGB": "/DeviceGray"}})
    summary = content_summary(builder.build())
    assert summary["inherited_resources"]["first"] == {
        "object_id": [pattern.number, 0],
        "description": "page 1/Pattern /P0 refers to resources inherited from its page: F1"}
    assert [(s["value"], s["context"]) for s in summary["selected_color_spaces"]] == [
        ("/DeviceGray", "page 1/DefaultRGB"), ("/Pattern", "page 1/cs"),
        ("/DeviceRGB", "page 1/Pattern /P0/DefaultRGB")]
    # Text in a pattern is not untagged content; the page's own fill is.
    assert first(summary, "untagged_content") == (UNTAGGED.format("page 1", "path painting"), 1)


def test_a_shading_pattern_records_its_colour_space():
    builder = PdfBuilder()
    builder.add_page(b"/Pattern cs /P0 scn 0 0 1 1 re f", resources={"Pattern": {"P0": {
        "PatternType": 2, "Shading": {"ShadingType": 2, "ColorSpace": "/DeviceCMYK"}}}})
    summary = content_summary(builder.build())
    assert [(s["value"], s["context"]) for s in summary["selected_color_spaces"]][-1] == (
        "/DeviceCMYK", "page 1/Pattern /P0/Shading")


def test_appearance_state_dictionaries_run_every_state():
    builder = PdfBuilder()
    on, off = (builder.add_stream(b"BT /F1 1 Tf (a) Tj ET") for _ in range(2))
    annotation = builder.add({"Type": "/Annot", "Subtype": "/Widget", "Rect": [0, 0, 1, 1],
                              "AP": {"N": {"On": on, "Off": off, "Bad": 5},
                                     "D": {"Deep": {"On": on}}}})
    builder.add_page(b"", resources={"Font": {"F1": FONT}}, Annots=[annotation])
    summary = content_summary(builder.build())
    # The direct font is keyed by the context that used it.
    assert [f["key"] for f in summary["fonts"]] == [
        f"page 1/annotation 0/appearance /N/{state}/Font" for state in ("On", "Off")]
    assert xobject_uses(summary) == {f"{on.number} 0 R": (("appearance",), 1),
                                     f"{off.number} 0 R": (("appearance",), 1)}


def test_marked_content_in_a_form_marks_the_forms_on_the_stack():
    builder = PdfBuilder()
    inner = form(builder, b"/P << /MCID 0 >> BDC EMC")
    outer = form(builder, b"/In Do", Resources={"XObject": {"In": inner}})
    builder.add_page(b"/Out Do /Out Do", resources={"XObject": {"Out": outer}})
    summary = content_summary(builder.build())
    assert summary["form_xobjects"] == [
        {"id": [inner.number, 0], "contains_mcid": True, "references": 2},
        {"id": [outer.number, 0], "contains_mcid": True, "references": 2}]


# Limits -------------------------------------------------------------------------------

TOTAL = ("content streams exceed the total decoded-size limit of {} bytes"
         " (raise it with max_total_decoded_content_size)")
DEPTH = "reference chain exceeds the configured depth of {} (raise it with max_reference_depth)"


def glyph_fan_out(levels: int, width: int) -> bytes:
    """Glyph a shows `width` glyphs b, each of which shows `width` glyphs c, and so on."""
    builder = PdfBuilder()
    font = Ref(max(builder.objects) + 1)
    builder.add(None)   # the font's number, filled below
    names = [chr(ord("a") + i) for i in range(levels)]
    procedures = {}
    for level, name in enumerate(names):
        shown = names[level + 1].encode() * width if level + 1 < levels else b""
        procedures[name] = b"0 0 d0 BT /T3 1 Tf (" + shown + b") Tj ET"
    builder.set(font, builder.objects[type3_font(builder, procedures,
                                                 resources={"Font": {"T3": font}}).number])
    builder.add_page(b"BT /T3 1 Tf (a) Tj ET", resources={"Font": {"T3": font}})
    return builder.build()


def pattern_fan_out(levels: int, width: int) -> bytes:
    builder = PdfBuilder()
    numbers = [max(builder.objects) + 1 + i for i in range(levels)]
    for level, number in enumerate(numbers):
        # A cell starts from the page's initial state: it selects the Pattern space itself.
        content = (b"/Pattern cs " + b"/Next scn 0 0 1 1 re f " * width
                   if level + 1 < levels else b"")
        entries = {"PatternType": 1, "PaintType": 1, "TilingType": 1, "BBox": [0, 0, 1, 1],
                   "XStep": 1, "YStep": 1}
        if level + 1 < levels:
            entries["Resources"] = {"Pattern": {"Next": Ref(numbers[level + 1])}}
        assert builder.add_stream(content, entries) == Ref(number)
    builder.add_page(b"/Pattern cs /P0 scn 0 0 1 1 re f",
                     resources={"Pattern": {"P0": Ref(numbers[0])}})
    return builder.build()


@pytest.mark.parametrize("document", [glyph_fan_out, pattern_fan_out])
def test_fan_outs_end_with_the_executed_budget(document):
    data = document(20, 10)
    limits = velt.SafetyLimits(max_total_decoded_content_size=100_000)
    with pytest.raises(velt.SafetyLimitError, match=f"^{re.escape(TOTAL.format(100_000))}$"):
        content_summary(data, limits)
    # Small fan-outs finish.
    content_summary(document(3, 3), limits)


@pytest.mark.parametrize("paints, error", [(16, None), (17, TOTAL.format(2000))])
def test_executed_budget_counts_every_form_execution(paints, error):
    # The page (under 128 bytes, charged 128) and 16 executions of a 992-byte form make
    # exactly 8 x 2000 bytes.
    builder = PdfBuilder()
    builder.add_page(b"/F Do " * paints, resources={"XObject": {
        "F": form(builder, b"%" * 992)}})
    limits = velt.SafetyLimits(max_total_decoded_content_size=2000)
    if error is None:
        assert content_summary(builder.build(), limits)["executed_content_bytes"] == 16000
    else:
        with pytest.raises(velt.SafetyLimitError, match=f"^{re.escape(error)}$"):
            content_summary(builder.build(), limits)


def test_an_image_dag_visits_each_image_once():
    builder = PdfBuilder()
    last = image(builder)
    images = [last]
    for _ in range(199):
        last = image(builder, Mask=last, SMask=last)
        images.append(last)
    builder.add_page(b"/Im Do /Im Do", resources={"XObject": {"Im": last}})
    summary = content_summary(builder.build())
    uses = xobject_uses(summary)
    assert len(uses) == 200
    assert uses[f"{last.number} 0 R"] == (("painted",), 2)
    # Reached as the mask and the soft mask of the image above it, its dependents followed once.
    assert uses[f"{images[100].number} 0 R"] == (("explicit_mask", "soft_mask"), 2)


def test_a_self_referencing_soft_mask_is_a_depth_error():
    builder = PdfBuilder()
    im = Ref(max(builder.objects) + 1)
    assert image(builder, SMask=im) == im
    builder.add_page(b"/Im Do", resources={"XObject": {"Im": im}})
    with pytest.raises(velt.SafetyLimitError, match=f"^{re.escape(DEPTH.format(256))}$"):
        content_summary(builder.build())


# Sanitizer builds make every native frame several times larger; there the nesting bound is
# checked on a larger stack.
SMALL_STACK = (16 << 20) if os.environ.get("VELT_EXPECT_MODULE_DIR") else (1 << 20)


def nested_forms(count: int, kind: str = "form") -> bytes:
    builder = PdfBuilder()
    inner = form(builder, b"0 0 1 1 re f")
    # Numbered here rather than by builder.add, which looks for the highest number each time.
    for number in range(inner.number + 1, inner.number + count):
        if kind == "form":
            builder.objects[number] = Stream(
                {"Type": "/XObject", "Subtype": "/Form", "BBox": [0, 0, 1, 1],
                 "Resources": {"XObject": {"X": inner}}}, b"/X Do")
        else:
            builder.objects[number] = Stream(
                {"PatternType": 1, "PaintType": 1, "TilingType": 1, "BBox": [0, 0, 1, 1],
                 "XStep": 1, "YStep": 1, "Resources": {"Pattern": {"P": inner}}},
                b"/Pattern cs /P scn")
        inner = Ref(number)
    if kind == "form":
        builder.add_page(b"/X Do", resources={"XObject": {"X": inner}})
    else:
        builder.add_page(b"/Pattern cs /P scn", resources={"Pattern": {"P": inner}})
    return builder.build()


@pytest.mark.parametrize("kind", ["form", "pattern"])
def test_distinct_nested_forms_end_with_the_depth_error_on_a_small_stack(kind):
    data = nested_forms(20_000, kind)
    limits = velt.SafetyLimits.unlimited()
    assert on_small_stack(lambda: content_summary(data, limits),
                          SMALL_STACK) == DEPTH.format(2**64 - 1)
    assert on_small_stack(lambda: velt.validate_pdf_bytes(data, profile="2b", limits=limits),
                          SMALL_STACK) == DEPTH.format(2**64 - 1)


@pytest.mark.parametrize("count, error", [(256, None), (257, DEPTH.format(256))])
def test_nested_forms_at_the_depth_limit(count, error):
    # The page runs at depth 0 and each form one deeper: 256 forms reach depth 256.
    data = nested_forms(count)
    if error is None:
        content_summary(data)
    else:
        with pytest.raises(velt.SafetyLimitError, match=f"^{re.escape(error)}$"):
            content_summary(data)


# The PDF/UA form-structure rule ---------------------------------------------------------

def pdfua_with_form(paints: int) -> tuple[bytes, Ref]:
    builder = PdfBuilder(version="1.7")
    builder.add_metadata(pdfa_xmp(None, None, pdfua_part=1, title="T"))
    builder.catalog["MarkInfo"] = {"Marked": True}
    builder.catalog["Lang"] = PdfString(b"en")
    fm = form(builder, b"/P << /MCID 0 >> BDC 0 0 1 1 re f EMC")
    builder.add_page(b"/Artifact BMC " + b"/Fm Do " * paints + b"EMC",
                     resources={"XObject": {"Fm": fm}})
    return builder.build(), fm


def test_a_form_with_mcids_painted_twice_has_no_unique_parent():
    data, fm = pdfua_with_form(2)
    report = velt.validate_pdf_bytes(data, profile="ua1")
    found = [(f.message, f.object_id.object_number, f.category.name) for f in report.failures
             if f.rule_id == "PDFUA1-FORM-STRUCTURE-001"]
    assert found == [(f"Form XObject ({fm.number}, 0) contains marked content with MCIDs and is "
                      "referenced 2 times; its semantic parent is not unique", fm.number,
                      "CONFORMANCE")]
    assert velt.is_pdf_compliant_bytes(data, profile="ua1") is False
    data, _ = pdfua_with_form(1)
    report = velt.validate_pdf_bytes(data, profile="ua1")
    assert not [f for f in report.failures if f.rule_id == "PDFUA1-FORM-STRUCTURE-001"]


# Marked content as a renderer sees it ------------------------------------------------------

def tagging_failures(contents, form_content: bytes | None = None) -> list[tuple[str, int]]:
    """PDFUA1-CONTENT-TAGGING-001 of a tagged page whose /Contents is `contents` (one stream or
    a list of streams), with /F1 and, when given, the form /Fm0."""
    builder = PdfBuilder(version="1.7")
    builder.add_metadata(pdfa_xmp(None, None, pdfua_part=1, title="T"))
    builder.catalog["MarkInfo"] = {"Marked": True}
    builder.catalog["Lang"] = PdfString(b"en")
    resources = {"Font": {"F1": builder.add(FONT)}}
    if form_content is not None:
        resources["XObject"] = {"Fm0": form(builder, form_content)}
    streams = [builder.add_stream(c) for c in (contents if isinstance(contents, list)
                                               else [contents])]
    builder.add_page(None, resources=resources, Contents=streams)
    report = velt.validate_pdf_bytes(builder.build(), profile="ua1")
    return [(f.message, f.object_id.object_number) for f in report.failures
            if f.rule_id == "PDFUA1-CONTENT-TAGGING-001"]


def test_operands_at_the_end_of_a_contents_stream_belong_to_the_next_one():
    assert tagging_failures([b"/P <</MCID 0>>", b"BDC BT /F1 12 Tf (a) Tj ET EMC"]) == []


def test_a_form_cannot_close_marked_content_of_its_caller_nor_leave_its_own_open():
    found = tagging_failures(b"/Fm0 Do EMC 0 0 10 10 re f", b"/Div <</MCID 0>> BDC 0 0 5 5 re f")
    assert [message for message, _ in found] == [UNTAGGED.format("page 1", "path painting")]
    assert tagging_failures(b"/Fm0 Do /P <</MCID 1>> BDC 0 0 10 10 re f EMC",
                            b"/Div <</MCID 0>> BDC 0 0 5 5 re f EMC") == []
