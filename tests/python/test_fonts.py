"""The font scanner: font-dictionary checks, embedding, TrueType encodings and `cmap` tables,
Type 0 CMaps and CIDSystemInfo, the font-stream budget, and the font rules they feed. Font
programs are built in code with fontTools."""

import io
import struct
import zlib
import re

import pytest
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

import velt
from fontTools.cffLib import CFFFontSet
from small_stack import on_small_stack
from pdfbuilder import PdfBuilder, PdfString, Ref, pdfa_builder

# Font programs --------------------------------------------------------------------------------


def _box(pen):
    pen.moveTo((0, 0))
    pen.lineTo((0, 500))
    pen.lineTo((400, 500))
    pen.lineTo((400, 0))
    pen.closePath()


def _font(truetype: bool, private: dict | None = None):
    builder = FontBuilder(1000, isTTF=truetype)
    builder.setupGlyphOrder([".notdef", "A"])
    builder.setupCharacterMap({0x41: "A"})
    if truetype:
        glyphs = {}
        for glyph in (".notdef", "A"):
            pen = TTGlyphPen(None)
            _box(pen)
            glyphs[glyph] = pen.glyph()
        builder.setupGlyf(glyphs)
    else:
        charstrings = {}
        for glyph in (".notdef", "A"):
            pen = T2CharStringPen(500, None)
            _box(pen)
            charstrings[glyph] = pen.getCharString()
        builder.setupCFF("Test", {"FullName": "Test"}, charstrings, private or {})
    builder.setupHorizontalMetrics({".notdef": (500, 0), "A": (500, 0)})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Test", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    return builder.font


