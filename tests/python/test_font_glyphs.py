"""The rendered-glyph checks: every shown code selects a glyph that exists and is not .notdef,
with the same advance in the program as in the font dictionary, and subset fonts describe the
glyphs they render (/CharSet, /CIDSet)."""

import struct

import pytest
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

import velt
from pdfbuilder import PdfBuilder, PdfString, Ref
from test_fonts import descriptor, document, sfnt, type0_font, with_font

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

I64_MIN = -9223372036854775808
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


@pytest.mark.parametrize("base, charset, profile, failed", [
    ("/ABCDEF+Test", None, "1b", True),
    ("/ABCDEF+Test", 42, "1b", True),             # not a string
    ("/Test", None, "1b", False),                 # not a subset
    ("/ABCDEF+Test", None, "2b", False),          # optional from PDF/A-2 on
    ("/ABCDEF+Test", None, "3u", False),
])
def test_a_type1_subset_needs_a_charset_string_under_pdfa1(base, charset, profile, failed):
    builder = document(profile)
    font = {"Type": "/Font", "Subtype": "/Type1", "BaseFont": base, "FirstChar": 65,
            "LastChar": 65, "Widths": [500], "FontDescriptor": descriptor(builder)}
    if charset is not None:
        builder.objects[font["FontDescriptor"].number]["CharSet"] = charset
    ref = with_font(builder, font)
    expected = [("TYPE1-SUBSET-CHARSET-001",
                 "is a Type1 subset without a descriptor /CharSet string")] if failed else []
    assert glyph_report(builder.build(), profile) == findings(ref, *expected)


# Programs -------------------------------------------------------------------------------------


def _outline(pen):
    pen.moveTo((0, 0))
    pen.lineTo((0, 500))
    pen.lineTo((400, 500))
    pen.closePath()


