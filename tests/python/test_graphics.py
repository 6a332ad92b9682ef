"""Graphics states and transparency: used ExtGState dictionaries (transfer functions, soft masks,
blend modes, alpha, rendering intents, halftones), invoked XObjects, page groups, the file-wide
halftone scan, and the content findings reported with them."""


import pytest

import velt
from small_stack import on_small_stack
from pdfbuilder import PdfBuilder, Raw, Ref, icc_profile, pdfa_builder


def pdfa(part: int) -> PdfBuilder:
    return pdfa_builder(part, "B", "1.4" if part == 1 else "1.7")


def first_page(builder: PdfBuilder) -> Ref:
    return builder.objects[builder.pages_ref.number]["Kids"][0]


def paint(builder: PdfBuilder, content: bytes, page: Ref | None = None, **resources) -> Ref:
    """Gives the page (the first by default) this content and these resources."""
    page = page or first_page(builder)
    builder.objects[page.number]["Contents"] = builder.add_stream(content)
    builder.objects[page.number]["Resources"] = resources
    return page


def with_extgstate(part: int, entries: dict, *, direct: bool = False) -> tuple[PdfBuilder, Ref]:
    """A PDF/A document whose page applies one ExtGState /G0 with these entries."""
    builder = pdfa(part)
    state = {"Type": "/ExtGState", **entries}
    ref = None if direct else builder.add(state)
    paint(builder, b"/G0 gs 0 0 1 1 re f", ExtGState={"G0": state if direct else ref})
    return builder, ref


def found(data: bytes, profile: str, *words: str) -> list[tuple[str, str, tuple | None]]:
    """(rule id, message, object id) of the failures whose rule words after the prefix start
    with one of `words`."""
    report = velt.validate_pdf_bytes(data, profile=profile)
    out = []
    for f in report.failures:
        if f.rule_id.split("-", 1)[1].startswith(words):
            oid = f.object_id
            out.append((f.rule_id, f.message,
                        None if oid is None else (oid.object_number, oid.generation)))
    return out


def at(ref: Ref) -> tuple:
    return (ref.number, ref.generation)


GRAPHICS_RULES = ("EXTGSTATE", "RENDERING-INTENT", "XOBJECT-SMASK", "TRANSPARENCY-GROUP",
                  "HALFTONE", "CONTENT", "INLINE-IMAGE", "IMAGE-INTERPOLATE", "ICCBased")


# Used ExtGState dictionaries ------------------------------------------------------------

@pytest.mark.parametrize("entries, part, rule, message", [
    ({"TR2": "/Default"}, 1, None, None),
    ({"TR": "/Identity"}, 1, "EXTGSTATE-TR-001", "used ExtGState dictionary contains /TR"),
    # A null value is an absent one.
    ({"TR": None}, 2, None, None),
    ({"TR2": "/Identity"}, 2, "EXTGSTATE-TR2-001",
     "used ExtGState dictionary has /TR2 other than /Default"),
    ({"SMask": "/None"}, 1, None, None),
    ({"SMask": {"S": "/Luminosity"}}, 1, "EXTGSTATE-SMASK-001",
     "used ExtGState dictionary has /SMask other than /None"),
    ({"SMask": {"S": "/Luminosity"}}, 2, None, None),
    ({"BM": "/Multiply"}, 1, "EXTGSTATE-BLEND-MODE-001",
     "used ExtGState dictionary has /BM /Multiply outside PDF/A-1's allowed set"),
    ({"BM": "/Multiply"}, 2, None, None),
    ({"BM": "/Compatible"}, 1, None, None),
    ({"BM": "/Dissolve"}, 2, "EXTGSTATE-BLEND-MODE-001",
     "used ExtGState dictionary has unsupported blend mode /Dissolve"),
    # An array of blend modes is not a name: passed over.
    ({"BM": ["/Dissolve"]}, 2, None, None),
    ({"HTP": [0, 0]}, 1, None, None),
    ({"RI": "/Perceptual"}, 1, None, None),
    ({"RI": "/Vivid"}, 2, "RENDERING-INTENT-001", "used ExtGState uses rendering intent /Vivid"),
])
def test_extgstate_entries(entries, part, rule, message):
    builder, ref = with_extgstate(part, entries)
    expected = [] if rule is None else [(f"PDFA{part}B-{rule}", message, at(ref))]
    assert found(builder.build(), f"{part}b", "EXTGSTATE", "RENDERING-INTENT") == expected


