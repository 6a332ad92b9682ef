"""Stream rules (line ends and lengths, external data, filters), signatures, hexadecimal strings
and the cross-reference and object syntax rules, on files whose exact bytes show each fault."""

import pytest

import velt
from pdfbuilder import PdfString, Raw, Ref, incremental_update, pdfa_builder

OWN_RULES = {
    "STREAM-EXTERNAL-DATA-001", "STREAM-LZW-001", "STREAM-FILTER-001",
    "SIGNATURE-BYTERANGE-001", "SIGNATURE-CERTIFICATE-001", "SIGNATURE-SIGNER-COUNT-001",
    "INLINE-IMAGE-FILTER-001", "XREF-STREAM-001", "HEX-STRING-LENGTH-001",
    "HEX-STRING-CHARACTERS-001", "XREF-SUBSECTION-SPACING-001", "XREF-EOL-001",
    "INDIRECT-OBJECT-SYNTAX-001", "STREAM-LENGTH-001", "STREAM-EOL-001",
}


def own_report(data: bytes, profile: str):
    """This area's failures as (rule id, message, object id), and the report's failed checks."""
    report = velt.validate_pdf_bytes(data, profile=profile)
    out = []
    for f in report.failures:
        if f.rule_id.split("-", 1)[1] in OWN_RULES:
            oid = f.object_id
            out.append((f.rule_id, f.message,
                        None if oid is None else (oid.object_number, oid.generation)))
    return out, report.checks.failed


def own_ids(data: bytes, profile: str) -> list:
    return [rule_id for rule_id, _, _ in own_report(data, profile)[0]]


LENGTH_MESSAGE = "a stream /Length does not match its raw content length"
EOL_MESSAGE = "a stream has invalid EOL markers around stream data"


def test_base_document_passes():
    for profile in ["1b", "2b"]:
        assert own_ids(pdfa_builder().build(), profile) == []


@pytest.mark.parametrize("keyword_eol, data_eol, length, written, failing", [
    # stream CR LF, 10 bytes, LF, endstream.
    (b"\r\n", b"\n", 10, b"stream\r\n0123456789\nendstream", []),
    (b"\r\n", b"\n", 11, b"stream\r\n0123456789\nendstream", ["LENGTH"]),
    (b"\r", b"\n", 10, b"stream\r0123456789\nendstream", ["EOL"]),
    (b"\n", b"\r\n", 10, b"stream\n0123456789\r\nendstream", []),
    # The data runs straight into endstream.
    (b"\n", b"", 10, b"stream\n0123456789endstream", ["EOL", "LENGTH"]),
    # Data ending in NUL CR counted into /Length, LF before endstream: tolerated.
    (b"\n", b"\x00\r\n", 12, b"stream\n0123456789\x00\r\nendstream", []),
])
def test_stream_measurement(keyword_eol, data_eol, length, written, failing):
    for profile in ["1b", "2b"]:
        builder = pdfa_builder(1 if profile == "1b" else 2)
        stream = builder.add_stream(b"0123456789", length=length, keyword_eol=keyword_eol,
                                    data_eol=data_eol)
        data = builder.build()
        assert written in data
        failures, _ = own_report(data, profile)
        prefix = "PDFA1B" if profile == "1b" else "PDFA2B"
        expected = []
        if "EOL" in failing:
            expected.append((f"{prefix}-STREAM-EOL-001", EOL_MESSAGE, (stream.number, 0)))
        if "LENGTH" in failing:
            expected.append((f"{prefix}-STREAM-LENGTH-001", LENGTH_MESSAGE, (stream.number, 0)))
        assert failures == expected, profile


@pytest.mark.parametrize("length, fails", [(2, True), (3, False), (4, False), (5, True)])
def test_carriage_return_before_crlf_endstream_may_be_data(length, fails):
    # The CR may be the data's own last byte (Flate data, a font program's or an XMP packet's
    # line end): a Length stopping before the CR or before the LF matches.
    builder = pdfa_builder()
    stream = builder.add_stream(b"q Q", length=length, data_eol=b"\r\n")
    data = builder.build()
    assert b"/Length %d >>\nstream\nq Q\r\nendstream" % length in data
    expected = [("PDFA1B-STREAM-LENGTH-001", LENGTH_MESSAGE, (stream.number, 0))]
    assert own_report(data, "1b")[0] == (expected if fails else [])


