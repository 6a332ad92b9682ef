"""The rendered-glyph checks: every shown code selects a glyph that exists and is not .notdef,
with the same advance in the program as in the font dictionary, and subset fonts describe the
glyphs they render (/CharSet, /CIDSet)."""

import pytest

import velt
from pdfbuilder import PdfBuilder, Ref
from test_fonts import descriptor, document, type0_font, with_font

GLYPH_RULES = {
    "NOTDEF-GLYPH-001", "TRUETYPE-GLYPH-PRESENCE-001", "TYPE1-GLYPH-PRESENCE-001",
    "TRUETYPE-GLYPH-WIDTH-001", "TYPE1-SUBSET-CHARSET-001", "CID-SUBSET-CIDSET-001",
    "FONT-TYPE1-CHARSET-001", "FONT-GLYPH-PRESENCE-001", "FONT-GLYPH-WIDTH-001",
}

NOTDEF_BYTE = "references the .notdef glyph for a rendered byte"
NOTDEF_CID = "references the .notdef glyph for a rendered CID"
NOTDEF_UA = "references the .notdef glyph from a PDF/UA-1 text showing operator"


def glyph_report(data: bytes, profile: str):
    """The glyph failures as (rule id without prefix, message)."""
    report = velt.validate_pdf_bytes(data, profile=profile)
    out = []
    for f in report.failures:
        rule = f.rule_id.split("-", 1)[1]
        if rule in GLYPH_RULES:
            out.append((rule, f.message))
    return sorted(out)


def findings(ref: Ref, *expected):
    return sorted((rule, f"font object {ref.number} 0 {detail}") for rule, detail in expected)


# Type 3 ---------------------------------------------------------------------------------------


def type3_font(builder: PdfBuilder, procs: dict, differences: list, widths: list,
               first_char: int = 65) -> dict:
    return {"Type": "/Font", "Subtype": "/Type3", "FontBBox": [0, 0, 1000, 1000],
            "FontMatrix": [0.001, 0, 0, 0.001, 0, 0],
            "CharProcs": {name: builder.add_stream(body) for name, body in procs.items()},
            "Encoding": {"Type": "/Encoding", "Differences": differences},
            "FirstChar": first_char, "LastChar": first_char + len(widths) - 1, "Widths": widths}


PROCS = {"A": b"500 0 0 0 400 500 d1 0 0 400 500 re f",
         "B": b"q Q 250.5 0 d0",                  # an operator before d0 starts no operand run
         "C": b"0 0 400 500 re f",                # no d0 or d1: no comparison
         "D": b"/W 0 d0"}                         # a name first: no width


@pytest.mark.parametrize("shown, widths, profile, expected", [
    (b"AB", [500, 250], "2b", []),
    (b"AB", [501, 251.5], "2b", []),              # a difference of exactly 1 passes
    (b"A", [502, 0], "2b", [("TRUETYPE-GLYPH-WIDTH-001",
                              "has rendered Type3 byte 65 width 500.000 in its /CharProc but "
                              "502.000 in /Widths")]),
    (b"B", [0, 333.3], "2b", [("TRUETYPE-GLYPH-WIDTH-001",
                               "has rendered Type3 byte 66 width 250.500 in its /CharProc but "
                               "333.300 in /Widths")]),
    (b"CD", [0, 0, 9, 9], "2b", []),
    (b"E", [0, 0, 0, 0, 0], "1b", [("TYPE1-GLYPH-PRESENCE-001",
                                   "has no Type3 /CharProcs entry for rendered byte 69")]),
    (b"F", [0] * 6, "2b", [("NOTDEF-GLYPH-001", NOTDEF_BYTE)]),
    (b"F", [0] * 6, "1b", []),                    # .notdef is a PDF/A-2/3 rule
    (b"G", [0] * 6, "2b", []),                    # a byte without a name is skipped
    (b"A", [500], "2b", []),
    (b"B", [500], "2b", []),                      # /Widths ends early: no comparison
])
def test_type3_glyphs(shown, widths, profile, expected):
    builder = document(profile, b"BT /F1 12 Tf (" + shown + b") Tj ET")
    font = type3_font(builder, PROCS, [65, "/A", "/B", "/C", "/D", "/E", "/.notdef"], widths)
    ref = with_font(builder, font)
    assert glyph_report(builder.build(), profile) == findings(ref, *expected)


def test_type3_first_char_far_below_the_byte():
    builder = document("2b", b"BT /F1 12 Tf (A) Tj ET")
    font = type3_font(builder, PROCS, [65, "/A"], [7])
    font["FirstChar"] = -9223372036854775808
    with_font(builder, font)
    assert glyph_report(builder.build(), "2b") == []