def test_htp_of_a_used_extgstate_is_reported_by_both_steps():
    checks = []
    for direct in (False, True):
        builder, ref = with_extgstate(2, {"HTP": [0, 0]}, direct=direct)
        data = builder.build()
        # Indirect: the used state's finding, then the file-wide one at the same object; the
        # failure is the first, at the state. Direct: the scan does not see it.
        assert found(data, "2b", "EXTGSTATE-HTP") == [
            ("PDFA2B-EXTGSTATE-HTP-001", "a used ExtGState dictionary contains /HTP",
             None if direct else (ref.number, 0))]
        checks.append(velt.validate_pdf_bytes(data, profile="2b").checks.failed)
    assert checks[0] == checks[1] + 1


def test_one_extgstate_on_100_pages_gives_one_set_of_findings():
    builder = pdfa(1)
    state = builder.add({"TR": "/Identity", "ca": 0.5})
    paint(builder, b"/G0 gs", ExtGState={"G0": state})
    for _ in range(99):
        page = builder.add_page()
        paint(builder, b"/G0 gs", page, ExtGState={"G0": state})
    data = builder.build()
    assert found(data, "1b", "EXTGSTATE") == [
        ("PDFA1B-EXTGSTATE-FILL-ALPHA-001",
         "used ExtGState dictionary has fill alpha 0.5 instead of 1", at(state)),
        ("PDFA1B-EXTGSTATE-TR-001", "used ExtGState dictionary contains /TR", at(state))]
    # One finding per rule: the same document with a single page counts as many checks.
    single = pdfa(1)
    state = single.add({"TR": "/Identity", "ca": 0.5})
    paint(single, b"/G0 gs", ExtGState={"G0": state})
    assert (velt.validate_pdf_bytes(data, profile="1b").checks.failed
            == velt.validate_pdf_bytes(single.build(), profile="1b").checks.failed)


def test_two_direct_extgstates_of_one_stream_are_both_examined():
    # Both share the key "page 1/ExtGState"; the second, with /SMask, must not be skipped.
    builder = pdfa(1)
    paint(builder, b"/A gs /B gs", ExtGState={
        "A": {"CA": 1}, "B": {"SMask": {"S": "/Alpha"}}})
    assert found(builder.build(), "1b", "EXTGSTATE") == [
        ("PDFA1B-EXTGSTATE-SMASK-001", "used ExtGState dictionary has /SMask other than /None",
         None)]


@pytest.mark.parametrize("key, written, text", [
    ("ca", b"0.5", "0.5"),
    ("CA", b"0", "0"),
    ("CA", b"0.123456789", "0.123457"),
    ("CA", b"0.0000001", "0.0"),
    ("CA", b"0.999999", "0.999999"),
    ("CA", b"1.0000012", "1.000001"),
    ("CA", b"0.9999995", None),
    # 1 + 8 * 2^-23 as the reader stores it: closer to 1 than 1e-6.
    ("CA", b"1.00000101", None),
    ("CA", b"1", None),
    ("ca", b"-2", "-2"),
    # A value that is no number is no alpha of 1.
    ("ca", b"/1.0", "/1.0"),
])
def test_alpha(key, written, text):
    builder, ref = with_extgstate(1, {key: Raw(written)})
    label, rule = ("fill", "FILL") if key == "ca" else ("stroke", "STROKE")
    expected = [] if text is None else [(
        f"PDFA1B-EXTGSTATE-{rule}-ALPHA-001",
        f"used ExtGState dictionary has {label} alpha {text} instead of 1", at(ref))]
    assert found(builder.build(), "1b", "EXTGSTATE") == expected


def test_alpha_is_a_pdfa1_rule_and_follows_references():
    builder = pdfa(1)
    value = builder.add(0.25)
    state = builder.add({"CA": value})
    paint(builder, b"/G0 gs", ExtGState={"G0": state})
    data = builder.build()
    assert found(data, "1b", "EXTGSTATE") == [(
        "PDFA1B-EXTGSTATE-STROKE-ALPHA-001",
        "used ExtGState dictionary has stroke alpha 0.25 instead of 1", at(state))]
    assert found(data, "2b", "EXTGSTATE") == []


def test_an_extgstate_that_is_only_declared_is_not_examined():
    builder = pdfa(1)
    paint(builder, b"0 0 1 1 re f", ExtGState={"G0": builder.add({"TR": "/Identity"})})
    assert found(builder.build(), "1b", *GRAPHICS_RULES) == []


