"""Unicode mapping of rendered text: the fonts excused from a ToUnicode CMap, ToUnicode coverage,
reserved Unicode values, and Private Use Area text outside /ActualText."""

import pytest
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

import velt
from pdfbuilder import PdfString, Ref
from test_fonts import _box, _tables, cid_info, descriptor, document, embedded_cmap, sfnt, \
    truetype_font, type0_font, with_font

MISSING = "does not define a ToUnicode CMap for rendered text"
UNRESOLVED = "has an unresolved ToUnicode entry"
NOT_STREAM = "has a ToUnicode entry that is not a CMap stream"
MALFORMED = "has a malformed ToUnicode CMap"
UNMAPPED = "has rendered character codes missing from or invalid in its ToUnicode CMap"
RESERVED = "has a ToUnicode CMap value of U+0000, U+FEFF, or U+FFFE"
PUA = "maps rendered text to the Unicode Private Use Area without enclosing /ActualText"

UNICODE_RULES = ("UNICODE-MAPPING-001", "UNICODE-VALUE-001", "UNICODE-PUA-ACTUALTEXT-001")


def unicode_report(data: bytes, profile: str):
    """The Unicode failures as (rule id without its profile prefix, message); PDF/UA-1's "FONT-"
    is dropped too, so that one table serves every profile."""
    report = velt.validate_pdf_bytes(data, profile=profile)
    return [(f.rule_id.split("-", 1)[1].removeprefix("FONT-"), f.message) for f in report.failures
            if f.rule_id.endswith(UNICODE_RULES)]


def to_unicode(*pairs: tuple[str, str], codespace: bytes = b"<00> <FF>") -> bytes:
    """A ToUnicode CMap of bfchar entries given as hex texts (source, destination)."""
    entries = b"".join(f"<{source}> <{destination}>\n".encode() for source, destination in pairs)
    return (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            b"1 begincodespacerange " + codespace + b" endcodespacerange\n" +
            f"{len(pairs)} beginbfchar\n".encode() + entries +
            b"endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n")


def type1_font(builder, *, charset: bytes | None = None, **entries) -> dict:
    font = {"Type": "/Font", "Subtype": "/Type1", "BaseFont": "/Test", "FirstChar": 65,
            "LastChar": 67, "Widths": [500, 500, 500]}
    if charset is not None:
        descriptor_ref = descriptor(builder)
        builder.objects[descriptor_ref.number]["CharSet"] = PdfString(charset)
        font["FontDescriptor"] = descriptor_ref
    font.update(entries)
    return font


SYMBOL_PROGRAM = (b"%!PS-AdobeFont-1.0: Test 001\n/FontName /Test def\n/Encoding 256 array\n"
                  b"0 1 255 {1 index exch /.notdef put} for\ndup 65 /alpha put\n"
                  b"readonly def\ncurrentfile eexec\n" + b"\0" * 16)


def embedded_type1_font(builder, **entries) -> dict:
    """A Type 1 font whose program's own encoding names byte 65 "alpha"."""
    return type1_font(builder, FontDescriptor=descriptor(builder, FontFile=(SYMBOL_PROGRAM, {})),
                      **entries)


def type3_font(**entries) -> dict:
    font = {"Type": "/Font", "Subtype": "/Type3", "FirstChar": 65, "LastChar": 65, "Widths": [1],
            "FontBBox": [0, 0, 1, 1], "FontMatrix": [1, 0, 0, 1, 0, 0], "CharProcs": {}}
    font.update(entries)
    return font


def one_font(make, content: bytes = b"BT /F1 12 Tf (A) Tj ET", profile: str = "2u"):
    builder = document(profile, content)
    ref = with_font(builder, make(builder))
    return builder, ref


# Which fonts need a ToUnicode CMap ------------------------------------------------------------

# A name the Adobe Glyph List does not list (as subsetting tools write them): the font needs a
# ToUnicode CMap.
DIFFERENCES = {"BaseEncoding": "/WinAnsiEncoding", "Differences": [65, "/g65"]}