def sfnt(tables: dict, version: bytes = b"\0\1\0\0") -> bytes:
    """An sfnt file of the given tables (checksums left zero: they are not checked)."""
    tags = sorted(tables)
    head = bytearray(version + struct.pack(">HHHH", len(tags), 0, 0, 0))
    offset = 12 + 16 * len(tags)
    body = bytearray()
    for tag in tags:
        data = tables[tag]
        head += tag.encode("latin-1") + struct.pack(">III", 0, offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return bytes(head + body)


def _tables(font) -> dict:
    # glyf before loca: compiling glyf fills the offsets loca writes.
    return {tag: font.getTableData(tag) for tag in font.keys() if tag != "GlyphOrder"}


def truetype_program(cmaps=((3, 1),), keep=None) -> bytes:
    """A two-glyph TrueType program whose `cmap` holds exactly the given (platform, encoding)
    subtables; `keep` restricts the tables written."""
    font = _font(True)
    subtables = []
    for platform, encoding in cmaps:
        subtable = CmapSubtable.newSubtable(4)
        subtable.platformID, subtable.platEncID, subtable.language = platform, encoding, 0
        subtable.cmap = {0xF041 if (platform, encoding) == (3, 0) else 0x41: "A"}
        subtables.append(subtable)
    font["cmap"].tables = subtables
    tables = _tables(font)
    if keep is not None:
        tables = {tag: data for tag, data in tables.items() if tag in keep}
    return sfnt(tables)


def cff_program(private: dict | None = None) -> bytes:
    return _font(False, private).getTableData("CFF ")


def opentype_program() -> bytes:
    return sfnt(_tables(_font(False)), b"OTTO")


def cut_private_dict() -> bytes:
    """A CFF program whose Private DICT has its last byte (an operator) turned into the first
    byte of a three-byte operand, which the DICT's end then cuts off."""
    program = cff_program({"BlueValues": [-10, 0, 500, 510]})
    fonts = CFFFontSet()
    fonts.decompile(io.BytesIO(program), None)
    size, offset = fonts.topDictIndex[0].rawDict["Private"]
    end = offset + size - 1
    return program[:end] + b"\x1c" + program[end + 1:]


TYPE1_CLEARTEXT = b"/FontName /Test def\ncurrentfile eexec\n" + b"\0" * 16


def pfb(*segments) -> bytes:
    out = b""
    for kind, data in segments:
        out += bytes([0x80, kind]) + struct.pack("<I", len(data)) + data
    return out + b"\x80\x03"


# Documents ------------------------------------------------------------------------------------

FONT_RULES = {
    "FONT-TYPE-001", "FONT-SUBTYPE-001", "FONT-BASEFONT-001", "FONT-FIRSTCHAR-001",
    "FONT-LASTCHAR-001", "FONT-WIDTHS-001", "FONT-FILE-SUBTYPE-001", "TYPE0-CID-SYSTEM-INFO-001",
    "CIDTOGIDMAP-001", "CMAP-EMBEDDING-001", "CMAP-WMODE-001", "CMAP-CID-RANGE-001",
    "CMAP-REFERENCE-001", "CMAP-MAX-CID-001", "CID-SUBSET-CIDSET-001",
    "TRUETYPE-NONSYMBOLIC-ENCODING-001", "TRUETYPE-SYMBOLIC-ENCODING-001",
    "TRUETYPE-SYMBOLIC-CMAP-001", "TRUETYPE-NONSYMBOLIC-CMAP-001", "FONT-EMBEDDING-001",
}


def font_report(data: bytes, profile: str, limits=None):
    """The font failures as (rule id without prefix, message, object number or None)."""
    report = velt.validate_pdf_bytes(data, profile=profile, limits=limits)
    out = []
    for f in report.failures:
        rule = f.rule_id.split("-", 1)[1]
        if rule in FONT_RULES:
            out.append((rule, f.message, None if f.object_id is None else f.object_id.object_number))
    return out


def font_rules(data: bytes, profile: str) -> list[str]:
    return [rule for rule, _, _ in font_report(data, profile)]


def document(profile: str = "1b", content: bytes = b"BT /F1 12 Tf (A) Tj ET") -> PdfBuilder:
    part = 1 if profile in ("1b", "ua1") else int(profile[0])
    builder = pdfa_builder(part, "B", "1.4" if part == 1 else "1.7")
    page = builder.objects[builder.objects[builder.pages_ref.number]["Kids"][0].number]
    page["Contents"] = builder.add_stream(content)
    page["Resources"] = {"Font": {}}
    return builder


def with_font(builder: PdfBuilder, font: dict, name: str = "F1") -> Ref:
    ref = builder.add(font)
    page = builder.objects[builder.objects[builder.pages_ref.number]["Kids"][0].number]
    page["Resources"]["Font"][name] = ref
    return ref


def descriptor(builder: PdfBuilder, flags: int = 32, **files) -> Ref:
    entries = {"Type": "/FontDescriptor", "FontName": "/Test", "Flags": flags,
               "FontBBox": [0, 0, 1000, 1000], "ItalicAngle": 0, "Ascent": 800,
               "Descent": -200, "CapHeight": 700, "StemV": 80}
    for key, (program, extra) in files.items():
        entries[key] = builder.add_stream(program, extra)
    return builder.add(entries)


def truetype_font(builder: PdfBuilder, program: bytes | None = None, *, flags: int = 32,
                  **entries) -> dict:
    files = {} if program is None else {"FontFile2": (program, {})}
    font = {"Type": "/Font", "Subtype": "/TrueType", "BaseFont": "/Test", "FirstChar": 65,
            "LastChar": 65, "Widths": [500], "Encoding": "/WinAnsiEncoding",
            "FontDescriptor": descriptor(builder, flags, **files)}
    font.update(entries)
    return font


# The rule of the issue ----------------------------------------------------------------------


def test_an_unembedded_visible_truetype_font_is_reported():
    builder = document()
    ref = with_font(builder, truetype_font(builder))
    assert font_report(builder.build(), "1b") == [
        ("FONT-EMBEDDING-001", f"font program is not embedded for font object {ref.number} 0",
         ref.number)]
    # PDF/UA-1 names the font without the wording.
    assert ("FONT-EMBEDDING-001", f"font object {ref.number} 0", ref.number) in font_report(
        builder.build(), "ua1")


def test_two_unembedded_fonts_give_the_first_with_its_object_id():
    builder = document(content=b"BT /F1 12 Tf (A) Tj /F2 12 Tf (A) Tj ET")
    first = with_font(builder, truetype_font(builder))
    second = with_font(builder, truetype_font(builder), "F2")
    data = builder.build()
    assert font_report(data, "1b") == [
        ("FONT-EMBEDDING-001", f"font program is not embedded for font object {first.number} 0",
         first.number)]
    listed = velt.validate_pdf_bytes(data, profile="1b", max_failures_per_rule=0)
    assert [f.object_id.object_number for f in listed.failures
            if f.rule_id == "PDFA1B-FONT-EMBEDDING-001"] == [first.number, second.number]


# Dictionary checks ----------------------------------------------------------------------------

FIRST = "has a missing or invalid /FirstChar"
LAST = "has a missing or invalid /LastChar"
WIDTHS = "has a missing /Widths array or a size different from /LastChar - /FirstChar + 1"
I64_MIN, I64_MAX = -9223372036854775808, 9223372036854775807


@pytest.mark.parametrize("changes, expected", [
    ({}, []),
    ({"Type": None}, [("FONT-TYPE-001", "has a missing or invalid /Type instead of /Font")]),
    ({"Type": "/FontDescriptor"}, [("FONT-TYPE-001",
                                    "has a missing or invalid /Type instead of /Font")]),
    ({"BaseFont": None}, [("FONT-BASEFONT-001", "has a missing or invalid /BaseFont")]),
    ({"FirstChar": 65.0}, [("FONT-FIRSTCHAR-001", FIRST), ("FONT-WIDTHS-001", WIDTHS)]),
    ({"LastChar": None}, [("FONT-LASTCHAR-001", LAST), ("FONT-WIDTHS-001", WIDTHS)]),
    ({"Widths": [500, 500]}, [("FONT-WIDTHS-001", WIDTHS)]),
    ({"Widths": 500}, [("FONT-WIDTHS-001", WIDTHS)]),
    ({"FirstChar": 66}, [("FONT-WIDTHS-001", WIDTHS)]),   # LastChar - FirstChar + 1 = 0
    # The difference overflows 64 bits: a finding, not a crash or a huge allocation.
    ({"FirstChar": I64_MIN, "LastChar": I64_MAX}, [("FONT-WIDTHS-001", WIDTHS)]),
    ({"FirstChar": 0, "LastChar": I64_MAX}, [("FONT-WIDTHS-001", WIDTHS)]),
    ({"Subtype": "/Foo"}, [("FONT-SUBTYPE-001", "has a missing or invalid /Subtype")]),
    ({"Subtype": None}, [("FONT-SUBTYPE-001", "has a missing or invalid /Subtype")]),
])
def test_truetype_dictionary_checks(changes, expected):
    builder = document()
    font = truetype_font(builder, truetype_program())
    for key, value in changes.items():
        if value is None:
            del font[key]
        else:
            font[key] = value
    ref = with_font(builder, font)
    assert font_report(builder.build(), "1b") == [
        (rule, f"font object {ref.number} 0 {detail}", ref.number) for rule, detail in expected]


@pytest.mark.parametrize("font, expected", [
    # The standard 14 need no metrics (and are not reported as fonts to embed here: no file).
    ({"Subtype": "/Type1", "BaseFont": "/Helvetica"}, ["FONT-EMBEDDING-001"]),
    ({"Subtype": "/Type1", "BaseFont": "/ABCDEF+Helvetica"},
     ["FONT-FIRSTCHAR-001", "FONT-LASTCHAR-001", "FONT-WIDTHS-001", "FONT-EMBEDDING-001"]),
    ({"Subtype": "/Type1", "BaseFont": "/Helvetica-Narrow"},
     ["FONT-FIRSTCHAR-001", "FONT-LASTCHAR-001", "FONT-WIDTHS-001", "FONT-EMBEDDING-001"]),
    # A Type 3 font needs no /BaseFont and is never reported as not embedded.
    ({"Subtype": "/Type3", "FirstChar": 65, "LastChar": 65, "Widths": [1],
      "FontBBox": [0, 0, 1, 1], "FontMatrix": [1, 0, 0, 1, 0, 0], "CharProcs": {},
      "Encoding": {"Differences": [65, "/A"]}}, []),
])
def test_metrics_by_subtype(font, expected):
    builder = document()
    with_font(builder, {"Type": "/Font", **font})
    assert font_rules(builder.build(), "1b") == sorted(expected)


def test_fonts_that_are_no_dictionaries_are_skipped():
    builder = document(content=b"BT /F1 12 Tf (A) Tj /F2 12 Tf (A) Tj ET")
    with_font(builder, 42)
    page = builder.objects[builder.objects[builder.pages_ref.number]["Kids"][0].number]
    page["Resources"]["Font"]["F2"] = Ref(999)      # dangling
    assert font_rules(builder.build(), "1b") == []


# Embedding ------------------------------------------------------------------------------------

TYPE1 = b"%!PS-AdobeFont-1.0: Test 001\n" + TYPE1_CLEARTEXT
FONTTYPE1 = b"%!FontType1-1.0: Test\n" + TYPE1_CLEARTEXT


@pytest.mark.parametrize("key, program, extra, embedded", [
    ("FontFile", TYPE1, {}, True),
    ("FontFile", FONTTYPE1, {}, True),
    # A PFB file or a hexadecimal encrypted part is not the embedded form (clear text, then
    # binary ciphertext).
    ("FontFile", pfb((1, TYPE1), (2, b"\1\2\3\4")), {}, False),
    ("FontFile", TYPE1.replace(b"\0" * 16, b"00" * 16), {}, False),
    ("FontFile", b"%!PS-AdobeFont-1.0 without the encrypted part", {}, False),
    ("FontFile", b"garbage", {}, False),
    ("FontFile2", truetype_program(), {}, True),
    # A subset without name, OS/2, post, cmap, hhea and hmtx.
    ("FontFile2", truetype_program(keep={"head", "maxp", "glyf", "loca"}), {}, True),
    ("FontFile2", truetype_program(keep={"head", "maxp", "glyf"}), {}, False),
    ("FontFile2", b"\0\1\0\0\xff\xff" + b"\0" * 94, {}, False),   # 65,535 tables in 100 bytes
    ("FontFile3", cff_program(), {"Subtype": "/Type1C"}, True),
    ("FontFile3", cff_program()[:40], {"Subtype": "/Type1C"}, False),
    ("FontFile3", cff_program(), {}, False),
    ("FontFile3", opentype_program(), {"Subtype": "/OpenType"}, True),
    # A Private DICT that ends inside an operand, bare or inside OpenType.
    ("FontFile3", cut_private_dict(), {"Subtype": "/Type1C"}, False),
    ("FontFile3", sfnt({**_tables(_font(False)), "CFF ": cut_private_dict()}, b"OTTO"),
     {"Subtype": "/OpenType"}, False),
    # Broken filter data counts as no program, whatever the raw bytes hold.
    ("FontFile2", truetype_program(), {"Filter": "/FlateDecode"}, False),
])
def test_embedded_programs(key, program, extra, embedded):
    builder = document()
    font = {"Type": "/Font", "Subtype": "/Type1", "BaseFont": "/Helvetica",
            "FontDescriptor": descriptor(builder, **{key: (program, extra)})}
    with_font(builder, font)
    assert ("FONT-EMBEDDING-001" not in font_rules(builder.build(), "2b")) == embedded


def test_a_compressed_program_is_decoded():
    builder = document()
    font = truetype_font(builder)
    font["FontDescriptor"] = descriptor(builder)
    builder.objects[font["FontDescriptor"].number]["FontFile2"] = builder.add_stream(
        truetype_program(), compress=True)
    with_font(builder, font)
    assert font_rules(builder.build(), "1b") == []


@pytest.mark.parametrize("profile, expected", [
    ("1b", [("FONT-FILE-SUBTYPE-001", "uses unsupported embedded font subtype /OpenType")]),
    ("2b", []),
])
def test_opentype_programs_are_a_pdfa2_feature(profile, expected):
    builder = document(profile)
    font = {"Type": "/Font", "Subtype": "/Type1", "BaseFont": "/Helvetica",
            "FontDescriptor": descriptor(
                builder, FontFile3=(opentype_program(), {"Subtype": "/OpenType"}))}
    ref = with_font(builder, font)
    assert font_report(builder.build(), profile) == [
        (rule, f"font object {ref.number} 0 {detail}", ref.number) for rule, detail in expected]


@pytest.mark.parametrize("content, reported", [
    (b"BT /F1 12 Tf 3 Tr (A) Tj ET", False),
    # The first use decides: invisible, then visible, stays invisible.
    (b"BT /F1 12 Tf 3 Tr (A) Tj 0 Tr (A) Tj ET", False),
    (b"BT /F1 12 Tf 0 Tr (A) Tj 3 Tr (A) Tj ET", True),
])
def test_invisible_text_needs_no_embedded_font(content, reported):
    builder = document(content=content)
    with_font(builder, truetype_font(builder))
    assert ("FONT-EMBEDDING-001" in font_rules(builder.build(), "1b")) == reported


# TrueType encodings and cmap tables -----------------------------------------------------------

A_TEXT = "is non-symbolic but lacks an unmodified MacRomanEncoding or WinAnsiEncoding"
U_TEXT = ("is non-symbolic but does not define a correct MacRomanEncoding or WinAnsiEncoding "
          "mapping to the Adobe Glyph List and Microsoft Unicode cmap")
SYMBOL_ONLY = ("is non-symbolic but its embedded TrueType program has 1 cmap subtables "
               "including a Microsoft Symbol cmap")


@pytest.mark.parametrize("flags, cmaps, encoding, expected", [
    (32, [(3, 1)], "/WinAnsiEncoding", {"1b": [], "2b": [], "ua1": []}),
    (32, [(1, 0)], "/MacRomanEncoding", {
        "1b": [], "2b": [], "ua1": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", U_TEXT)]}),
    (32, [(3, 0)], "/WinAnsiEncoding", {
        "1b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", SYMBOL_ONLY)],
        "2b": [("TRUETYPE-NONSYMBOLIC-CMAP-001", SYMBOL_ONLY)],
        "ua1": [("TRUETYPE-NONSYMBOLIC-CMAP-001", SYMBOL_ONLY),
                ("TRUETYPE-NONSYMBOLIC-ENCODING-001", U_TEXT)]}),
    (32, [(3, 1)], None, {
        "1b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", A_TEXT)],
        "2b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", A_TEXT)],
        "ua1": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", U_TEXT)]}),
    (32, [(3, 1)], "/StandardEncoding", {
        "1b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", A_TEXT)],
        "2b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", A_TEXT)],
        "ua1": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", U_TEXT)]}),
    # /Differences with Adobe glyph names and a (3,1) cmap: only PDF/A-1 objects.
    (32, [(3, 1)], {"BaseEncoding": "/WinAnsiEncoding", "Differences": [65, "/B", "/Beta"]}, {
        "1b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", A_TEXT)], "2b": [], "ua1": []}),
    (32, [(3, 1)], {"BaseEncoding": "/WinAnsiEncoding", "Differences": [65, "/uni0041x"]}, {
        "1b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", A_TEXT)],
        "2b": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", A_TEXT)],
        "ua1": [("TRUETYPE-NONSYMBOLIC-ENCODING-001", U_TEXT)]}),
    (4, [(3, 0)], None, {"1b": [], "2b": [], "ua1": []}),
    (4, [(3, 0)], "/WinAnsiEncoding", {
        "1b": [("TRUETYPE-SYMBOLIC-ENCODING-001", "is symbolic but specifies an /Encoding")],
        "2b": [("TRUETYPE-SYMBOLIC-ENCODING-001", "is symbolic but specifies an /Encoding")],
        "ua1": [("TRUETYPE-SYMBOLIC-ENCODING-001", "is symbolic but specifies an /Encoding")]}),
    # An encoding dictionary without /BaseEncoding names no encoding.
    (4, [(3, 0)], {"Differences": [65, "/A"]}, {"1b": [], "2b": [], "ua1": []}),
    (4, [(3, 0), (1, 0)], None, {
        "1b": [("TRUETYPE-SYMBOLIC-CMAP-001",
                "is symbolic but its embedded TrueType program contains 2 cmap subtables")],
        "2b": [], "ua1": []}),
    (4, [(3, 1), (1, 0)], None, {
        rule_profile: [("TRUETYPE-SYMBOLIC-CMAP-001",
                        "is symbolic but its embedded TrueType program contains 2 cmap subtables")]
        for rule_profile in ("1b", "2b", "ua1")}),
])
def test_truetype_encodings_and_cmaps(flags, cmaps, encoding, expected):
    for profile, findings in expected.items():
        builder = document(profile)
        font = truetype_font(builder, truetype_program(cmaps), flags=flags)
        if encoding is None:
            del font["Encoding"]
        else:
            font["Encoding"] = encoding
        ref = with_font(builder, font)
        assert font_report(builder.build(), profile) == [
            (rule, f"font object {ref.number} 0 {detail}", ref.number)
            for rule, detail in findings], profile