# Halftones ------------------------------------------------------------------------------

FUNCTION = {"FunctionType": 2, "Domain": [0, 1], "C0": [0], "C1": [1], "N": 1}
TRANSFER = "PDFA2B-HALFTONE-TRANSFER-FUNCTION-001"


def screen(**entries) -> dict:
    return {"Type": "/Halftone", "HalftoneType": 1, "Frequency": 60, "Angle": 45,
            "SpotFunction": "/Round", **entries}


@pytest.mark.parametrize("halftone, message", [
    (screen(), None),
    (screen(TransferFunction="/Identity"),
     "a root halftone has an invalid /TransferFunction entry"),
    (screen(TransferFunction=None), None),
    ({"HalftoneType": 5, "Default": screen(), "Cyan": screen(TransferFunction="/Identity")},
     "a /Cyan halftone has an invalid /TransferFunction entry"),
    # Default is never examined; primaries may go without, spots may not.
    ({"HalftoneType": 5, "Default": screen(TransferFunction="/Identity"), "Black": screen()},
     None),
    ({"HalftoneType": 5, "Default": screen(), "Gold": screen()},
     "a /Gold halftone has an invalid /TransferFunction entry"),
    ({"HalftoneType": 5, "Default": screen(), "Gold": screen(TransferFunction=None)},
     "a /Gold halftone has an invalid /TransferFunction entry"),
    ({"HalftoneType": 5, "Default": screen(), "Gold": screen(TransferFunction="/Identity")},
     None),
    # Component names are shown as UTF-8 with replacement.
    ({"HalftoneType": 5, "Default": screen(), "G#FFld": screen()},
     "a /G\ufffdld halftone has an invalid /TransferFunction entry"),
    # Components of a halftone that is not of type 5 are not read.
    ({"HalftoneType": 1, "Gold": screen()}, None),
])
def test_halftone_transfer_functions(halftone, message):
    builder, ref = with_extgstate(2, {"HT": halftone})
    expected = [] if message is None else [(TRANSFER, message, at(ref))]
    assert found(builder.build(), "2b", "HALFTONE-TRANSFER") == expected
    assert found(builder.build(), "1b", "HALFTONE") == []


def test_cyan_and_spot_components_give_two_findings():
    halftone = {"HalftoneType": 5, "Default": screen(),
                "Cyan": screen(TransferFunction="/Identity"), "Spot": screen()}
    builder, ref = with_extgstate(2, {"HT": halftone})
    data = builder.build()
    # Two texts: the first finding, at the state, counted twice.
    assert found(data, "2b", "HALFTONE") == [
        (TRANSFER, "a /Cyan halftone has an invalid /TransferFunction entry", (ref.number, 0))]
    del halftone["Cyan"], halftone["Spot"]
    builder, _ = with_extgstate(2, {"HT": halftone})
    assert (velt.validate_pdf_bytes(data, profile="2b").checks.failed
            - velt.validate_pdf_bytes(builder.build(), profile="2b").checks.failed) == 2


def test_halftone_type_and_name_of_a_used_stream_halftone():
    builder = pdfa(2)
    halftone = builder.add_stream(b"\x00" * 4, {"HalftoneType": 6, "Width": 2, "Height": 2,
                                              "HalftoneName": b"grid"})
    state = builder.add({"HT": halftone})
    paint(builder, b"/G0 gs", ExtGState={"G0": state})
    assert found(builder.build(), "2b", "HALFTONE") == [
        ("PDFA2B-HALFTONE-NAME-001", "a halftone dictionary contains /HalftoneName", at(state)),
        ("PDFA2B-HALFTONE-TYPE-001",
         "a halftone dictionary has /HalftoneType 6 instead of 1 or 5", at(state))]


def test_an_indirect_halftone_of_a_used_extgstate_is_reported_by_both_steps():
    builder = pdfa(2)
    halftone = builder.add(screen(HalftoneType=10))
    state = builder.add({"HT": halftone})
    paint(builder, b"/G0 gs", ExtGState={"G0": state})
    data = builder.build()
    # Two findings with one text at two objects: the first, at the used state, counted twice.
    assert found(data, "2b", "HALFTONE-TYPE") == [
        ("PDFA2B-HALFTONE-TYPE-001", "a halftone dictionary has /HalftoneType 10 instead of 1 or 5",
         (state.number, 0))]


