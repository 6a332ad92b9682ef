#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_load into fuzz/seeds/load/ (run from anywhere; needs qpdf).

A hand-written base file covers the object syntax (escapes, hex strings, #xx names, reals,
nesting, an inline image in the content); qpdf turns it into the structural variants: object and
cross-reference streams, Flate streams, linearization, and each encryption revision.
"""
import pathlib
import subprocess
import tempfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "seeds" / "load"

CONTENT = (b"q 1 0 0 1 72 720 cm BT /F1 12 Tf 0 0 Td (Hello \\(world\\) \\101) Tj "
           b"[(A) -120 <4142> 3.5] TJ ET Q\n"
           b"BI /W 2 /H 2 /BPC 8 /CS /G ID \x00\xff\x7f\x10 EI\n"
           b"0.5 0 0 RG 10 10 m 100.25 100 l S\n")


def build(objects, trailer_extra=b""):
    """A PDF with a classic xref table; `objects` maps number -> body bytes."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objects[number] + b"\nendobj\n"
    size = max(objects) + 1
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f\r\n" % size
    for number in range(1, size):
        if number in offsets:
            out += b"%010d 00000 n\r\n" % offsets[number]
        else:
            out += b"0000000000 65535 f\r\n"
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 6 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (
        size, trailer_extra, xref)
    return bytes(out)


def stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream"


def base_objects():
    return {
        1: b"<< /Type /Catalog /Pages 2 0 R /Lang (en) >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.0 792] /Contents 4 0 R "
            b"/Resources << /Font << /F1 5 0 R >> /ProcSet [/PDF /Text] >> >>"),
        4: stream(CONTENT),
        5: (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
            b"<< /Type /Encoding /Differences [32 /space /A#42 /uni20AC] >> >>"),
        6: (b"<< /Title (Seed \\(one\\)\\r\\n\\\\ \\377) /Author <FEFF00410042> "
            b"/Keywords [[[1 -2 +3 .5 -.25 4.]] null true false] /Name#20Key /x#2Fy >>"),
    }


def hybrid():
    """A table for readers of tables, and an /XRefStm stream for the object in an object stream."""
    objs = base_objects()
    del objs[6]
    out = bytearray(b"%PDF-1.5\n")
    offsets = {}
    for number in sorted(objs):
        offsets[number] = len(out)
        out += b"%d 0 obj\n" % number + objs[number] + b"\nendobj\n"
    # Object 6 (the Info dictionary) lives in object stream 7.
    body = b"<< /Title (hybrid) /Producer <48 79 62> >>"
    head = b"6 0 "
    objstm = head + body
    offsets[7] = len(out)
    out += b"7 0 obj\n" + stream(objstm, b" /Type /ObjStm /N 1 /First %d" % len(head)) + b"\nendobj\n"
    rows = b""
    for number in range(0, 9):
        if number == 6:
            rows += bytes([2]) + (7).to_bytes(4, "big") + bytes([0])
        elif number in offsets:
            rows += bytes([1]) + offsets[number].to_bytes(4, "big") + bytes([0])
        elif number == 8:
            rows += bytes([1]) + len(out).to_bytes(4, "big") + bytes([0])
        else:
            rows += bytes([0, 0, 0, 0, 0, 255])
    xrefstm = len(out)
    out += b"8 0 obj\n" + stream(rows, b" /Type /XRef /W [1 4 1] /Size 9") + b"\nendobj\n"
    table = len(out)
    out += b"xref\n0 9\n0000000000 65535 f\r\n"
    for number in range(1, 9):
        if number in offsets and number != 6:
            out += b"%010d 00000 n\r\n" % offsets[number]
        else:
            out += b"0000000000 00000 f\r\n"
    out += (b"trailer\n<< /Size 9 /Root 1 0 R /Info 6 0 R /XRefStm %d >>\nstartxref\n%d\n"
            b"%%%%EOF\n" % (xrefstm, table))
    return bytes(out)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    base = build(base_objects())
    (OUT / "base_table.pdf").write_bytes(base)

    flate = base_objects()
    flate[4] = stream(zlib.compress(CONTENT), b" /Filter /FlateDecode")
    (OUT / "flate_content.pdf").write_bytes(build(flate))

    # A chain of two revisions whose /Prev points back at the newer one (a cycle).
    rev = base_objects()
    first = build(rev)
    xref1 = int(first.rsplit(b"startxref\n", 1)[1].split(b"\n")[0])
    update_obj = len(first)
    update = b"6 0 obj\n<< /Title (updated) >>\nendobj\n"
    xref2 = update_obj + len(update)
    update += b"xref\n6 1\n%010d 00000 n\r\n" % update_obj
    update += b"trailer\n<< /Size 7 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        xref2, xref2)
    (OUT / "prev_cycle.pdf").write_bytes(first + update)
    del xref1

    # Junk before the header, offsets counted from the header.
    (OUT / "junk_prefix.pdf").write_bytes(b"From: mail header\r\n\r\n" + base)

    # Offsets that point a few bytes off, and a stream /Length that is wrong.
    broken = bytearray(base)
    at = broken.index(b"\nxref\n") + 1
    entry = broken.index(b" 00000 n", at) - 10
    broken[entry:entry + 10] = b"%010d" % (int(broken[entry:entry + 10]) + 3)
    broken = bytes(broken).replace(b"/Length %d" % len(CONTENT), b"/Length 7")
    (OUT / "broken_offsets.pdf").write_bytes(broken)

    (OUT / "hybrid.pdf").write_bytes(hybrid())

    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "in.pdf"
        src.write_bytes(base)
        variants = {
            "object_streams.pdf": ["--object-streams=generate", "--compress-streams=y"],
            "linearized.pdf": ["--linearize"],
            "rc4_40_r2.pdf": ["--allow-weak-crypto", "--encrypt", "", "", "40", "--"],
            "rc4_128_r3.pdf": ["--allow-weak-crypto", "--encrypt", "", "", "128",
                               "--use-aes=n", "--"],
            "aes_128_r4.pdf": ["--encrypt", "", "", "128", "--use-aes=y", "--"],
            "aes_256_r6.pdf": ["--encrypt", "", "", "256", "--"],
            "aes_256_r6_objstm.pdf": ["--object-streams=generate", "--encrypt", "", "", "256",
                                      "--"],
        }
        for name, args in variants.items():
            subprocess.run(["qpdf", *args, str(src), str(OUT / name)], check=True)


if __name__ == "__main__":
    main()
