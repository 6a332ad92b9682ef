#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_cmap into fuzz/seeds/cmap/ (run from anywhere).

Small embedded encoding CMaps (code spaces of several lengths, cidchar and cidrange sections,
notdef sections, usecmap of a predefined and of an Identity base, WMode and CIDSystemInfo) and
ToUnicode CMaps (bfchar, bfrange with ligature destinations, surrogate pairs, compact entries).
Each seed ends with 16 probe bytes that the target decodes. data/cmap/ serves as a further corpus
folder for the predefined texts.
"""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "seeds" / "cmap"

HEADER = """/CIDInit /ProcSet findresource begin
12 dict begin
begincmap
/CIDSystemInfo 3 dict dup begin
  /Registry (Adobe) def
  /Ordering (Japan1) def
  /Supplement 4 def
end def
/CMapName /Seed-H def
/CMapType 1 def
/WMode 0 def
"""
FOOTER = """endcmap
CMapName currentdict /CMap defineresource pop
end
end
"""

SEEDS = {
    "two_byte_ranges": """1 begincodespacerange
<0000> <FFFF>
endcodespacerange
2 begincidrange
<0000> <00FF> 0
<0100> <01FF> 256
endcidrange
""",
    "mixed_lengths": """3 begincodespacerange
<00> <80>
<8140> <9FFC>
<A0> <DF>
endcodespacerange
2 begincidchar
<41> 34
<8140> 633
endcidchar
1 begincidrange
<8141> <81FF> 634
endcidrange
1 beginnotdefrange
<00> <1F> 1
endnotdefrange
1 beginnotdefchar
<A0> 2
endnotdefchar
""",
    "predefined_base": """/UniJIS-UCS2-H usecmap
1 begincidchar
<0041> 9999
endcidchar
""",
    "identity_base": "/Identity-H usecmap\n",
    "vertical": "/WMode 1 def\n/UniJIS-UCS2-V usecmap\n",
    "oversized_cid": """1 begincodespacerange
<00000000> <FFFFFFFF>
endcodespacerange
1 begincidrange
<00000000> <0000FFFF> 4294967295
endcidrange
""",
    "tounicode": """1 begincodespacerange
<0000> <FFFF>
endcodespacerange
2 beginbfchar
<0003> <0020>
<0004><D83DDE00>
endbfchar
3 beginbfrange
<0010> <0012> <0041>
<0020> <0021> <004600460049>
<0030> <0035> <E000>
endbfrange
""",
    "tounicode_carry": """1 beginbfrange
<00> <20> <00FF>
endbfrange
1 beginbfchar
<01> <FEFF>
endbfchar
""",
}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    probe = bytes(range(0x00, 0x10))
    for name, body in SEEDS.items():
        (OUT / name).write_bytes((HEADER + body + FOOTER).encode("ascii") + probe)


if __name__ == "__main__":
    main()