def test_the_file_wide_scan_reads_every_plain_dictionary():
    builder = pdfa(2)
    unused = builder.add(screen(HalftoneType=16, HalftoneName=b"x"))
    builder.add({"HalftoneType": Raw(b"6.0")})           # not an integer: ignored
    builder.add({"HalftoneName": None, "HTP": None})     # null values are absent
    builder.add_stream(b"", {"HalftoneType": 6, "HTP": [1]})   # streams are not read
    data, (compressed,) = builder.build_with_object_stream([{"HTP": [0, 0]}])
    assert found(data, "2b", "HALFTONE", "EXTGSTATE-HTP") == [
        ("PDFA2B-EXTGSTATE-HTP-001", "an ExtGState dictionary contains /HTP", (compressed, 0)),
        ("PDFA2B-HALFTONE-NAME-001", "a halftone dictionary contains /HalftoneName", at(unused)),
        ("PDFA2B-HALFTONE-TYPE-001",
         "a halftone dictionary has /HalftoneType 16 instead of 1 or 5", at(unused))]
    assert found(data, "1b", "HALFTONE", "EXTGSTATE-HTP") == []


# XObjects -------------------------------------------------------------------------------

def image(builder: PdfBuilder, **entries) -> Ref:
    return builder.add_stream(b"\x00", {"Type": "/XObject", "Subtype": "/Image", "Width": 1,
                                        "Height": 1, "ColorSpace": "/DeviceGray",
                                        "BitsPerComponent": 8, **entries})


def form(builder: PdfBuilder, **entries) -> Ref:
    return builder.add_stream(b"", {"Type": "/XObject", "Subtype": "/Form",
                                    "BBox": [0, 0, 1, 1], **entries})


def test_invoked_xobjects():
    builder = pdfa(1)
    mask = image(builder)
    masked = image(builder, SMask=mask, Intent="/Vivid")
    group = form(builder, Group={"S": "/Transparency"})
    plain = form(builder, Group={"S": "/Knockout"})
    paint(builder, b"/Im0 Do /Fm0 Do /Fm1 Do", XObject={"Im0": masked, "Fm0": group, "Fm1": plain})
    data = builder.build()
    assert found(data, "1b", *GRAPHICS_RULES) == [
        ("PDFA1B-RENDERING-INTENT-001", "invoked image uses rendering intent /Vivid", at(masked)),
        ("PDFA1B-TRANSPARENCY-GROUP-001", "invoked Form contains a transparency group", at(group)),
        ("PDFA1B-XOBJECT-SMASK-001", "invoked XObject dictionary contains /SMask", at(masked))]
    # PDF/A-2 permits soft masks and groups; the page drew with a soft mask but has no group.
    page = first_page(builder)
    assert found(data, "2b", *GRAPHICS_RULES) == [
        ("PDFA2B-RENDERING-INTENT-001", "invoked image uses rendering intent /Vivid", at(masked)),
        ("PDFA2B-TRANSPARENCY-GROUP-CS-001",
         "page contains transparency without a /Group /CS blending colour space", at(page))]


def test_an_appearance_form_without_subtype_is_checked_for_groups():
    builder = pdfa(1)
    appearance = builder.add_stream(b"", {"BBox": [0, 0, 1, 1],
                                          "Group": {"S": "/Transparency"}})
    annotation = builder.add({"Type": "/Annot", "Subtype": "/Square", "Rect": [0, 0, 1, 1],
                              "F": 4, "AP": {"N": appearance}})
    builder.objects[first_page(builder).number]["Annots"] = [annotation]
    assert found(builder.build(), "1b", "TRANSPARENCY-GROUP") == [
        ("PDFA1B-TRANSPARENCY-GROUP-001", "invoked Form contains a transparency group",
         at(appearance))]


# Pages ----------------------------------------------------------------------------------

MISSING_CS = ("PDFA2B-TRANSPARENCY-GROUP-CS-001",
              "page contains transparency without a /Group /CS blending colour space")


