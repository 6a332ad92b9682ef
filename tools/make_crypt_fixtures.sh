#!/usr/bin/env bash
# Writes the encrypted fixtures of tests/native/pdf/crypt_test.cpp into tests/fixtures/pdf/crypt/.
# Needs python3 and qpdf (Debian). The plain file holds a known title, a known content stream and
# an XMP metadata stream; qpdf encrypts it with each revision of the standard security handler.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/fixtures/pdf/crypt"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$tmp/plain.pdf" <<'PY'
import sys
content = b"BT /F1 12 Tf 72 720 Td (Secret text) Tj ET"
xmp = b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
objs = {
    1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>",
    2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
    4: b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    5: b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(xmp) + xmp + b"\nendstream",
    6: b"<< /Title (Known title) /Subject <FEFF0041> >>",
}
out = bytearray(b"%PDF-1.7\n")
offsets = {}
for n in sorted(objs):
    offsets[n] = len(out)
    out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 7\n0000000000 65535 f\r\n"
for n in range(1, 7):
    out += b"%010d 00000 n\r\n" % offsets[n]
out += b"trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] >>\nstartxref\n%d\n%%%%EOF\n" % xref
open(sys.argv[1], "wb").write(out)
PY

enc() { # name user owner args...
  local name=$1 user=$2 owner=$3; shift 3
  qpdf --static-id --allow-weak-crypto "$tmp/plain.pdf" --encrypt "$user" "$owner" "$@" -- \
    "$out/$name.pdf"
}
enc rc4_40_r2 "" owner 40
enc rc4_128_r3 "" owner 128 --use-aes=n
enc rc4_128_r4 "" owner 128 --use-aes=n --force-V4
enc aes_128_r4 "" owner 128 --use-aes=y
enc aes_128_r4_cleartext_metadata "" owner 128 --use-aes=y --cleartext-metadata
enc aes_256_r5 "" owner 256 --force-R5
enc aes_256_r6 "" owner 256
enc aes_256_r6_user_password secret owner 256
enc rc4_128_r3_user_password secret owner 128 --use-aes=n
# Object streams inside an encrypted file: the object stream is decrypted as a stream, its
# objects are not decrypted again.
qpdf --static-id --object-streams=generate "$tmp/plain.pdf" --encrypt "" owner 256 -- \
  "$out/aes_256_r6_object_streams.pdf"
ls -l "$out"