# Type 0 fonts and CMaps -----------------------------------------------------------------------


def cid_info(registry=b"Adobe", ordering=b"Japan1", supplement=4) -> dict:
    info = {"Registry": registry, "Ordering": ordering}
    if supplement is not None:
        info["Supplement"] = supplement
    return info


def type0_font(builder: PdfBuilder, encoding, *, subtype="/CIDFontType0", base="/Test",
               info=None, program=None, **descendant_entries) -> dict:
    files = {} if program is None else {"FontFile2": (program, {})}
    cid_font = {"Type": "/Font", "Subtype": subtype, "BaseFont": base,
                "CIDSystemInfo": info or cid_info(),
                "FontDescriptor": descriptor(builder, 4, **files)}
    cid_font.update(descendant_entries)
    return {"Type": "/Font", "Subtype": "/Type0", "BaseFont": base, "Encoding": encoding,
            "DescendantFonts": [builder.add(cid_font)]}


def embedded_cmap(builder: PdfBuilder, body: bytes, info=None, **entries) -> Ref:
    dictionary = {"Type": "/CMap", "CMapName": "/Custom", "CIDSystemInfo": info or cid_info()}
    dictionary.update(entries)
    return builder.add_stream(body, dictionary)


CMAP_BODY = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
             b"/CMapName /Custom def\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
             b"1 begincidrange <0000> <00FF> 0 endcidrange\nendcmap\n")