@pytest.mark.parametrize("group, intent, missing", [
    ({"S": "/Transparency", "CS": "/DeviceRGB"}, False, False),
    ({"S": "/Transparency"}, False, True),
    ({"S": "/Transparency", "CS": None}, False, True),
    (None, False, True),
    # A PDF/A output intent supplies the blending space.
    ({"S": "/Transparency"}, True, False),
    (None, True, False),
])
def test_page_group_blending_space(group, intent, missing):
    builder = pdfa(2)
    entries = {} if group is None else {"Group": group}
    page = first_page(builder)
    builder.objects[page.number].update(entries)
    paint(builder, b"/G0 gs 0 0 1 1 re f", ExtGState={"G0": {"ca": 0.5}})
    if intent:
        profile = builder.add_stream(icc_profile(), {"N": 3})
        builder.catalog["OutputIntents"] = [builder.add({
            "Type": "/OutputIntent", "S": "/GTS_PDFA1", "DestOutputProfile": profile})]
    expected = [(*MISSING_CS, at(page))] if missing else []
    assert found(builder.build(), "2b", "TRANSPARENCY-GROUP") == expected


def test_page_group_under_pdfa1():
    builder = pdfa(1)
    page = first_page(builder)
    builder.objects[page.number]["Group"] = builder.add({"S": "/Transparency"})
    data = builder.build()
    assert found(data, "1b", "TRANSPARENCY-GROUP") == [
        ("PDFA1B-TRANSPARENCY-GROUP-001", "page contains a transparency group", at(page))]
    # The group makes the page one with transparency; PDF/A-2 then wants its blending space.
    assert found(data, "2b", "TRANSPARENCY-GROUP") == [(*MISSING_CS, at(page))]


def test_pdfa1b_fill_alpha_makes_the_file_non_compliant():
    builder, ref = with_extgstate(1, {"ca": 0.5})
    data = builder.build()
    assert ("PDFA1B-EXTGSTATE-FILL-ALPHA-001",
            "used ExtGState dictionary has fill alpha 0.5 instead of 1", at(ref)) in found(
        data, "1b", "EXTGSTATE")
    assert velt.is_pdf_compliant_bytes(data, profile="1b") is False


# Content findings reported here ---------------------------------------------------------

def test_content_findings():
    builder = pdfa(2)
    font = builder.add({"Type": "/Font", "Subtype": "/Type1", "BaseFont": "/Helvetica"})
    builder.objects[builder.pages_ref.number]["Resources"] = {"Font": {"F1": font}}
    page = first_page(builder)
    stream = builder.add_stream(
        b"/Vivid ri foo BT /F1 1 Tf ET bar"
        b" BI /W 1 /H 1 /BPC 8 /CS /G /F /LZW /I true ID \x00 EI")
    builder.objects[page.number]["Contents"] = stream
    data = builder.build()
    assert found(data, "2b", "CONTENT", "RENDERING", "INLINE-IMAGE-LZW", "IMAGE-INTERPOLATE") == [
        ("PDFA2B-CONTENT-OPERATOR-001",
         "content uses operators not defined by PDF 1.4: page 1: bar; page 1: foo", None),
        ("PDFA2B-CONTENT-RESOURCES-001",
         "page 1 refers to resources inherited from its page: F1", at(stream)),
        ("PDFA2B-IMAGE-INTERPOLATE-001", "page 1/inline image has /Interpolate true", None),
        ("PDFA2B-INLINE-IMAGE-LZW-001", "page 1/inline image uses an LZW filter", None),
        ("PDFA2B-RENDERING-INTENT-001", "content in page 1 uses rendering intent /Vivid", None)]
    # Inherited resources are a PDF/A-2 and PDF/A-3 rule.
    assert not found(data, "1b", "CONTENT-RESOURCES")


def test_icc_cmyk_overprint_is_reported_under_pdfa2():
    builder = pdfa(2)
    profile = builder.add_stream(icc_profile("prtr", "CMYK"), {"N": 4})
    paint(builder, b"/CS0 cs /G0 gs 0 0 1 1 re f", ColorSpace={"CS0": ["/ICCBased", profile]},
          ExtGState={"G0": {"OP": True, "op": True, "OPM": 1}})
    data = builder.build()
    expected = ("page 1 paints ICCBased CMYK with overprint mode 1 and enabled overprinting")
    content = builder.objects[builder.objects[builder.pages_ref.number]["Kids"][0].number]["Contents"]
    assert found(data, "2b", "ICCBased") == [
        ("PDFA2B-ICCBased-CMYK-OVERPRINT-001", expected, (content.number, 0))]
    assert found(data, "1b", "ICCBased") == []


OVERPRINT = "{} paints ICCBased CMYK with overprint mode 1 and enabled overprinting"


