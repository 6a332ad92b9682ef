"""The content pass: what it records from page contents (read through the private content summary),
how it treats broken and split streams, its limits, and the rules that fire on its findings."""

import json
import zlib

import pytest

import velt
from velt import _velt
from small_stack import on_small_stack
from pdfbuilder import PdfBuilder, PdfString, Ref, minimal_pdf, pdfa_builder, pdfa_xmp


def content_summary(data: bytes, limits=None) -> dict:
    return json.loads(_velt._content_summary(data, limits=limits))


def findings(summary: dict, field: str) -> list[str]:
    """The messages of a tally, repeated as the full list would hold them when all are equal."""
    tally = summary[field]
    if tally["count"] == 0:
        return []
    first = tally["first"]["description"]
    return [first] * tally["count"] if tally["all_equal"] else [first, f"+{tally['count'] - 1}"]


FONT = {"Type": "/Font", "Subtype": "/Type1", "BaseFont": "/Helvetica"}


def page_with_font(content, *, inherit=False) -> tuple[PdfBuilder, Ref]:
    """One page whose /F1 is an indirect font; `content` is bytes or a list of streams."""
    builder = PdfBuilder()
    font = builder.add(FONT)
    resources = {"Font": {"F1": font}}
    if inherit:
        builder.objects[builder.pages_ref.number]["Resources"] = resources
        resources = None
    if isinstance(content, list):
        page = builder.add_page(None, resources=resources,
                                Contents=[builder.add_stream(part) for part in content])
    else:
        page = builder.add_page(content, resources=resources)
    return builder, font


def fonts(summary: dict) -> list[tuple[str, str, int, int]]:
    return [(f["key"], f["shown_bytes"], f["rendering_mode"], len(f["text_runs"]))
            for f in summary["fonts"]]


# What a page records ----------------------------------------------------------------------

NESTING = "page 1 reaches graphics-state nesting depth {}"
UNTAGGED = "page 1 contains {} that is neither /Artifact nor tagged real content"


@pytest.mark.parametrize("content, field, expected", [
    # A state pushed in one stream of the array is still on the stack in the next.
    ([b"q " * 28, b"q"], "excessive_graphics_state_nesting", [NESTING.format(29)]),
    (b"q " * 30, "excessive_graphics_state_nesting", [NESTING.format(29), "+1"]),
    (b"q " * 28 + b"1 q", "excessive_graphics_state_nesting", []),   # q with operands
    (b"Q Q EMC q " * 10, "excessive_graphics_state_nesting", []),    # pops on empty stacks
    (b"/Artifact BMC /P << /MCID 3 >> BDC EMC EMC", "tagged_content_inside_artifacts",
     ["page 1 contains tagged content inside /Artifact marked content"]),
    (b"/P << /MCID 3 >> BDC /Artifact BMC EMC EMC", "artifacts_inside_tagged_content",
     ["page 1 contains /Artifact marked content inside tagged content"]),
    (b"/P << /MCID 3 >> BDC EMC /Artifact BMC EMC", "artifacts_inside_tagged_content", []),
    (b"/Span << /Alt (x) >> BDC EMC", "span_alt_text_language_failures",
     ["page 1 Span marked content /Alt has no local, inherited, or catalog /Lang"]),
    (b"/Span << /Alt (x) /Lang (en) >> BDC EMC", "span_alt_text_language_failures", []),
    (b"/P << /Lang (en) >> BDC /Span << /Alt (x) >> BDC EMC EMC",
     "span_alt_text_language_failures", []),
    (b"/Span << /ActualText (x) /E (y) >> BDC EMC", "span_actual_text_language_failures",
     ["page 1 Span marked content /ActualText has no local, inherited, or catalog /Lang"]),
    (b"0 0 1 1 re f", "untagged_content",
     ["page 1 contains path painting that is neither /Artifact nor tagged real content"]),
    (b"/Artifact BMC 0 0 1 1 re f EMC /P << /MCID 0 >> BDC 0 0 1 1 re f EMC",
     "untagged_content", []),
    # A BDC without properties still opens a sequence; DP opens none.
    (b"/P BDC EMC 0 0 1 1 re S", "untagged_content",
     ["page 1 contains path painting that is neither /Artifact nor tagged real content"]),
    (b"/Artifact BMC /P << /MCID 0 >> DP 0 0 1 1 re S EMC", "untagged_content", []),
])
def test_page_records(content, field, expected):
    builder, _ = page_with_font(content)
    assert findings(content_summary(builder.build()), field) == expected