@pytest.mark.parametrize("make, content, needed", [
    (lambda b: truetype_font(b), b"(A)", False),
    (lambda b: truetype_font(b, Encoding=DIFFERENCES), b"(A)", True),
    # /Differences of Adobe Glyph List or Symbol names over a predefined encoding map by name.
    (lambda b: type1_font(b, Encoding={"BaseEncoding": "/WinAnsiEncoding",
                                       "Differences": [7, "/o", "/B"]}), b"<0708>", False),
    (lambda b: type1_font(b, Encoding={"BaseEncoding": "/WinAnsiEncoding",
                                       "Differences": [97, "/Deicoptic"]}), b"(a)", False),
    (lambda b: type1_font(b, Encoding={"BaseEncoding": "/WinAnsiEncoding",
                                       "Differences": [97, "/foo"]}), b"(a)", True),
    # A Type 3 font's /Differences are its encoding, under the same test.
    (lambda b: type3_font(Encoding={"Differences": [97, "/square"]}), b"(a)", True),
    (lambda b: type3_font(Encoding={"Differences": [97, "/alpha"]}), b"(a)", False),
    (lambda b: type3_font(Encoding="/StandardEncoding"), b"(a)", True),
    (lambda b: truetype_font(b, Encoding={"BaseEncoding": "/MacExpertEncoding"}), b"(A)", False),
    (lambda b: type1_font(b, Encoding="/MacRomanEncoding"), b"(A)", False),
    (lambda b: type1_font(b, Encoding="/StandardEncoding"), b"(A)", True),
    # /CharSet: every name a StandardEncoding name, or every name a Symbol glyph name.
    (lambda b: type1_font(b, charset=b"/A/B/quoteright"), b"(A)", False),
    (lambda b: type1_font(b, charset=b"/alpha/beta/suchthat"), b"(A)", False),
    (lambda b: type1_font(b, charset=b"/A/alpha"), b"(A)", True),
    (lambda b: type1_font(b, charset=b"/Aacute"), b"(A)", True),
    (lambda b: type1_font(b, charset=b""), b"(A)", True),
    # The names of the shown bytes: all Symbol names; bytes without a name are left out.
    (lambda b: type1_font(b, Encoding={"Differences": [65, "/alpha", "/beta"]}), b"(AB)", False),
    (lambda b: type1_font(b, Encoding={"Differences": [65, "/alpha"]}), b"(AC)", False),
    (lambda b: type1_font(b, Encoding={"Differences": [65, "/alpha"]}), b"(C)", True),
    (lambda b: type1_font(b, Encoding={"Differences": [65, "/alpha", "/B"]}), b"(AB)", True),
    (lambda b: truetype_font(b, Encoding={"Differences": [65, "/alpha"]}), b"(A)", True),
    # The program's own encoding names a byte the font's encoding leaves unnamed.
    (lambda b: embedded_type1_font(b), b"(A)", False),
    (lambda b: embedded_type1_font(b), b"(AB)", False),
    (lambda b: embedded_type1_font(b, Encoding={"Differences": [65, "/A"]}), b"(A)", True),
    (lambda b: type0_font(b, "/Identity-H"), b"<0041>", False),
    (lambda b: type0_font(b, "/Identity-H", info=cid_info(b"Adobe", b"Korea1")), b"<0041>", False),
    (lambda b: type0_font(b, "/Identity-H", info=cid_info(b"Adobe", b"Identity")), b"<0041>",
     True),
    (lambda b: type0_font(b, "/Identity-H", info=cid_info(b"Other", b"Japan1")), b"<0041>", True),
])
def test_fonts_excused_from_a_to_unicode_cmap(make, content, needed):
    builder, ref = one_font(make, b"BT /F1 12 Tf " + content + b" Tj ET")
    expected = [("UNICODE-MAPPING-001", f"font object {ref.number} 0 {MISSING}")]
    assert unicode_report(builder.build(), "2u") == (expected if needed else [])