def test_indirect_length():
    for value, fails in [(10, False), (9, True)]:
        builder = pdfa_builder()
        length = builder.add(value)
        stream = builder.add_stream(b"0123456789", length=length)
        data = builder.build()
        assert b"/Length %d 0 R >>\nstream\n0123456789\nendstream" % length.number in data
        expected = [("PDFA1B-STREAM-LENGTH-001", LENGTH_MESSAGE, (stream.number, 0))]
        assert own_report(data, "1b")[0] == (expected if fails else [])


def test_two_bad_streams_give_one_failure_at_the_first():
    builder = pdfa_builder()
    first = builder.add_stream(b"abc", length=4)
    builder.add_stream(b"def", length=2)
    failures, checks = own_report(builder.build(), "1b")
    assert failures == [("PDFA1B-STREAM-LENGTH-001", LENGTH_MESSAGE, (first.number, 0))]
    assert checks >= 2


def test_lzw_under_pdfa1_and_pdfa2():
    builder = pdfa_builder()
    stream = builder.add_stream(b"\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", {"Filter": "/LZWDecode"})
    data = builder.build()
    assert own_report(data, "1b")[0] == [
        ("PDFA1B-STREAM-LZW-001", "a parsed stream declares the forbidden LZWDecode filter",
         (stream.number, 0))]
    assert own_report(data, "2b")[0] == [
        ("PDFA2B-STREAM-FILTER-001",
         "a parsed stream declares a filter that PDF/A-2 and PDF/A-3 do not permit, including "
         "LZWDecode", (stream.number, 0))]


@pytest.mark.parametrize("dictionary, fails", [
    ({"Filter": ["/ASCIIHexDecode", "/Crypt"],
      "DecodeParms": [None, {"Type": "/CryptFilterDecodeParms", "Name": "/Identity"}]}, False),
    ({"Filter": "/Crypt", "DecodeParms": {"Name": "/StdCF"}}, True),
    ({"Filter": "/Crypt"}, True),
    ({"Filter": ["/FlateDecode", "/DCTDecode"]}, False),
    ({"Filter": "/AHx"}, True),  # abbreviations belong to inline images only
])
def test_pdfa2_filter_set(dictionary, fails):
    builder = pdfa_builder(2)
    builder.add_stream(b"00", dictionary)
    assert own_ids(builder.build(), "2b") == (["PDFA2B-STREAM-FILTER-001"] if fails else [])


def test_external_stream_data():
    builder = pdfa_builder()
    first = builder.add_stream(b"", {"F": PdfString(b"data.bin"), "FFilter": "/FlateDecode",
                                     "FDecodeParms": None})
    data = builder.build()
    assert own_report(data, "1b")[0] == [
        ("PDFA1B-STREAM-EXTERNAL-DATA-001",
         f"stream object {first.number} 0 contains F, FFilter", (first.number, 0))]

    second = builder.add_stream(b"", {"FDecodeParms": {}})
    failures, checks = own_report(builder.build(), "2b")
    assert failures == [
        ("PDFA2B-STREAM-EXTERNAL-DATA-001",
         f"stream object {first.number} 0 contains F, FFilter; "
         f"stream object {second.number} 0 contains FDecodeParms", None)]
    assert checks >= 2


# -- signatures -------------------------------------------------------------------------------

def der(tag: int, content: bytes) -> bytes:
    n = len(content)
    if n < 0x80:
        return bytes([tag, n]) + content
    return bytes([tag, 0x82, n >> 8, n & 0xFF]) + content


SIGNED_DATA_OID = bytes.fromhex("06092A864886F70D010702")


def pkcs7(signers: int, certificates: bool = True) -> bytes:
    fields = der(0x02, b"\x01") + der(0x31, der(0x30, der(0x06, b"\x60\x86\x48\x01\x65\x03")))
    fields += der(0x30, der(0x06, bytes.fromhex("2A864886F70D010701")))
    if certificates:
        fields += der(0xA0, der(0x30, b"\x55" * 150))
    fields += der(0x31, der(0x30, der(0x02, b"\x01")) * signers)
    return der(0x30, SIGNED_DATA_OID + der(0xA0, der(0x30, fields)))