def test_operators_outside_pdf_1_4_are_recorded_once_with_their_first_context():
    builder, _ = page_with_font([b"foo 1 2 d0 BX EX", b"foo bar"])
    summary = content_summary(builder.build())
    assert summary["undefined_operators"] == {"bar": "page 1", "foo": "page 1"}


def test_d0_and_d1_take_their_operands():
    # Run as "n": their operands do not reach the rendering intents after them.
    builder, _ = page_with_font(b"0 0 d0 /Bogus ri 1 2 d1 /Other ri")
    assert content_summary(builder.build())["invalid_rendering_intents"] == {
        "Bogus": "page 1", "Other": "page 1"}


@pytest.mark.parametrize("content, expected", [
    (b"BT /F1 12 Tf (ab) Tj [(c) -10 (d)] TJ ET", [("3 0 R", "abcd", 0, 2)]),
    # A missing font clears the current one: nothing is recorded after it.
    (b"BT /F1 12 Tf /F9 12 Tf (a) Tj ET", []),
    (b"BT /F1 12 Tf /F1 Tf (a) Tj ET", []),       # wrong operand count
    # Invisible text adds a run but no shown bytes; the first use keeps its rendering mode.
    (b"BT /F1 12 Tf 3 Tr (a) Tj 0 Tr (b) Tj ET", [("3 0 R", "b", 3, 2)]),
    (b"BT /F1 12 Tf () Tj ET", []),                # nothing shown
])
def test_fonts(content, expected):
    builder, font = page_with_font(content)
    assert font == Ref(3)
    assert fonts(content_summary(builder.build())) == expected


def test_inherited_resources_name_what_the_page_did_not_declare():
    builder, _ = page_with_font(b"/CS0 cs BT /F1 12 Tf (a) Tj ET", inherit=True)
    builder.objects[builder.pages_ref.number]["Resources"]["ColorSpace"] = {"CS0": "/DeviceGray"}
    summary = content_summary(builder.build())
    assert findings(summary, "inherited_resources") == [
        "page 1 refers to resources inherited from its page: F1"]
    assert summary["inherited_resources"]["first"]["object_id"] == [4, 0]
    assert [s["value"] for s in summary["selected_color_spaces"]] == ["/DeviceGray"]


def test_text_runs_carry_page_mcid_and_actual_text():
    builder, _ = page_with_font(
        b"/Span << /ActualText (x) >> BDC /P << /MCID 7 >> BDC BT /F1 1 Tf (a) Tj ET EMC EMC")
    [font] = content_summary(builder.build())["fonts"]
    assert font["text_runs"] == [{"shown_bytes": "a", "actual_text_present": True,
                                  "page_object_id": [5, 0], "marked_content_id": 7}]


def test_annotations_and_actions():
    builder = PdfBuilder()
    widget = builder.add({"Type": "/Annot", "Subtype": "/Widget", "Rect": [0, 0, 1, 1],
                          "AA": {}})
    builder.add_page(b"", Annots=[widget])
    summary = content_summary(builder.build())
    assert (summary["has_annotations"], summary["has_widget_annotations"],
            summary["has_page_or_annotation_actions"]) == (True, True, True)
    summary = content_summary(PdfBuilder().build())
    assert (summary["has_annotations"], summary["has_page_or_annotation_actions"]) == (False, False)


def test_transparency_and_extgstates_kept_once_per_dictionary():
    builder = PdfBuilder()
    gs = builder.add({"Type": "/ExtGState", "ca": 0.5})
    builder.add_page(b"/G0 gs /G0 gs /G1 gs /G1 gs",
                     resources={"ExtGState": {"G0": gs, "G1": {"BM": "/Normal"}}})
    summary = content_summary(builder.build())
    assert [e["key"] for e in summary["extgstates"]] == [f"{gs.number} 0 R", "page 1/ExtGState"]
    assert summary["pages_with_transparency"] == [1]


def test_inline_image_and_shading_records():
    builder, _ = page_with_font(
        b"BI /W 1 /H 1 /BPC 8 /CS /G /F /LZW /I true /Intent /Bogus ID \x00 EI /Sh0 sh")
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    builder.objects[page.number]["Resources"]["Shading"] = {
        "Sh0": {"ShadingType": 2, "ColorSpace": "/DeviceRGB"}}
    summary = content_summary(builder.build())
    image = "page 1/inline image"
    assert [summary[f"inline_image_{kind}_context"] for kind in
            ("lzw", "invalid_filter", "interpolate")] == [image] * 3
    assert summary["invalid_rendering_intents"] == {"Bogus": image}
    assert [(s["value"], s["context"]) for s in summary["selected_color_spaces"]] == [
        ("/DeviceGray", image), ("/DeviceRGB", "page 1/Shading /Sh0")]
    assert summary["untagged_content"]["first"]["description"] == UNTAGGED.format("inline image")
    assert summary["untagged_content"]["count"] == 2   # and the shading


