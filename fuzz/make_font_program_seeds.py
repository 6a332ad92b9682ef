#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_sfnt, fuzz_cff and fuzz_type1 into fuzz/seeds/sfnt/,
fuzz/seeds/cff/ and fuzz/seeds/type1/.

Small fonts built with fontTools (the test tool): a TrueType font, a subset without the optional
tables, an OpenType font with CFF outlines and its bare CFF table, a CID-keyed CFF, Type 1 headers
and a PFB wrapper; Type 1 programs with raw and hex eexec sections, "RD" and "-|" charstrings,
`hsbw` and `sbw` widths (one inside a subroutine) and a `dup ... put` encoding. Run with the project's venv: .venv/bin/python fuzz/make_font_program_seeds.py
"""
import io
import pathlib
import struct

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

HERE = pathlib.Path(__file__).resolve().parent
SFNT = HERE / "seeds" / "sfnt"
CFF = HERE / "seeds" / "cff"
TYPE1 = HERE / "seeds" / "type1"
GLYPHS = [".notdef", "A", "B"]


def truetype(cmap_tables=None):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(GLYPHS)
    fb.setupCharacterMap({0x41: "A", 0x42: "B"})
    glyphs = {}
    for name in GLYPHS:
        pen = TTGlyphPen(None)
        pen.moveTo((0, 0))
        pen.lineTo((500, 0))
        pen.lineTo((500, 700))
        pen.closePath()
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (600, 0) for name in GLYPHS})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    return fb.font


def opentype_cff():
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(GLYPHS)
    fb.setupCharacterMap({0x41: "A", 0x42: "B"})
    charstrings = {}
    for name in GLYPHS:
        pen = T2CharStringPen(600, None)
        pen.moveTo((0, 0))
        pen.lineTo((500, 0))
        pen.lineTo((500, 700))
        pen.closePath()
        charstrings[name] = pen.getCharString()
    fb.setupCFF("Seed-Regular", {"FullName": "Seed"}, charstrings, {})
    fb.setupHorizontalMetrics({name: (600, 0) for name in GLYPHS})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Seed", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    return fb.font


def sfnt(version, tables):
    """A bare sfnt of the given tables: no checksums, no padding, as small subsets come."""
    out = struct.pack(">IHHHH", version, len(tables), 0, 0, 0)
    offset = 12 + 16 * len(tables)
    data = b""
    for tag, table in tables.items():
        out += struct.pack(">4sIII", tag.encode("ascii"), 0, offset + len(data), len(table))
        data += table
    return out + data


def type1_encrypt(plain, key, lead):
    out = bytearray()
    r = key
    for p in bytes(lead) + plain:
        c = p ^ (r >> 8)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


def type1_program(hex_eexec=False, marker=b"RD", len_iv=4, subrs=False):
    # 0 500 hsbw endchar; 0 0 600 0 sbw endchar.
    hsbw = bytes([139, 248, 136, 13, 14])
    sbw = bytes([139, 139, 248, 236, 139, 12, 7, 14])
    private = b"dup /Private 8 dict dup begin\n"
    if len_iv != 4:
        private += b"/lenIV %d def\n" % len_iv
    if subrs:
        # Subr 0 is 0 500 hsbw return, and A becomes 0 callsubr endchar.
        subr = bytes([139, 248, 136, 13, 11])
        data = subr if len_iv < 0 else type1_encrypt(subr, 4330, len_iv)
        private += b"/Subrs 1 array\ndup 0 %d " % len(data) + marker + b" " + data + b" NP\nND\n"
        hsbw_a = bytes([139, 10, 14])
    else:
        hsbw_a = hsbw
    private += b"/CharStrings 3 dict dup begin\n"
    for name, plain in ((b".notdef", hsbw), (b"A", hsbw_a), (b"B", sbw)):
        data = plain if len_iv < 0 else type1_encrypt(plain, 4330, len_iv)
        private += b"/" + name + b" %d " % len(data) + marker + b" " + data + b" ND\n"
    private += b"end\nend\n"
    cipher = type1_encrypt(private, 55665, 4)
    if hex_eexec:
        cipher = b"\n".join(cipher[i:i + 32].hex().encode() for i in range(0, len(cipher), 32))
    clear = (b"%!PS-AdobeFont-1.0: Seed 001\n/FontName /Seed def\n/Encoding 256 array\n"
             b"0 1 255 {1 index exch /.notdef put} for\ndup 65 /A put\ndup 66 /B put\n"
             b"readonly def\ncurrentfile eexec\n")
    return clear, cipher


def save(font):
    out = io.BytesIO()
    font.save(out)
    return out.getvalue()


def main():
    SFNT.mkdir(parents=True, exist_ok=True)
    CFF.mkdir(parents=True, exist_ok=True)
    tt = truetype()
    (SFNT / "truetype.ttf").write_bytes(save(tt))
    reader = TTFont(io.BytesIO(save(tt))).reader
    (SFNT / "subset_without_optional_tables.ttf").write_bytes(
        sfnt(0x00010000, {tag: reader[tag] for tag in ("head", "maxp", "glyf", "loca")}))
    otf = opentype_cff()
    otf_bytes = save(otf)
    (SFNT / "opentype_cff.otf").write_bytes(otf_bytes)
    reloaded = TTFont(io.BytesIO(otf_bytes))
    cff = reloaded.reader["CFF "]
    (CFF / "type1c.cff").write_bytes(cff)
    (CFF / "header_only.cff").write_bytes(cff[:4])
    (SFNT / "type1_ascii.pfa").write_bytes(
        b"%!PS-AdobeFont-1.0: Seed 001.000\n/FontName /Seed def\ncurrentfile eexec\n"
        + b"0" * 64 + b"\ncleartomark\n")
    body = b"%!FontType1-1.0: Seed\ncurrentfile eexec\n"
    binary = b"\x12\x34\x56\x78" * 8
    pfb = (b"\x80\x01" + struct.pack("<I", len(body)) + body + b"\x80\x02"
           + struct.pack("<I", len(binary)) + binary + b"\x80\x03")
    (SFNT / "type1.pfb").write_bytes(pfb)

    TYPE1.mkdir(parents=True, exist_ok=True)
    clear, cipher = type1_program()
    (TYPE1 / "raw.pfa").write_bytes(clear + cipher)
    (TYPE1 / "hex.pfa").write_bytes(b"".join(type1_program(hex_eexec=True)))
    (TYPE1 / "bar_marker.pfa").write_bytes(b"".join(type1_program(marker=b"-|")))
    (TYPE1 / "len_iv_unencrypted.pfa").write_bytes(b"".join(type1_program(len_iv=-1)))
    (TYPE1 / "subroutine_width.pfa").write_bytes(b"".join(type1_program(subrs=True)))
    (TYPE1 / "wrapped.pfb").write_bytes(
        b"\x80\x01" + struct.pack("<I", len(clear)) + clear + b"\x80\x02"
        + struct.pack("<I", len(cipher)) + cipher + b"\x80\x03")


if __name__ == "__main__":
    main()