def signed_pdf(contents: bytes, short_by: int = 0) -> tuple[bytes, Ref]:
    """A PDF/A-2b file with a signature whose ByteRange leaves out exactly the Contents string,
    its last range `short_by` bytes short of the end of the file."""
    builder = pdfa_builder(2)
    placeholder = b"[0 0000000000 0000000000 0000000000]"
    signature = builder.add({"Type": "/Sig", "Filter": "/Adobe.PPKLite",
                             "ByteRange": Raw(placeholder),
                             "Contents": PdfString(contents + bytes(64), hexadecimal=True)})
    data = builder.build()
    start = data.index(b"/Contents <") + len(b"/Contents ")
    end = data.index(b">", start) + 1
    ranges = (0, start, end, len(data) - end - short_by)
    filled = b"[0 %010d %010d %010d]" % ranges[1:]
    return data.replace(placeholder, filled), signature


@pytest.mark.parametrize("contents, ids", [
    (pkcs7(1), []),
    (pkcs7(0), ["PDFA2B-SIGNATURE-SIGNER-COUNT-001"]),
    (pkcs7(2), ["PDFA2B-SIGNATURE-SIGNER-COUNT-001"]),
    (pkcs7(1, certificates=False), ["PDFA2B-SIGNATURE-CERTIFICATE-001"]),
    (b"\x30\x84\xff\xff\xff\xff", []),   # not a valid signature: nothing to say about it
    (b"\x30\x82\x7f\xff" + pkcs7(2)[4:], []),  # runs past the end of the string
])
def test_signature_contents(contents, ids):
    data, _ = signed_pdf(contents)
    assert own_ids(data, "2b") == ids
    assert own_ids(data, "1b") == []


def test_signature_byte_range_coverage():
    assert own_ids(signed_pdf(pkcs7(1))[0], "2b") == []
    data, signature = signed_pdf(pkcs7(1), short_by=1)
    assert own_report(data, "2b")[0] == [
        ("PDFA2B-SIGNATURE-BYTERANGE-001",
         "a signature /ByteRange does not cover the complete PDF except for its signature "
         "contents", (signature.number, 0))]
    assert own_ids(data, "1b") == []


def updated(data: bytes) -> bytes:
    """`data` with an incremental update appended: a new Info dictionary."""
    return incremental_update(data, {20: {"Producer": b"updater"}},
                              {"Root": Ref(2), "Info": Ref(20), "Size": 20})


BYTERANGE_MESSAGE = ("a signature /ByteRange does not cover the complete PDF except for its "
                     "signature contents")


@pytest.mark.parametrize("short_by, updated_after, fails", [
    (0, False, False),
    (1, False, True),   # the newest revision is covered to the end of the file
    (0, True, False),   # later revisions follow the signed one
    (1, True, False),   # ... its own end-of-line after %%EOF may be left out
    (8, True, True),    # stops inside its own revision
    (8, False, True),
])
def test_signature_followed_by_an_incremental_update(short_by, updated_after, fails):
    # A signature covers the revision it was written in; later incremental updates (another
    # signature, a document security store, new metadata) are allowed after it.
    data, signature = signed_pdf(pkcs7(1), short_by=short_by)
    if updated_after:
        data = updated(data)
        assert data.count(b"%%EOF") == 2
    expected = [("PDFA2B-SIGNATURE-BYTERANGE-001", BYTERANGE_MESSAGE, (signature.number, 0))]
    assert own_report(data, "2b")[0] == (expected if fails else [])


def test_signature_range_past_the_end_of_the_file_fails_after_an_update():
    data, _ = signed_pdf(pkcs7(1))
    update = updated(data)
    start = data.index(b"/ByteRange [0 ") + len(b"/ByteRange [0 ")
    numbers = data[start:data.index(b"]", start)].split()
    too_long = b"%010d" % (len(update) - int(numbers[1]) + 1)
    broken = update.replace(b" ".join(numbers), b" ".join(numbers[:2] + [too_long]), 1)
    assert len(broken) == len(update) and broken != update
    assert own_ids(broken, "2b") == ["PDFA2B-SIGNATURE-BYTERANGE-001"]


# -- dead objects ------------------------------------------------------------------------------