def test_summary_of_any_document():
    summary = content_summary(minimal_pdf())
    assert (summary["fonts"], summary["decoded_content_bytes"]) == ([], 0)
    with pytest.raises(velt.ParseError):
        content_summary(b"not a PDF")
    assert "_content_summary" not in velt.__all__


# Broken and split streams ------------------------------------------------------------------

def test_text_after_an_inline_image_records_its_font_and_both_untagged_findings():
    builder, _ = page_with_font(b"BI /W 1 /H 1 /CS /G /BPC 8 ID \x00 EI BT /F1 12 Tf (A) Tj ET")
    summary = content_summary(builder.build())
    assert fonts(summary) == [("3 0 R", "A", 0, 1)]
    assert summary["untagged_content"]["count"] == 2
    assert summary["untagged_content"]["first"]["description"] == UNTAGGED.format("inline image")


def test_unbalanced_stream_runs_what_comes_before_the_break():
    builder, _ = page_with_font(b"BT /F1 12 Tf (Hi) Tj ET (")
    summary = content_summary(builder.build())
    assert fonts(summary) == [("3 0 R", "Hi", 0, 1)]


def test_damaged_filter_data_runs_what_decoded_before_the_damage():
    data = zlib.compress(b"BT /F1 12 Tf (Hi) Tj ET\n" + b"0 0 m 1 1 l S\n" * 5000)
    builder, _ = page_with_font(b"")
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    builder.objects[page.number]["Contents"] = builder.add_stream(
        data[: len(data) // 2], {"Filter": "/FlateDecode"})
    assert fonts(content_summary(builder.build())) == [("3 0 R", "Hi", 0, 1)]


@pytest.mark.parametrize("filter_entry", ["/NoSuchDecode", 5])
def test_filters_that_cannot_start_run_the_encoded_bytes(filter_entry):
    builder, _ = page_with_font(b"")
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    builder.objects[page.number]["Contents"] = builder.add_stream(
        b"BT /F1 12 Tf (Hi) Tj ET", {"Filter": filter_entry})
    assert fonts(content_summary(builder.build())) == [("3 0 R", "Hi", 0, 1)]


def test_a_token_split_across_streams_runs_as_one_stream_with_the_first_id():
    builder, _ = page_with_font([b"BT /F1 12 Tf [(A) -5", b"(B)] TJ", b"ET 0 0 1 1 re f"])
    summary = content_summary(builder.build())
    assert fonts(summary) == [("3 0 R", "AB", 0, 1)]
    first_stream = builder.objects[7]["Contents"][0]
    untagged = summary["untagged_content"]
    # The text ran in the joined stream (the first one's id); the fill in the third alone.
    assert (untagged["count"], untagged["all_equal"]) == (2, False)
    assert untagged["first"] == {"object_id": [first_stream.number, 0],
                                 "description": UNTAGGED.format("text")}


def test_balanced_streams_are_not_joined():
    builder, _ = page_with_font([b"BT /F1 12 Tf (A) Tj ET", b"BT /F1 12 Tf (B) Tj ET"])
    untagged = content_summary(builder.build())["untagged_content"]
    assert (untagged["count"], untagged["all_equal"]) == (2, False)   # two stream ids


def test_a_stray_closer_ends_the_join_and_the_streams_run_alone():
    builder, _ = page_with_font([b"BT /F1 12 Tf (A) Tj [(B)", b"] ] (C) Tj", b"(D) Tj ET"])
    # Joined, the second stream would close the array; its stray "]" makes it fail, so each
    # stream runs alone up to its first syntax error, and the third runs on its own.
    assert fonts(content_summary(builder.build())) == [("3 0 R", "AD", 0, 2)]


# Limits --------------------------------------------------------------------------------

def shared_stream_pages(size: int, pages: int, *, distinct=False) -> bytes:
    builder = PdfBuilder()
    content = b"%" + b"x" * (size - 1)
    shared = builder.add_stream(content)
    for _ in range(pages):
        builder.add_page(None, Contents=builder.add_stream(content) if distinct else shared)
    return builder.build()


def limited(**values) -> velt.SafetyLimits:
    return velt.SafetyLimits(**values)


DECODED = ("a content stream exceeds the decoded-size limit of {} bytes"
           " (raise it with max_decoded_stream_size)")
TOTAL = ("content streams exceed the total decoded-size limit of {} bytes"
         " (raise it with max_total_decoded_content_size)")


def run_all_modes(data: bytes, limits: velt.SafetyLimits):
    """Runs the summary and both validation modes; returns their errors (None when none)."""
    errors = []
    for call in (lambda: content_summary(data, limits),
                 lambda: velt.validate_pdf_bytes(data, profile="2b", limits=limits),
                 lambda: velt.is_pdf_compliant_bytes(data, profile="2b", limits=limits)):
        try:
            call()
            errors.append(None)
        except velt.SafetyLimitError as error:
            errors.append(str(error))
    return errors


@pytest.mark.parametrize("size, limit, error", [
    (1000, 1000, None),
    (1001, 1000, DECODED.format(1000)),
])
def test_decoded_size_of_one_stream(size, limit, error):
    data = shared_stream_pages(size, 1)
    assert run_all_modes(data, limited(max_decoded_stream_size=limit)) == [error] * 3


@pytest.mark.parametrize("distinct, error", [
    (False, None),                  # one stream shared by two pages is charged once
    (True, TOTAL.format(1500)),
])
def test_total_decoded_size(distinct, error):
    data = shared_stream_pages(1000, 2, distinct=distinct)
    assert run_all_modes(data, limited(max_total_decoded_content_size=1500)) == [error] * 3


@pytest.mark.parametrize("pages, error", [
    (8, None),                      # 8 executions of 1000 bytes: at the bound
    (9, TOTAL.format(1000)),
])
def test_executed_total(pages, error):
    data = shared_stream_pages(1000, pages)
    limits = limited(max_total_decoded_content_size=1000)
    assert run_all_modes(data, limits) == [error] * 3
    if error is None:
        summary = content_summary(data, limits)
        assert (summary["decoded_content_bytes"], summary["executed_content_bytes"]) == (
            1000, 8000)


def test_a_shared_array_without_streams_is_charged_per_element():
    # 50^20 visits of null elements: each is charged as an empty execution, so every mode stops.
    builder = PdfBuilder()
    inner = builder.add([None])
    for _ in range(20):
        inner = builder.add([inner] * 50)
    builder.add_page(None, Contents=inner)
    limits = limited(max_total_decoded_content_size=1000)
    assert run_all_modes(builder.build(), limits) == [TOTAL.format(1000)] * 3


def test_each_execution_is_charged_at_least_128_bytes():
    summary = content_summary(shared_stream_pages(10, 3))
    assert (summary["decoded_content_bytes"], summary["executed_content_bytes"]) == (10, 384)


def test_contents_nested_past_the_ceiling_under_unlimited_limits():
    builder = PdfBuilder()
    inner = builder.add_stream(b"0 0 1 1 re f")
    for _ in range(600):
        inner = builder.add([inner])
    builder.add_page(None, Contents=inner)
    data = builder.build()
    expected = (f"reference chain exceeds the configured depth of {2**64 - 1}"
                " (raise it with max_reference_depth)")
    assert on_small_stack(lambda: content_summary(data, velt.SafetyLimits.unlimited())) == expected
    assert on_small_stack(lambda: velt.validate_pdf_bytes(
        data, profile="2b", limits=velt.SafetyLimits.unlimited())) == expected


@pytest.mark.parametrize("levels, error", [
    (256, None),
    (257, "reference chain exceeds the configured depth of 256 (raise it with max_reference_depth)"),
])
def test_contents_nesting_at_the_depth_limit_in_every_mode(levels, error):
    builder = PdfBuilder()
    inner = builder.add_stream(b"0 0 1 1 re f")
    for _ in range(levels):
        inner = builder.add([inner])
    builder.add_page(None, Contents=inner)
    assert run_all_modes(builder.build(), velt.SafetyLimits()) == [error] * 3


def test_an_array_that_contains_itself_ends_with_the_depth_error():
    builder = PdfBuilder()
    builder.add_page(None, Contents=Ref(5))
    builder.set(Ref(5), [Ref(5), builder.add_stream(b"q")])
    with pytest.raises(velt.SafetyLimitError,
                       match="^reference chain exceeds the configured depth of 256 \\(raise it with max_reference_depth\\)$"):
        content_summary(builder.build())


@pytest.mark.parametrize("content", [b"q\n" * 10**6, b"/P BMC\n" * 10**6])
def test_floods_finish_on_a_small_stack(content):
    builder = PdfBuilder()
    builder.add_page(content)
    data = builder.build()
    summary = on_small_stack(lambda: content_summary(data, velt.SafetyLimits.unlimited()))
    assert summary["excessive_graphics_state_nesting"]["count"] == (
        10**6 - 28 if content.startswith(b"q") else 0)


def test_graphics_stack_depth_is_bounded_by_the_depth_limit():
    builder = PdfBuilder()
    builder.add_page(b"q " * 300)
    with pytest.raises(velt.SafetyLimitError,
                       match="^reference chain exceeds the configured depth of 256 \\(raise it with max_reference_depth\\)$"):
        content_summary(builder.build())


def test_parent_cycle_ends_with_the_depth_error():
    builder = PdfBuilder()
    builder.add_page(b"BT /F1 1 Tf (a) Tj ET")
    # The page inherits no resources: the walk meets the cycle in its Pages chain.
    builder.objects[builder.pages_ref.number]["Parent"] = builder.pages_ref
    with pytest.raises(velt.SafetyLimitError, match="^reference chain exceeds"):
        content_summary(builder.build())


# Rules ---------------------------------------------------------------------------------

def failures(report) -> dict[str, list[tuple[str, object]]]:
    out: dict[str, list] = {}
    for f in report.failures:
        out.setdefault(f.rule_id, []).append(
            (f.message, None if f.object_id is None else (f.object_id.object_number,
                                                          f.object_id.generation)))
    return out


def pdfa2b(content: bytes) -> tuple[bytes, Ref]:
    builder = pdfa_builder(2, "B", "1.7")
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    stream = builder.add_stream(content)
    builder.objects[page.number]["Contents"] = stream
    return builder.build(), stream


def test_pdfa2b_inline_image_filter_and_integer_range():
    data, stream = pdfa2b(b"BI /W 1 /H 1 /BPC 1 /F /JBIG2Decode ID \x00 EI 2147483648 0 m")
    found = failures(velt.validate_pdf_bytes(data, profile="2b"))
    assert found["PDFA2B-INLINE-IMAGE-FILTER-001"] == [
        ("page 1/inline image declares a filter that PDF/A-2 and PDF/A-3 do not permit", None)]
    assert found["PDFA2B-INTEGER-RANGE-001"] == [
        ("page 1/m contains integer value 2147483648 outside the PDF/A range",
         (stream.number, 0))]
    assert velt.is_pdf_compliant_bytes(data, profile="2b") is False


@pytest.mark.parametrize("content, rule, message", [
    (b"BT <ABC> Tj ET", "PDFA2B-HEX-STRING-LENGTH-001",
     "a hexadecimal string contains an odd number of non-whitespace characters"),
    (b"BT <ABXY> Tj ET", "PDFA2B-HEX-STRING-CHARACTERS-001",
     "a hexadecimal string contains a non-hexadecimal character"),
])
def test_pdfa2b_hex_strings_in_content(content, rule, message):
    data, _ = pdfa2b(content)
    assert failures(velt.validate_pdf_bytes(data, profile="2b"))[rule] == [(message, None)]
    assert velt.is_pdf_compliant_bytes(data, profile="2b") is False


def pdfua(content: bytes) -> tuple[bytes, Ref]:
    builder = PdfBuilder(version="1.7")
    builder.add_metadata(pdfa_xmp(None, None, pdfua_part=1, title="T"))
    builder.catalog["MarkInfo"] = {"Marked": True}
    builder.catalog["Lang"] = PdfString(b"en")
    stream = builder.add_stream(content)
    builder.add_page(None, Contents=stream)
    return builder.build(), stream


@pytest.mark.parametrize("content, rule, message", [
    (b"BT (a) Tj ET", "PDFUA1-CONTENT-TAGGING-001", UNTAGGED.format("text")),
    (b"/P << /MCID 0 >> BDC /Artifact BMC EMC EMC", "PDFUA1-ARTIFACT-NESTED-001",
     "page 1 contains /Artifact marked content inside tagged content"),
    (b"/Artifact BMC /P << /MCID 0 >> BDC EMC EMC", "PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001",
     "page 1 contains tagged content inside /Artifact marked content"),
])
def test_pdfua_content_rules(content, rule, message):
    data, stream = pdfua(content)
    found = failures(velt.validate_pdf_bytes(data, profile="ua1"))
    assert found[rule] == [(message, (stream.number, 0))]
    assert velt.is_pdf_compliant_bytes(data, profile="ua1") is False


def test_tagged_content_gives_no_pdfua_content_rule():
    data, _ = pdfua(b"/Artifact BMC 0 0 1 1 re f EMC /P << /MCID 0 >> BDC BT (a) Tj ET EMC")
    found = failures(velt.validate_pdf_bytes(data, profile="ua1"))
    assert not {"PDFUA1-CONTENT-TAGGING-001", "PDFUA1-ARTIFACT-NESTED-001",
                "PDFUA1-TAGGED-CONTENT-INSIDE-ARTIFACT-001"} & set(found)