def test_an_excused_font_is_skipped_even_with_a_broken_to_unicode():
    builder, _ = one_font(lambda b: truetype_font(b, ToUnicode=Ref(999)))
    assert unicode_report(builder.build(), "2u") == []


@pytest.mark.parametrize("profile", ["1a", "2u", "3a", "ua1"])
def test_invisible_text_needs_its_unicode_mapping(profile):
    # An OCR text layer (rendering mode 3) is text: only embedding excuses invisible text.
    builder, ref = one_font(
        lambda b: type0_font(b, "/Identity-H", info=cid_info(b"Adobe", b"Identity")),
        b"BT /F1 12 Tf 3 Tr <0041> Tj ET", profile)
    assert unicode_report(builder.build(), profile) == [
        ("UNICODE-MAPPING-001", f"font object {ref.number} 0 {MISSING}")]


# Coverage ---------------------------------------------------------------------------------------

ARRAY_CMAP = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
              b"1 begincodespacerange <00> <FF> endcodespacerange\n"
              b"%%comment\f1 beginbfrange <01> <02> %b endbfrange\n"
              b"1 beginbfchar <03> <0066 0069> endbfchar\nendcmap\n")


@pytest.mark.parametrize("entry, content, detail", [
    (lambda b: Ref(999), b"(A)", UNRESOLVED),
    (lambda b: {"Length": 0}, b"(A)", NOT_STREAM),
    (lambda b: b.add_stream(b"not a cmap at all"), b"(A)", MALFORMED),
    # A destination that is no valid UTF-16BE leaves the CMap malformed as a whole.
    (lambda b: b.add_stream(to_unicode(("41", "D800"))), b"(A)", MALFORMED),
    (lambda b: b.add_stream(to_unicode(("41", "0041"))), b"(A)", None),
    (lambda b: b.add_stream(to_unicode(("41", "0041"))), b"(AB)", UNMAPPED),
    (lambda b: b.add_stream(to_unicode(("41", "0041"), ("42", "D835DC00"))), b"(AB)", None),
    # A range onto an array of destinations, a hex string with white space inside, and a
    # comment ended by a form feed.
    (lambda b: b.add_stream(ARRAY_CMAP % b"[<0041><0042>]"), b"<010203>", None),
    (lambda b: b.add_stream(ARRAY_CMAP % b"[<0041>]"), b"<01>", MALFORMED),
    (lambda b: b.add_stream(ARRAY_CMAP % b"[<0041><0042><0043>]"), b"<01>", MALFORMED),
    (lambda b: None, b"(A)", MISSING),   # null is no entry
])
def test_to_unicode_coverage_of_a_simple_font(entry, content, detail):
    def make(builder):
        font = truetype_font(builder, Encoding=DIFFERENCES)
        font["ToUnicode"] = entry(builder)
        return font
    builder, ref = one_font(make, b"BT /F1 12 Tf " + content + b" Tj ET")
    expected = [] if detail is None else [
        ("UNICODE-MAPPING-001", f"font object {ref.number} 0 {detail}")]
    for profile in ("1a", "2u", "ua1"):
        assert unicode_report(builder.build(), profile) == expected, profile


ONE_BYTE_CMAP = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                 b"/CMapName /Custom def\n1 begincodespacerange <00> <7F> endcodespacerange\n"
                 b"1 begincidrange <00> <7F> 0 endcidrange\nendcmap\n")


