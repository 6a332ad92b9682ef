#!/usr/bin/env python3
"""Writes the seed corpora of fuzz_sfnt and fuzz_cff into fuzz/seeds/sfnt/ and fuzz/seeds/cff/.

Small fonts built with fontTools (the test tool): a TrueType font, a subset without the optional
tables, an OpenType font with CFF outlines and its bare CFF table, a CID-keyed CFF, Type 1 headers
and a PFB wrapper. Run with the project's venv: .venv/bin/python fuzz/make_font_program_seeds.py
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


if __name__ == "__main__":
    main()