# .notdef --------------------------------------------------------------------------------------


@pytest.mark.parametrize("profile, expected", [
    ("1b", []),
    ("2b", [("NOTDEF-GLYPH-001", NOTDEF_BYTE)]),
    ("ua1", [("NOTDEF-GLYPH-001", NOTDEF_UA)]),
])
def test_a_simple_font_mapping_a_shown_byte_to_notdef(profile, expected):
    builder = document(profile, b"BT /F1 12 Tf (AB) Tj ET")
    font = {"Type": "/Font", "Subtype": "/Type1", "BaseFont": "/Helvetica",
            "Encoding": {"Type": "/Encoding", "BaseEncoding": "/WinAnsiEncoding",
                         "Differences": [66, "/.notdef"]}}
    ref = with_font(builder, font)
    assert glyph_report(builder.build(), profile) == findings(ref, *expected)


@pytest.mark.parametrize("shown, profile, expected", [
    (b"<0000>", "2b", [("NOTDEF-GLYPH-001", NOTDEF_CID)]),
    (b"<0041 0000>", "ua1", [("NOTDEF-GLYPH-001", NOTDEF_UA)]),
    (b"<0041>", "2b", []),
    (b"<00>", "2b", [("NOTDEF-GLYPH-001", NOTDEF_CID)]),   # a trailing odd byte is a CID
])
def test_a_type0_font_showing_cid_0(shown, profile, expected):
    builder = document(profile, b"BT /F1 12 Tf " + shown + b" Tj ET")
    ref = with_font(builder, type0_font(builder, "/Identity-H"))
    assert glyph_report(builder.build(), profile) == findings(ref, *expected)


# /CIDSet --------------------------------------------------------------------------------------

CIDSET_RENDERED = "has a rendered CID absent from its descriptor /CIDSet"


@pytest.mark.parametrize("cid_set, shown, failed", [
    (bytes([0b0111_1011]), b"<0001 0002 0006>", False),
    (bytes([0b0111_1011]), b"<0001 0005 0007>", True),     # bit 5 clear
    (bytes([0b0111_1011]), b"<0000>", False),              # CID 0 passes
    (bytes([0b1111_1111]), b"<0008>", True),               # past the stream's end
    (bytes([0xFF, 0x80]), b"<0008 0008 0009>", True),      # reported once
])
def test_rendered_cids_in_the_cid_set(cid_set, shown, failed):
    builder = document("1b", b"BT /F1 12 Tf " + shown + b" Tj ET")
    font = type0_font(builder, "/Identity-H", base="/ABCDEF+Test")
    cid_font = builder.objects[font["DescendantFonts"][0].number]
    builder.objects[cid_font["FontDescriptor"].number]["CIDSet"] = builder.add_stream(cid_set)
    ref = with_font(builder, font)
    expected = [("CID-SUBSET-CIDSET-001", CIDSET_RENDERED)] if failed else []
    assert glyph_report(builder.build(), "1b") == findings(ref, *expected)


def test_a_cid_set_is_read_only_for_a_subset():
    builder = document("1b", b"BT /F1 12 Tf <0005> Tj ET")
    font = type0_font(builder, "/Identity-H")
    cid_font = builder.objects[font["DescendantFonts"][0].number]
    builder.objects[cid_font["FontDescriptor"].number]["CIDSet"] = builder.add_stream(b"\0")
    with_font(builder, font)
    assert glyph_report(builder.build(), "1b") == []


# /CharSet -------------------------------------------------------------------------------------


@pytest.mark.parametrize("base, charset, failed", [
    ("/ABCDEF+Test", None, True),
    ("/ABCDEF+Test", 42, True),                   # not a string
    ("/Test", None, False),                       # not a subset
])
def test_a_type1_subset_needs_a_charset_string(base, charset, failed):
    builder = document("1b")
    font = {"Type": "/Font", "Subtype": "/Type1", "BaseFont": base, "FirstChar": 65,
            "LastChar": 65, "Widths": [500], "FontDescriptor": descriptor(builder)}
    if charset is not None:
        builder.objects[font["FontDescriptor"].number]["CharSet"] = charset
    ref = with_font(builder, font)
    expected = [("TYPE1-SUBSET-CHARSET-001",
                 "is a Type1 subset without a descriptor /CharSet string")] if failed else []
    assert glyph_report(builder.build(), "1b") == findings(ref, *expected)