@pytest.mark.parametrize("encoding, content, detail", [
    ("/Identity-H", b"<00410042>", None),
    ("/Identity-H", b"<00410043>", UNMAPPED),
    # Codes are cut by the encoding CMap: one byte each here, and 43 is not mapped.
    ("one byte", b"<4143>", UNMAPPED),
    # Bytes the encoding cannot cut, or no encoding at all: no coverage finding.
    ("one byte", b"<4180>", None),
    (None, b"<00430043>", None),
])
def test_to_unicode_coverage_of_a_type0_font(encoding, content, detail):
    def make(builder):
        cmap = (embedded_cmap(builder, ONE_BYTE_CMAP) if encoding == "one byte" else encoding)
        font = type0_font(builder, cmap, info=cid_info(b"Adobe", b"Identity"))
        if encoding is None:
            del font["Encoding"]
        codes = ("41", "42") if encoding == "one byte" else ("0041", "0042")
        font["ToUnicode"] = builder.add_stream(to_unicode(
            *[(code, "0041") for code in codes],
            codespace=b"<00> <FF>" if encoding == "one byte" else b"<0000> <FFFF>"))
        return font
    builder, ref = one_font(make, b"BT /F1 12 Tf " + content + b" Tj ET")
    expected = [] if detail is None else [
        ("UNICODE-MAPPING-001", f"font object {ref.number} 0 {detail}")]
    assert unicode_report(builder.build(), "2u") == expected


def test_fonts_sharing_one_to_unicode_stream_each_get_their_finding():
    builder = document("2u", b"BT /F1 12 Tf (AB) Tj /F2 12 Tf (A) Tj ET")
    shared = builder.add_stream(to_unicode(("41", "0041")))
    first = with_font(builder, truetype_font(builder, Encoding=DIFFERENCES, ToUnicode=shared))
    with_font(builder, truetype_font(builder, Encoding=DIFFERENCES, ToUnicode=shared), "F2")
    # Only the font showing an unmapped code is reported.
    assert unicode_report(builder.build(), "2u") == [
        ("UNICODE-MAPPING-001", f"font object {first.number} 0 {UNMAPPED}")]


# Reserved values -------------------------------------------------------------------------------

@pytest.mark.parametrize("encoding, value_findings", [
    # Not excused: recorded by the coverage pass and again by the PDF/UA-1 value pass.
    (DIFFERENCES, 2),
    # Excused from the ToUnicode requirement: only the PDF/UA-1 value pass sees the CMap.
    ("/WinAnsiEncoding", 1),
])
def test_reserved_values_in_a_to_unicode_cmap(encoding, value_findings):
    builder, ref = one_font(lambda b: truetype_font(
        b, Encoding=encoding, ToUnicode=b.add_stream(to_unicode(("41", "0041"), ("42", "0000")))))
    data = builder.build()
    message = f"font object {ref.number} 0 {RESERVED}"
    for profile in ("2a", "2u", "3a", "3u"):
        assert unicode_report(data, profile) == (
            [("UNICODE-VALUE-001", message)] if value_findings == 2 else []), profile
    assert unicode_report(data, "1a") == []
    report = velt.validate_pdf_bytes(data, profile="ua1")
    values = [f for f in report.failures if f.rule_id == "PDFUA1-FONT-UNICODE-VALUE-001"]
    assert [f.message for f in values] == [message]
    clean = one_font(lambda b: truetype_font(
        b, Encoding=encoding, ToUnicode=b.add_stream(to_unicode(("41", "0041"), ("42", "0042")))))
    others = velt.validate_pdf_bytes(clean[0].build(), profile="ua1")
    assert report.checks.failed - others.checks.failed == value_findings


# Private Use Area -------------------------------------------------------------------------------

def pua_document(content: bytes, *, element: dict | None = None):
    builder = document("2a", content)
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    ref = with_font(builder, truetype_font(
        builder, Encoding=DIFFERENCES,
        ToUnicode=builder.add_stream(to_unicode(("41", "E000"), ("42", "0042")))))
    if element is not None:
        builder.add({"Pg": page, **element})
    return builder, ref


SPAN = b"/Span <</MCID 3>> BDC BT /F1 12 Tf (A) Tj ET EMC"
ACTUAL = {"Type": "/StructElem", "S": "/Span", "ActualText": PdfString(b"x")}