def truetype(upem=1000, advance=500, cmap=(3, 1), names=("A",), codes=(0x41,),
             post=False) -> bytes:
    """A TrueType program with .notdef and `names`, mapped from `codes` in one subtable (none
    when `cmap` is None), with a `post` table of glyph names when `post` is set."""
    order = [".notdef", *names]
    builder = FontBuilder(upem, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap({})
    glyphs = {}
    for glyph in order:
        pen = TTGlyphPen(None)
        _outline(pen)
        glyphs[glyph] = pen.glyph()
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics({glyph: (advance, 0) for glyph in order})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupMaxp()
    builder.font["cmap"].tables = []
    if cmap is not None:
        subtable = CmapSubtable.newSubtable(4 if cmap[0] == 3 else 0)
        subtable.platformID, subtable.platEncID, subtable.language = *cmap, 0
        subtable.cmap = dict(zip(codes, names))
        builder.font["cmap"].tables = [subtable]
    if post:
        builder.setupPost()
    # hmtx first: compiling it sets the metric count hhea writes.
    builder.font.getTableData("hmtx")
    return sfnt({tag: builder.font.getTableData(tag)
                 for tag in builder.font.keys() if tag != "GlyphOrder"})


def zero_units_per_em(program: bytes) -> bytes:
    count = struct.unpack(">H", program[4:6])[0]
    for record in range(count):
        at = 12 + 16 * record
        if program[at:at + 4] == b"head":
            head = struct.unpack(">I", program[at + 8:at + 12])[0]
            return program[:head + 18] + b"\0\0" + program[head + 20:]
    raise AssertionError("no head table")


def cff(widths: dict, upem: int = 1000) -> bytes:
    """A name-keyed CFF program: .notdef and the glyphs of `widths` (name -> advance, .notdef 500
    unless given), with FontMatrix 1/upem."""
    order = [".notdef", *(glyph for glyph in widths if glyph != ".notdef")]
    builder = FontBuilder(upem, isTTF=False)
    builder.setupGlyphOrder(order)
    charstrings = {}
    for glyph in order:
        pen = T2CharStringPen(widths.get(glyph, 500), None)
        _outline(pen)
        charstrings[glyph] = pen.getCharString()
    builder.setupCFF("Test", {"FullName": "Test"}, charstrings, {})
    return builder.font["CFF "].compile(builder.font)


def _encrypt(plain: bytes, state: int) -> bytes:
    out = bytearray()
    for byte in plain:
        cipher = byte ^ (state >> 8)
        state = ((cipher + state) * 52845 + 22719) & 0xFFFF
        out.append(cipher)
    return bytes(out)


def _type1_number(value: int) -> bytes:
    if -107 <= value <= 107:
        return bytes([value + 139])
    assert 108 <= value <= 1131
    return bytes([(value - 108) // 256 + 247, (value - 108) % 256])


def type1(widths: dict, encoding: bytes = b"StandardEncoding") -> bytes:
    """A Type 1 program whose charstrings give each glyph of `widths` its advance (hsbw)."""
    glyphs = {".notdef": 250, **widths}
    body = b"dup /Private 8 dict dup begin /lenIV 4 def end\n"
    body += b"2 index /CharStrings %d dict dup begin\n" % len(glyphs)
    for name, width in glyphs.items():
        charstring = _encrypt(b"\0\0\0\0" + _type1_number(0) + _type1_number(width) + b"\x0d\x0e",
                              4330)
        body += b"/%s %d RD " % (name.encode(), len(charstring)) + charstring + b" ND\n"
    body += b"end\nmark currentfile closefile\n"
    return (b"%!PS-AdobeFont-1.0: Test 001\n/FontName /Test def\n/Encoding " + encoding
            + b" def\ncurrentfile eexec\n" + _encrypt(b"\0\0\0\0" + body, 55665))


def simple_font(builder: PdfBuilder, subtype: str, file_key: str | None, program: bytes | None,
                widths: list, *, flags: int = 32, file_entries=None, **entries) -> dict:
    files = {} if program is None else {file_key: (program, file_entries or {})}
    font = {"Type": "/Font", "Subtype": subtype, "BaseFont": "/Test", "FirstChar": 65,
            "LastChar": 64 + len(widths), "Widths": widths,
            "FontDescriptor": descriptor(builder, flags, **files)}
    font.update(entries)
    return font


def shown(profile: str, text: bytes) -> PdfBuilder:
    return document(profile, b"BT /F1 12 Tf " + text + b" Tj ET")


TT_WIDTH = ("TRUETYPE-GLYPH-WIDTH-001",
            "has rendered byte 65 width 500.000 in its embedded TrueType program but {} in "
            "/Widths")


@pytest.mark.parametrize("program, text, entries, expected", [
    # unitsPerEm 2048 and advance 1024 against /Widths 500, 501 and 502.
    (truetype(2048, 1024), b"(A)", {"Widths": [500]}, []),
    (truetype(2048, 1024), b"(A)", {"Widths": [501]}, []),
    (truetype(2048, 1024), b"(A)", {"Widths": [502]},
     [(TT_WIDTH[0], TT_WIDTH[1].format("502.000"))]),
    # unitsPerEm 0, a /Widths string, a /FirstChar far below the byte: nothing to compare.
    (zero_units_per_em(truetype(2048, 1024)), b"(A)", {"Widths": [502]}, []),
    (truetype(2048, 1024), b"(A)", {"Widths": [PdfString(b"502")]}, []),
    (truetype(2048, 1024), b"(A)", {"Widths": [502], "FirstChar": I64_MIN}, []),
    (truetype(), b"(AB)", {"Widths": [500, 500], "LastChar": 66},
     [("TRUETYPE-GLYPH-PRESENCE-001", "has no embedded TrueType glyph for rendered byte 66")]),
    # A byte past /LastChar takes the descriptor's /MissingWidth, 0 without one.
    (truetype(names=("A", "B"), codes=(0x41, 0x42), advance=700), b"(B)", {"Widths": [700]},
     [("TRUETYPE-GLYPH-WIDTH-001", "has rendered byte 66 width 700.000 in its embedded TrueType "
       "program but 0.000 in /Widths")]),
    # A symbolic font with only a (3,0) subtable at 0xF041 renders the byte 0x41.
    (truetype(cmap=(3, 0), codes=(0xF041,)), b"(A)", {"flags": 4, "Encoding": None}, []),
    (truetype(cmap=(3, 0), codes=(0xF042,)), b"(A)", {"flags": 4, "Encoding": None},
     [("TRUETYPE-GLYPH-PRESENCE-001", "has no embedded TrueType glyph for rendered byte 65")]),
    # The /Differences name decides the character: /afii10017 is U+0410.
    (truetype(codes=(0x410,)), b"(A)",
     {"Encoding": {"BaseEncoding": "/WinAnsiEncoding", "Differences": [65, "/afii10017"]}}, []),
    (truetype(codes=(0x410,)), b"(A)", {},
     [("TRUETYPE-GLYPH-PRESENCE-001", "has no embedded TrueType glyph for rendered byte 65")]),
])
def test_truetype_glyphs(program, text, entries, expected):
    builder = shown("2b", text)
    entries = {"Encoding": "/WinAnsiEncoding", **entries}
    flags = entries.pop("flags", 32)
    widths = entries.pop("Widths", [500])
    if entries["Encoding"] is None:
        del entries["Encoding"]
    ref = with_font(builder, simple_font(builder, "/TrueType", "FontFile2", program, widths,
                                         flags=flags, **entries))
    assert glyph_report(builder.build(), "2b") == findings(ref, *expected)


def test_truetype_findings_under_pdfua1():
    builder = shown("ua1", b"(AB)")
    ref = with_font(builder, simple_font(builder, "/TrueType", "FontFile2", truetype(), [502, 500],
                                         Encoding="/WinAnsiEncoding"))
    assert glyph_report(builder.build(), "ua1") == findings(
        ref, ("FONT-GLYPH-PRESENCE-001", "has no embedded TrueType glyph for rendered byte 66"),
        ("FONT-GLYPH-WIDTH-001", TT_WIDTH[1].format("502.000")))


@pytest.mark.parametrize("program", [
    truetype(cmap=(3, 1), names=("e",), codes=(0x65,)),
    # Without (3,1): the glyph name as a Mac OS Roman code in (1,0), else the `post` name.
    truetype(cmap=(1, 0), names=("e",), codes=(0x65,)),
    truetype(cmap=None, names=("e",), post=True),
])
def test_a_nonsymbolic_truetype_glyph_is_found_by_every_lookup(program):
    builder = shown("2b", b"(e)")
    with_font(builder, simple_font(builder, "/TrueType", "FontFile2", program, [500],
                                   Encoding="/MacRomanEncoding", FirstChar=101, LastChar=101))
    assert glyph_report(builder.build(), "2b") == []


def test_a_truetype_glyph_no_lookup_finds_is_missing():
    builder = shown("2b", b"(e)")
    ref = with_font(builder, simple_font(
        builder, "/TrueType", "FontFile2", truetype(cmap=None, names=("e",)), [500],
        Encoding="/MacRomanEncoding", FirstChar=101, LastChar=101))
    assert glyph_report(builder.build(), "2b") == findings(
        ref, ("TRUETYPE-GLYPH-PRESENCE-001", "has no embedded TrueType glyph for rendered byte 101"))


CFF_CID_WIDTH = ("TRUETYPE-GLYPH-WIDTH-001", "has rendered CID {} width {} in its embedded "
                 "CIDFontType0C program but {} in /W or /DW")


@pytest.mark.parametrize("program, text, entries, expected", [
    # FontMatrix 1/2048: an advance of 1024 is 500 thousandths of the em.
    (cff({"A": 1024}, upem=2048), b"<0001>", {"W": [1, [500]]}, []),
    (cff({"A": 1024}, upem=2048), b"<0001>", {"W": [1, [1024]]},
     [(CFF_CID_WIDTH[0], CFF_CID_WIDTH[1].format(1, "500.000", "1024.000"))]),
    # CID 0 is drawn (.notdef) and advances like any glyph.
    (cff({".notdef": 250, "A": 500}), b"<0000>", {"DW": 1000},
     [("NOTDEF-GLYPH-001", NOTDEF_CID),
      (CFF_CID_WIDTH[0], CFF_CID_WIDTH[1].format(0, "250.000", "1000.000"))]),
    (cff({".notdef": 250, "A": 500}), b"<0000>", {"DW": 250}, [("NOTDEF-GLYPH-001", NOTDEF_CID)]),
])
def test_cff_cid_widths_in_text_space(program, text, entries, expected):
    builder = shown("2b", text)
    ref = with_font(builder, cid_font(builder, "/CIDFontType0", program, **entries))
    assert glyph_report(builder.build(), "2b") == findings(ref, *expected)


@pytest.mark.parametrize("missing_width, expected", [
    (500, []),
    (None, [("TRUETYPE-GLYPH-WIDTH-001", "has rendered byte 1 width 500.000 in its embedded "
             "TrueType program but 0.000 in /Widths")]),
])
def test_codes_outside_first_and_last_char_take_the_missing_width(missing_width, expected):
    builder = shown("2b", b"<01>")
    font = simple_font(builder, "/TrueType", "FontFile2", truetype(), [700],
                       Encoding={"BaseEncoding": "/WinAnsiEncoding", "Differences": [1, "/A"]},
                       FirstChar=15, LastChar=15)
    if missing_width is not None:
        builder.objects[font["FontDescriptor"].number]["MissingWidth"] = missing_width
    ref = with_font(builder, font)
    assert glyph_report(builder.build(), "2b") == findings(ref, *expected)


@pytest.mark.parametrize("code", [b"65", b"8#101", b"16#41"])
def test_a_type1_builtin_encoding_reads_postscript_integers(code):
    encoding = (b"256 array 0 1 255 {1 index exch /.notdef put} for\ndup " + code
                + b"/A put readonly")
    builder = shown("2b", b"(A)")
    with_font(builder, simple_font(builder, "/Type1", "FontFile", type1({"A": 600}, encoding),
                                   [600]))
    assert glyph_report(builder.build(), "2b") == []


def T1_WIDTH(code, program, dictionary):
    return ("TRUETYPE-GLYPH-WIDTH-001", f"has rendered byte {code} width {program} in its "
            f"embedded Type1 program but {dictionary} in /Widths")


@pytest.mark.parametrize("matrix, expected", [
    (b"/FontMatrix [0.0005 0 0 0.0005 0 0] readonly def\n", []),
    (b"", [T1_WIDTH(65, "1000.000", "500.000")]),
])
def test_a_type1_font_matrix_scales_its_widths(matrix, expected):
    program = type1({"A": 1000}).replace(b"/FontName /Test def\n",
                                         b"/FontName /Test def\n" + matrix)
    builder = shown("2b", b"(A)")
    ref = with_font(builder, simple_font(builder, "/Type1", "FontFile", program, [500]))
    assert glyph_report(builder.build(), "2b") == findings(ref, *expected)


@pytest.mark.parametrize("text, widths, entries, expected", [
    (b"(A)", [600], {}, []),
    (b"(A)", [500], {}, [T1_WIDTH(65, "600.000", "500.000")]),
    # /Widths ends before the byte: the dictionary width counts as 0.
    (b"(B)", [600], {}, [T1_WIDTH(66, "600.000", "0.000")]),
    # A byte without a name anywhere is .notdef, and still measured.
    (b"<01>", [600], {}, [("NOTDEF-GLYPH-001", NOTDEF_BYTE), T1_WIDTH(1, "250.000", "0.000")]),
    # A name the program lacks: missing, with a program width of 0.
    (b"(A)", [600], {"Encoding": {"Differences": [65, "/Z"]}},
     [("TYPE1-GLYPH-PRESENCE-001", "has no embedded Type1 glyph for rendered byte 65"),
      T1_WIDTH(65, "0.000", "600.000")]),
    # A /Widths entry that is no number, or a /FirstChar far below: the dictionary width is 0.
    (b"(A)", [PdfString(b"600")], {}, [T1_WIDTH(65, "600.000", "0.000")]),
    (b"(A)", [600], {"FirstChar": I64_MIN}, [T1_WIDTH(65, "600.000", "0.000")]),
    # No /FirstChar: no width step.
    (b"(Z)", [600], {"FirstChar": None},
     [("TYPE1-GLYPH-PRESENCE-001", "has no embedded Type1 glyph for rendered byte 90")]),
])
def test_type1_glyphs(text, widths, entries, expected):
    builder = shown("2b", text)
    font = simple_font(builder, "/Type1", "FontFile", type1({"A": 600, "B": 600}), widths,
                       **entries)
    for key, value in entries.items():
        if value is None:
            del font[key]
    ref = with_font(builder, font)
    assert glyph_report(builder.build(), "2b") == findings(ref, *expected)


@pytest.mark.parametrize("text, widths, entries, expected", [
    (b"(A)", [500], {}, []),
    (b"(A)", [510], {}, [("TRUETYPE-GLYPH-WIDTH-001", "has rendered byte 65 width 500.000 in its "
                          "embedded Type1C program but 510.000 in /Widths")]),
    (b"(A)", [500], {"Encoding": {"Differences": [65, "/Z"]}},
     [("TYPE1-GLYPH-PRESENCE-001", "has no embedded Type1C glyph for rendered byte 65")]),
    (b"(A)", [500], {"Encoding": {"Differences": [65, "/.notdef"]}},
     [("NOTDEF-GLYPH-001", NOTDEF_BYTE)]),
])
def test_type1c_glyphs(text, widths, entries, expected):
    builder = shown("2b", text)
    entries = {"Encoding": "/WinAnsiEncoding", **entries}
    ref = with_font(builder, simple_font(builder, "/Type1", "FontFile3", cff({"A": 500}), widths,
                                         file_entries={"Subtype": "/Type1C"}, **entries))
    assert glyph_report(builder.build(), "2b") == findings(ref, *expected)


def cid_font(builder: PdfBuilder, subtype: str, program: bytes, base="/Test", cid_set=None,
             **entries) -> dict:
    font = type0_font(builder, "/Identity-H", subtype=subtype, base=base, **entries)
    cid = builder.objects[font["DescendantFonts"][0].number]
    files = builder.objects[cid["FontDescriptor"].number]
    if subtype == "/CIDFontType2":
        files["FontFile2"] = builder.add_stream(program)
    else:
        files["FontFile3"] = builder.add_stream(program, {"Subtype": "/CIDFontType0C"})
    if cid_set is not None:
        files["CIDSet"] = builder.add_stream(cid_set)
    return font


@pytest.mark.parametrize("subtype, program, text, widths, expected", [
    ("/CIDFontType2", truetype(), b"<0001>", [1, [500]], []),
    ("/CIDFontType2", truetype(2048, 1024), b"<0001>", [1, [502]],
     [("TRUETYPE-GLYPH-WIDTH-001", "has rendered CID 1 width 500.000 in its embedded "
       "CIDFontType2 program but 502.000 in /DW")]),
    ("/CIDFontType2", truetype(), b"<0002 0002>", [1, [500]],
     [("TRUETYPE-GLYPH-PRESENCE-001", "has no embedded CIDFontType2 glyph for rendered CID 2")]),
    # CID 0 is reported once, by the .notdef pass and the CID pass together.
    ("/CIDFontType2", truetype(), b"<0000>", [1, [500]], [("NOTDEF-GLYPH-001", NOTDEF_CID)]),
    ("/CIDFontType0", cff({"A": 500}), b"<0001>", [1, [500]], []),
    ("/CIDFontType0", cff({"A": 500}), b"<0001>", [1, [700]],
     [("TRUETYPE-GLYPH-WIDTH-001", "has rendered CID 1 width 500.000 in its embedded "
       "CIDFontType0C program but 700.000 in /W or /DW")]),
    ("/CIDFontType0", cff({"A": 500}), b"<0002>", [1, [500]],
     [("TRUETYPE-GLYPH-PRESENCE-001", "has no embedded CIDFontType0C glyph for rendered CID 2")]),
])
def test_cid_font_glyphs(subtype, program, text, widths, expected):
    builder = shown("2b", text)
    ref = with_font(builder, cid_font(builder, subtype, program, W=widths,
                                      CIDToGIDMap="/Identity"))
    assert glyph_report(builder.build(), "2b") == findings(ref, *expected)


CIDSET_PROGRAM = "does not identify every CID present in its embedded font program"


@pytest.mark.parametrize("subtype, program, cid_set, extra, failed", [
    # Glyphs .notdef, A, B: CIDs 0 to 2.
    ("/CIDFontType2", truetype(names=("A", "B"), codes=(0x41, 0x42)), b"\x60", {}, False),
    ("/CIDFontType2", truetype(names=("A", "B"), codes=(0x41, 0x42)), b"\x40", {}, True),
    # A CIDToGIDMap table holding CID 5 -> glyph 2: CID 5 must be in the set.
    ("/CIDFontType2", truetype(names=("A", "B"), codes=(0x41, 0x42)), b"\x40",
     {"CIDToGIDMap": b"\0\0\0\1\0\0\0\0\0\0\0\2"}, True),
    ("/CIDFontType2", truetype(names=("A", "B"), codes=(0x41, 0x42)), b"\x44",
     {"CIDToGIDMap": b"\0\0\0\1\0\0\0\0\0\0\0\2"}, False),
    ("/CIDFontType0", cff({"A": 500}), b"\x40", {}, False),
    ("/CIDFontType0", cff({"A": 500}), b"\x80", {}, True),
])
def test_program_cids_in_the_cid_set(subtype, program, cid_set, extra, failed):
    # CID 1 is shown; a failure names a CID the text never shows.
    builder = shown("ua1", b"<0001>")
    if "CIDToGIDMap" in extra:
        extra = {"CIDToGIDMap": builder.add_stream(extra["CIDToGIDMap"])}
    else:
        extra = {"CIDToGIDMap": "/Identity"}
    ref = with_font(builder, cid_font(builder, subtype, program, base="/ABCDEF+Test",
                                      cid_set=cid_set, **extra))
    report = glyph_report(builder.build(), "ua1")
    assert (("CID-SUBSET-CIDSET-001", f"font object {ref.number} 0 {CIDSET_PROGRAM}")
            in report) == failed


CHARSET_PROGRAM = ("FONT-TYPE1-CHARSET-001",
                   "has a descriptor /CharSet that omits a glyph from its embedded Type1 program")
CHARSET_EXTRA = ("FONT-TYPE1-CHARSET-001",
                 "has a descriptor /CharSet that names a glyph absent from its embedded Type1 "
                 "program")
CHARSET_RENDERED = ("TYPE1-SUBSET-CHARSET-001",
                    "has a rendered Type1 glyph absent from its descriptor /CharSet")


@pytest.mark.parametrize("program, charset, text, expected", [
    ("type1", b"/A/B", b"(AB)", {"1b": [], "ua1": []}),
    # PDF/A-2 and 3 want /CharSet to name exactly the program's glyphs, as PDF/UA-1 does.
    ("type1", b"/A/B/C", b"(A)", {"1b": [], "2b": [("TYPE1-SUBSET-CHARSET-001", CHARSET_EXTRA[1])],
                                  "ua1": [CHARSET_EXTRA]}),
    ("type1", b"/A", b"(B)", {"1b": [CHARSET_RENDERED], "ua1": [CHARSET_PROGRAM],
                              # Both findings, joined under the first one's message.
                              "3b": [("TYPE1-SUBSET-CHARSET-001", CHARSET_PROGRAM[1])]}),
    ("type1", b"/A/.notdef", b"(A)", {"1b": [], "ua1": [CHARSET_PROGRAM]}),
    ("cff", b"/A", b"(B)", {"1b": [CHARSET_RENDERED], "ua1": [CHARSET_PROGRAM]}),
    ("cff", b"/A/B", b"(B)", {"1b": [], "ua1": []}),
    # Without a program any shown byte counts as absent.
    (None, b"/A/B", b"(A)", {"1b": [CHARSET_RENDERED], "ua1": []}),
])
def test_type1_subset_charsets(program, charset, text, expected):
    for profile, findings_expected in expected.items():
        builder = shown(profile, text)
        if program == "type1":
            font = simple_font(builder, "/Type1", "FontFile", type1({"A": 600, "B": 600}),
                               [600, 600], Encoding="/WinAnsiEncoding", BaseFont="/ABCDEF+Test")
        elif program == "cff":
            font = simple_font(builder, "/Type1", "FontFile3", cff({"A": 600, "B": 600}),
                               [600, 600], file_entries={"Subtype": "/Type1C"},
                               Encoding="/WinAnsiEncoding", BaseFont="/ABCDEF+Test")
        else:
            font = simple_font(builder, "/Type1", None, None, [600, 600],
                               BaseFont="/ABCDEF+Test")
        builder.objects[font["FontDescriptor"].number]["CharSet"] = PdfString(charset)
        ref = with_font(builder, font)
        assert glyph_report(builder.build(), profile) == findings(ref, *findings_expected), \
            profile