@pytest.mark.parametrize("value, rule", [
    (Raw(b"<< /Length 0 >>\nstream\nq\nQ\nendstream"), "PDFA1B-STREAM-LENGTH-001"),
    (Raw(b"<AF9>"), "PDFA1B-HEX-STRING-LENGTH-001"),
])
def test_dead_objects_are_not_checked(value, rule):
    # An object number that the cross-reference data marks free, or that no section lists, is
    # not part of the document: no viewer reads its bytes.
    for marking in ["free", "unlisted", "in use"]:
        builder = pdfa_builder()
        dead = builder.add(value)
        if marking == "free":
            builder.free.add(dead.number)
        elif marking == "unlisted":
            builder.unlisted.add(dead.number)
        data = builder.build()
        ids = own_ids(data, "1b")
        assert (rule in ids) == (marking == "in use"), marking


def test_object_free_in_the_newest_revision_but_used_before_is_checked():
    builder = pdfa_builder()
    dead = builder.add(Raw(b"<AF9>"))
    data = builder.build()
    # The update frees the object: it was in use in the first revision, so it is still checked.
    start = data.rindex(b"startxref")
    previous = int(data[start:].split()[1])
    update = data + (b"xref\n%d 1\n0000000000 00001 f \ntrailer\n<< /Size %d /Root 2 0 R "
                     b"/Prev %d >>\nstartxref\n%d\n%%%%EOF\n"
                     % (dead.number, dead.number + 1, previous, len(data)))
    assert "PDFA1B-HEX-STRING-LENGTH-001" in own_ids(update, "1b")


# -- hexadecimal strings, cross-reference and object syntax ------------------------------------

@pytest.mark.parametrize("written, ids", [
    (b"<0A1B>", []),
    (b"<0A 1B 2>", ["HEX-STRING-LENGTH-001"]),
    (b"<0G1B>", ["HEX-STRING-CHARACTERS-001"]),
])
def test_hexadecimal_strings(written, ids):
    builder = pdfa_builder()
    builder.add({"Key": Raw(written)})
    data = builder.build()
    assert b"/Key " + written in data
    for profile, prefix in [("1b", "PDFA1B-"), ("3b", "PDFA3B-")]:
        assert own_ids(data, profile) == [prefix + i for i in ids]


@pytest.mark.parametrize("xref_eol, separator, ids_1b, ids_2b", [
    (b"\r\n", b" ", [], []),
    (b"\n", b"  ", ["PDFA1B-XREF-SUBSECTION-SPACING-001"], []),
    (b"\n\n", b" ", ["PDFA1B-XREF-EOL-001"], ["PDFA2B-XREF-EOL-001"]),
    (b" \n", b" ", ["PDFA1B-XREF-EOL-001"], ["PDFA2B-XREF-EOL-001"]),
])
def test_cross_reference_syntax(xref_eol, separator, ids_1b, ids_2b):
    builder = pdfa_builder()
    builder.xref_eol = xref_eol
    builder.subsection_separator = separator
    data = builder.build()
    assert b"xref" + xref_eol + b"0" + separator in data
    assert own_ids(data, "1b") == ids_1b
    assert own_ids(data, "2b") == ids_2b


def test_endobj_without_end_of_line_before_it():
    builder = pdfa_builder()
    number = builder.add({"Key": 1}).number
    data = builder.build()
    fragment = b"%d 0 obj\n<< /Key 1 >>\nendobj" % number
    data = data.replace(fragment, fragment.replace(b">>\nendobj", b">> endobj"))
    assert b"<< /Key 1 >> endobj\n" in data
    assert own_ids(data, "1b") == ["PDFA1B-INDIRECT-OBJECT-SYNTAX-001"]
    assert velt.is_pdf_compliant_bytes(data, profile="1b") is False


def test_cross_reference_stream():
    data, _ = pdfa_builder().build_with_object_stream([{"Key": 1}])
    xref_number = int(data[data.rindex(b"startxref"):].split()[1])
    xref_number = int(data[xref_number:].split(b" ", 1)[0])
    failures, _ = own_report(data, "1b")
    assert failures == [("PDFA1B-XREF-STREAM-001", "the document contains an xref stream",
                         (xref_number, 0))]
    assert own_ids(data, "2b") == []