@pytest.mark.parametrize("content, element, reported", [
    (b"BT /F1 12 Tf (B) Tj ET", None, False),
    (b"BT /F1 12 Tf (BA) Tj ET", None, True),
    (b"/Span <</ActualText (x)>> BDC BT /F1 12 Tf (A) Tj ET EMC", None, False),
    (SPAN, {**ACTUAL, "K": 3}, False),
    (SPAN, {**ACTUAL, "K": [1, [2, {"Type": "/MCR", "MCID": 3}]]}, False),
    (SPAN, {"ActualText": PdfString(b"x"), "K": [3]}, False),      # /Type may be absent
    (SPAN, {**ACTUAL, "K": 4}, True),
    (SPAN, {**ACTUAL, "Type": "/OBJR", "K": 3}, True),
    (SPAN, {"Type": "/StructElem", "S": "/Span", "K": 3}, True),    # no /ActualText
    (SPAN, {**ACTUAL, "ActualText": "/x", "K": 3}, True),           # not a string
    (b"/Span BMC BT /F1 12 Tf (A) Tj ET EMC", {**ACTUAL, "K": 3}, True),   # no MCID
])
def test_private_use_text_outside_actual_text(content, element, reported):
    builder, ref = pua_document(content, element=element)
    data = builder.build()
    expected = [("UNICODE-PUA-ACTUALTEXT-001", f"font object {ref.number} 0 {PUA}")]
    for profile in ("2a", "3a"):
        assert unicode_report(data, profile) == (expected if reported else []), profile
    for profile in ("1a", "2u", "ua1"):
        assert unicode_report(data, profile) == [], profile


def test_a_structure_element_on_another_page_does_not_cover_the_text():
    builder, ref = pua_document(SPAN)
    builder.add({**ACTUAL, "Pg": Ref(builder.pages_ref.number), "K": 3})
    assert unicode_report(builder.build(), "2a") == [
        ("UNICODE-PUA-ACTUALTEXT-001", f"font object {ref.number} 0 {PUA}")]


# The byte-to-character step of non-symbolic TrueType fonts ---------------------------------------

def cyrillic_program() -> bytes:
    """A TrueType program with a (3,1) `cmap` holding U+0041 and U+0410 only."""
    builder = FontBuilder(1000, isTTF=True)
    glyphs = [".notdef", "A", "afii10017"]
    builder.setupGlyphOrder(glyphs)
    builder.setupCharacterMap({0x41: "A", 0x410: "afii10017"})
    outlines = {}
    for glyph in glyphs:
        pen = TTGlyphPen(None)
        _box(pen)
        outlines[glyph] = pen.glyph()
    builder.setupGlyf(outlines)
    builder.setupHorizontalMetrics({glyph: (500, 0) for glyph in glyphs})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": "Test", "styleName": "Regular"})
    builder.setupOS2()
    builder.setupPost()
    return sfnt(_tables(builder.font))


@pytest.mark.parametrize("encoding, missing", [
    # The /Differences name selects U+0410; WinAnsi alone would ask for U+00C1 (Aacute).
    ({"BaseEncoding": "/WinAnsiEncoding", "Differences": [193, "/afii10017"]}, []),
    ({"BaseEncoding": "/WinAnsiEncoding", "Differences": [193, "/uni0410"]}, []),
    ("/WinAnsiEncoding", [193]),
    # A name the glyph list does not know falls back to the base table.
    ({"BaseEncoding": "/WinAnsiEncoding", "Differences": [193, "/nosuchglyph"]}, [193]),
])
def test_a_nonsymbolic_truetype_byte_follows_differences(encoding, missing):
    builder = document("2b", b"BT /F1 12 Tf (A\xc1) Tj ET")
    ref = with_font(builder, truetype_font(builder, cyrillic_program(), FirstChar=65,
                                           LastChar=193, Widths=[500] * 129, Encoding=encoding))
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    assert [f.message for f in report.failures if f.rule_id.endswith("GLYPH-PRESENCE-001")] == [
        f"font object {ref.number} 0 has no embedded TrueType glyph for rendered byte {byte}"
        for byte in missing]