def overprint_findings(content: bytes, cell: bytes | None = None, *,
                       default_cmyk: bool = False) -> list[str]:
    """The overprint failures under PDF/A-2b of a page with /CS0 (ICCBased CMYK, also its
    /DefaultCMYK when asked), /GS0 (/OP true /OPM 1 without /op), /F1 and, when `cell` is given,
    a tiling pattern /P0 whose cell has the same resources."""
    builder = pdfa(2)
    icc = ["/ICCBased", builder.add_stream(icc_profile("prtr", "CMYK"), {"N": 4})]
    resources = {"ColorSpace": {"CS0": icc, **({"DefaultCMYK": icc} if default_cmyk else {})},
                 "ExtGState": {"GS0": {"OP": True, "OPM": 1}},
                 "Font": {"F1": {"Type": "/Font", "Subtype": "/Type1", "BaseFont": "/Helvetica"}}}
    pattern = {}
    if cell is not None:
        pattern["Pattern"] = {"P0": builder.add_stream(cell, {
            "PatternType": 1, "PaintType": 1, "TilingType": 1, "BBox": [0, 0, 1, 1],
            "XStep": 1, "YStep": 1, "Resources": resources})}
    paint(builder, content, **resources, **pattern)
    return [message for _, message, _ in found(builder.build(), "2b", "ICCBased")]


@pytest.mark.parametrize("content, cell, default_cmyk, expected", [
    # /OP sets both overprint parameters when /op is absent.
    (b"/CS0 cs /GS0 gs 0 0 1 1 re f", None, False, ["page 1"]),
    # A colour operator paints in its Default space.
    (b"/GS0 gs 0 0 0 1 k BT /F1 1 Tf (a) Tj ET", None, True, ["page 1"]),
    # Text paints as its rendering mode says.
    (b"/CS0 CS /GS0 gs BT /F1 1 Tf 1 Tr (a) Tj ET", None, False, ["page 1"]),
    (b"/CS0 cs /GS0 gs BT /F1 1 Tf 3 Tr (a) Tj ET", None, False, []),
    # A pattern cell starts from the state its parent stream started from, not from the
    # state at scn; the cell's own gs counts.
    (b"/GS0 gs /Pattern cs /P0 scn 0 0 1 1 re f", b"/CS0 cs 0 0 1 1 re f", False, []),
    (b"/Pattern cs /P0 scn 0 0 1 1 re f", b"/GS0 gs /CS0 cs 0 0 1 1 re f", False,
     ["page 1/Pattern /P0"]),
])
def test_overprint_as_painted(content, cell, default_cmyk, expected):
    assert overprint_findings(content, cell, default_cmyk=default_cmyk) == [
        OVERPRINT.format(e) for e in expected]


# Hostile input --------------------------------------------------------------------------

def test_a_million_gs_over_100_extgstates():
    builder = pdfa(1)
    states = {f"G{i}": builder.add({"CA": 0.5, "TR": "/Identity"} if i == 99 else {"CA": 1})
              for i in range(100)}
    paint(builder, b"".join(b"/G%d gs\n" % (i % 100) for i in range(10**6)), ExtGState=states)
    data = builder.build()
    report = on_small_stack(lambda: velt.validate_pdf_bytes(data, profile="1b"))
    last = states["G99"]
    assert [(f.rule_id, f.message, f.object_id.object_number) for f in report.failures
            if f.rule_id.startswith("PDFA1B-EXTGSTATE")] == [
        ("PDFA1B-EXTGSTATE-STROKE-ALPHA-001",
         "used ExtGState dictionary has stroke alpha 0.5 instead of 1", last.number),
        ("PDFA1B-EXTGSTATE-TR-001", "used ExtGState dictionary contains /TR", last.number)]


@pytest.mark.parametrize("entries", [
    {"HT": Ref(90)},                              # halftone chain
    {"TR2": Ref(90)},
    {"RI": Ref(90)},
])
def test_reference_cycles_end_with_the_depth_error(entries):
    builder, _ = with_extgstate(2, entries)
    builder.set(Ref(90), Ref(91))
    builder.set(Ref(91), Ref(90))
    with pytest.raises(velt.SafetyLimitError,
                       match="^reference chain exceeds the configured depth of 256 \\(raise it with max_reference_depth\\)$"):
        velt.validate_pdf_bytes(builder.build(), profile="2b")