NOT_EMBEDDED = "uses a non-Identity CMap that is not embedded"
SYSTEM_INFO_1 = "has incompatible CIDSystemInfo Registry or Ordering values in its CIDFont and CMap"
SYSTEM_INFO_2 = ("has incompatible CIDSystemInfo Registry, Ordering, or Supplement values in its "
                 "CIDFont and CMap")


def type0_report(profile: str, make_encoding, **font_options):
    builder = document(profile, b"BT /F1 12 Tf <0001> Tj ET")
    font = type0_font(builder, make_encoding(builder), **font_options)
    ref = with_font(builder, font)
    prefix = f"font object {ref.number} 0 "
    return [(rule, message.removeprefix(prefix))
            for rule, message, _ in font_report(builder.build(), profile)
            if rule not in ("FONT-EMBEDDING-001", "CMAP-MAX-CID-001")]


@pytest.mark.parametrize("profile, encoding, info, expected", [
    # Identity: no CMap finding, no CIDSystemInfo comparison, whatever the CIDFont says.
    ("1b", "/Identity-H", cid_info(b"Nobody", b"Nothing", None), []),
    ("1b", "/UniJIS-UCS2-H", None, [("CMAP-EMBEDDING-001", NOT_EMBEDDED)]),
    ("2b", "/UniJIS-UCS2-H", None, []),
    ("ua1", "/UniJIS-UCS2-H", None, []),
    ("2b", "/UniJIS-UCS2-H", cid_info(b"Adobe", b"Korea1"),
     [("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO_2)]),
    # The embedded UniJIS-UCS2-H text says Supplement 4: a CIDFont of Supplement 2 is older.
    ("2b", "/UniJIS-UCS2-H", cid_info(supplement=2),
     [("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO_2)]),
    ("ua1", "/UniJIS-UCS2-H", cid_info(supplement=2),
     [("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO_2)]),
    ("1b", "/UniJIS-UCS2-H", cid_info(supplement=2), [("CMAP-EMBEDDING-001", NOT_EMBEDDED)]),
    ("2b", "/UniJIS-UCS2-H", cid_info(supplement=5), []),
    # No CMap at all: PDF/A-1 wants every CMap but Identity embedded, and no character
    # collection is declared that the CIDFont's could match.
    ("1b", "/MyCMap", None,
     [("CMAP-EMBEDDING-001", NOT_EMBEDDED), ("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO_1)]),
    ("1b", "/WinAnsiEncoding", None,
     [("CMAP-EMBEDDING-001", NOT_EMBEDDED), ("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO_1)]),
    ("2b", "/MyCMap", None,
     [("CMAP-EMBEDDING-001", NOT_EMBEDDED), ("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO_2)]),
    ("ua1", "/MyCMap", None,
     [("CMAP-EMBEDDING-001", NOT_EMBEDDED), ("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO_2)]),
    ("2b", 42, None,
     [("CMAP-EMBEDDING-001", NOT_EMBEDDED), ("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO_2)]),
    # A predefined CMap outside Table 118 is still one PDF/A-1 wants embedded.
    ("1b", "/GBT-H", cid_info(b"Adobe", b"GB1"), [("CMAP-EMBEDDING-001", NOT_EMBEDDED)]),
])
def test_predefined_and_unembedded_cmaps(profile, encoding, info, expected):
    assert type0_report(profile, lambda builder: encoding, info=info) == expected


@pytest.mark.parametrize("font_supplement, cmap_supplement, expected", [
    (4, 4, {"1b": [], "2b": []}),
    (4, 2, {"1b": [], "2b": []}),
    (2, 4, {"1b": [], "2b": [("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO_2)]}),
    (None, 4, {"1b": [], "2b": [("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO_2)]}),
])
def test_embedded_cmap_supplements(font_supplement, cmap_supplement, expected):
    for profile, findings in expected.items():
        assert type0_report(
            profile, lambda builder: embedded_cmap(builder, CMAP_BODY, cid_info(
                supplement=cmap_supplement)),
            info=cid_info(supplement=font_supplement)) == findings, profile


def test_registry_mismatch_fails_both_views():
    for profile, detail in (("1b", SYSTEM_INFO_1), ("2b", SYSTEM_INFO_2), ("ua1", SYSTEM_INFO_2)):
        assert type0_report(
            profile, lambda builder: embedded_cmap(builder, CMAP_BODY, cid_info(b"Other")),
        ) == [("TYPE0-CID-SYSTEM-INFO-001", detail)], profile


@pytest.mark.parametrize("body, entries, expected", [
    (CMAP_BODY + b"/WMode 1 def\n", {},
     {"2b": [("CMAP-WMODE-001", "has embedded CMap WMode 1 but dictionary /WMode 0")]}),
    (CMAP_BODY + b"/WMode 1 def\n", {"WMode": 1}, {"2b": []}),
    # Past 64 bits: no usable content WMode, so 0 against the dictionary's 0.
    (CMAP_BODY + b"/WMode 99999999999999999999 def\n", {}, {"2b": []}),
    (CMAP_BODY + b"1 begincidchar <0001> 65536 endcidchar\n", {}, {
        "2b": [("CMAP-CID-RANGE-001", "uses an embedded CMap with a CID greater than 65,535")]}),
    (b"/UniJIS-UCS2-H usecmap\n" + CMAP_BODY, {}, {"2b": []}),
    (b"/Custom2 usecmap\n" + CMAP_BODY, {}, {
        "1b": [],
        "2b": [("CMAP-REFERENCE-001",
                "references a CMap outside the ISO 32000-1:2008 Table 118 predefined CMap set")]}),
    (CMAP_BODY, {"UseCMap": "/GBT-H"}, {
        "ua1": [("CMAP-REFERENCE-001",
                 "references a CMap outside the ISO 32000-1:2008 Table 118 predefined CMap set")]}),
    # "n /WMode exch def" sets the mode too.
    (CMAP_BODY + b"1 /WMode exch def\n", {"WMode": 1}, {"2b": []}),
    (CMAP_BODY + b"1 /WMode exch def\n", {"WMode": 0},
     {"2b": [("CMAP-WMODE-001", "has embedded CMap WMode 1 but dictionary /WMode 0")]}),
    # A CIDSystemInfo array: its first dictionary is compared.
    (CMAP_BODY, {"CIDSystemInfo": [cid_info()]}, {"2b": []}),
    (CMAP_BODY, {"CIDSystemInfo": [cid_info(b"Other"), cid_info()]},
     {"2b": [("TYPE0-CID-SYSTEM-INFO-001", SYSTEM_INFO_2)]}),
    # An embedded Identity CMap is Identity.
    (b"/WMode 1 def", {"CMapName": "/Identity-H"}, {"2b": []}),
])
def test_embedded_cmaps(body, entries, expected):
    for profile, findings in expected.items():
        assert type0_report(
            profile, lambda builder: embedded_cmap(builder, body, **entries)) == findings, profile


def test_a_cid_past_65535_anywhere_fails_the_document_wide_rule():
    # The CMap stream is used by no font; the document-wide scan still finds it.
    builder = document(content=b"")
    cmap = embedded_cmap(builder, b"1 begincidrange <0000> <0002> 65534 endcidrange")
    assert font_report(builder.build(), "2b") == [
        ("CMAP-MAX-CID-001",
         f"embedded CMap stream {cmap.number} 0 contains a CID greater than 65,535", cmap.number)]


@pytest.mark.parametrize("font_used", [False, True])
def test_graphics_state_nesting_is_carried_with_or_without_fonts(font_used):
    # 30 levels: two findings, joined without an object id.
    content = b"q " * 30 + (b"BT /F1 12 Tf (A) Tj ET" if font_used else b"")
    builder = document("2b", content)
    with_font(builder, truetype_font(builder, truetype_program()))
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    assert [(f.rule_id, f.message, f.object_id) for f in report.failures
            if f.rule_id == "PDFA2B-GRAPHICS-STATE-NESTING-001"] == [
        ("PDFA2B-GRAPHICS-STATE-NESTING-001", "page 1 reaches graphics-state nesting depth 29",
         None)]


CIDTOGID = "has a used Type 2 CIDFont descendant without a valid /CIDToGIDMap"


@pytest.mark.parametrize("content, entries, expected", [
    (b"BT /F1 12 Tf <0001> Tj ET", {}, {"1b": [("CIDTOGIDMAP-001", CIDTOGID)],
                                         "2b": [("CIDTOGIDMAP-001", CIDTOGID)]}),
    (b"BT /F1 12 Tf <0001> Tj ET", {"CIDToGIDMap": "/Identity"}, {"1b": [], "2b": []}),
    (b"BT /F1 12 Tf <0001> Tj ET", {"CIDToGIDMap": "/Other"},
     {"1b": [("CIDTOGIDMAP-001", CIDTOGID)]}),
    # Only invisible use: PDF/A-2 still objects, PDF/A-1 does not.
    (b"BT /F1 12 Tf 3 Tr <0001> Tj ET", {}, {"1b": [], "2b": [("CIDTOGIDMAP-001", CIDTOGID)]}),
])
def test_cid_to_gid_maps(content, entries, expected):
    for profile, findings in expected.items():
        builder = document(profile, content)
        ref = with_font(builder, type0_font(builder, "/Identity-H", subtype="/CIDFontType2",
                                            program=truetype_program(), **entries))
        assert font_report(builder.build(), profile) == [
            (rule, f"font object {ref.number} 0 {detail}", ref.number)
            for rule, detail in findings], profile


def test_a_cid_subset_needs_a_cid_set_under_pdfa1():
    detail = "has a CIDFont subset without a descriptor /CIDSet stream"
    builder = document("1b")
    ref = with_font(builder, type0_font(builder, "/Identity-H", base="/ABCDEF+Test"))
    findings = font_report(builder.build(), "1b")
    assert ("CID-SUBSET-CIDSET-001", f"font object {ref.number} 0 {detail}", ref.number) in findings
    assert "CID-SUBSET-CIDSET-001" not in font_rules(builder.build(), "2b")


def test_descendants_are_described_by_their_object():
    # A CIDFont without /Type or program: reported in its own name.
    builder = document(content=b"BT /F1 12 Tf <0001> Tj ET")
    font = type0_font(builder, "/Identity-H")
    descendant = font["DescendantFonts"][0]
    del builder.objects[descendant.number]["Type"]
    with_font(builder, font)
    described = f"descendant font object {descendant.number} 0"
    assert font_report(builder.build(), "1b") == [
        ("FONT-EMBEDDING-001", f"font program is not embedded for {described}", descendant.number),
        ("FONT-TYPE-001", f"{described} has a missing or invalid /Type instead of /Font",
         descendant.number)]


def test_a_long_descendant_chain_on_a_small_stack():
    # 10^5 Type 0 fonts, each the next one's descendant, and the last one's descendant the
    # first: recorded in a loop, each once.
    builder = document(content=b"BT /F1 12 Tf <0001> Tj ET")
    count = 100_000
    first = max(builder.objects) + 1
    for index in range(count):                   # numbered directly: add() scans for a number
        builder.objects[first + index] = {
            "Type": "/Font", "Subtype": "/Type0", "BaseFont": "/T", "Encoding": "/Identity-H",
            "DescendantFonts": [Ref(first + (index + 1) % count)]}
    page = builder.objects[builder.objects[builder.pages_ref.number]["Kids"][0].number]
    page["Resources"]["Font"]["F1"] = Ref(first)
    data = builder.build()
    assert on_small_stack(lambda: font_rules(data, "1b")) == []


# Budgets --------------------------------------------------------------------------------------

TOTAL = ("decoded content and retained font streams exceed the total decoded-size limit of {} "
         "bytes (raise it with max_total_decoded_content_size)")


@pytest.mark.parametrize("distinct, error", [(False, False), (True, True)])
def test_font_programs_count_towards_the_total(distinct, error):
    builder = document(content=b"BT /F1 12 Tf (A) Tj /F2 12 Tf (A) Tj ET")
    program = truetype_program()
    shared = builder.add_stream(program)
    for name in ("F1", "F2"):
        font = truetype_font(builder)
        builder.objects[font["FontDescriptor"].number]["FontFile2"] = (
            builder.add_stream(program) if distinct else shared)
        with_font(builder, font, name)
    content = len(b"BT /F1 12 Tf (A) Tj /F2 12 Tf (A) Tj ET")
    limit = content + len(program) + 10
    limits = velt.SafetyLimits(max_total_decoded_content_size=limit)
    if error:
        with pytest.raises(velt.SafetyLimitError, match=f"^{re.escape(TOTAL.format(limit))}$"):
            velt.validate_pdf_bytes(builder.build(), profile="1b", limits=limits)
    else:
        assert font_rules(builder.build(), "1b") == []
        velt.validate_pdf_bytes(builder.build(), profile="1b", limits=limits)


def test_a_program_the_content_pass_decoded_is_not_charged_again():
    # The program is also (senselessly) part of the page's content: decoded and charged once.
    text = b"BT /F1 12 Tf (A) Tj ET"
    builder = document(content=text)
    program = truetype_program()
    shared = builder.add_stream(program)
    page = builder.objects[builder.objects[builder.pages_ref.number]["Kids"][0].number]
    page["Contents"] = [page["Contents"], shared]
    font = truetype_font(builder)
    builder.objects[font["FontDescriptor"].number]["FontFile2"] = shared
    with_font(builder, font)
    limits = velt.SafetyLimits(max_total_decoded_content_size=len(text) + len(program))
    report = velt.validate_pdf_bytes(builder.build(), profile="1b", limits=limits)
    assert "PDFA1B-FONT-EMBEDDING-001" not in [f.rule_id for f in report.failures]


def test_a_program_bomb_stops_at_the_decoded_size_limit():
    builder = document()
    font = truetype_font(builder)
    builder.objects[font["FontDescriptor"].number]["FontFile2"] = builder.add_stream(
        b"\0" * 1_000_000, compress=True)
    with_font(builder, font)
    limits = velt.SafetyLimits(max_decoded_stream_size=100_000)
    with pytest.raises(velt.SafetyLimitError,
                       match="^embedded font program exceeds the decoded-size limit of 100000 "
                             "bytes \\(raise it with max_decoded_stream_size\\)$"):
        velt.validate_pdf_bytes(builder.build(), profile="1b", limits=limits)


def test_a_descriptor_reference_cycle_ends_with_the_depth_error():
    builder = document()
    font = truetype_font(builder)
    cycle = Ref(max(builder.objects) + 1)
    builder.add(cycle)                           # an object that is a reference to itself
    font["FontDescriptor"] = cycle
    with_font(builder, font)
    with pytest.raises(velt.SafetyLimitError, match="^reference chain exceeds"):
        velt.validate_pdf_bytes(builder.build(), profile="1b")
