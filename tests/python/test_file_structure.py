"""Header, end-of-file, trailer identifier and catalog metadata rules, for PDF/A and PDF/UA, in
both the exhaustive report and the lazy verdict."""

import pytest

import velt
from pdfbuilder import PdfString, pdfa_builder, pdfa_xmp

# The rules of this area, without their profile prefix.
OWN_RULES = {
    "HEADER-001",
    "HEADER-BINARY-COMMENT-001",
    "POST-EOF-DATA-001",
    "TRAILER-ID-001",
    "LINEARIZED-TRAILER-ID-001",
    "CATALOG-001",
    "METADATA-STRUCTURE-001",
    "METADATA-FILTER-001",
    "ENCRYPTION-P-001",
}


def own_failures(data: bytes, profile: str) -> list:
    """(rule id, message, object id) of this area's failures in the report."""
    report = velt.validate_pdf_bytes(data, profile=profile)
    out = []
    for f in report.failures:
        if f.rule_id.split("-", 1)[1] in OWN_RULES:
            oid = f.object_id
            out.append((f.rule_id, f.message,
                        None if oid is None else (oid.object_number, oid.generation)))
    return out


def own_ids(data: bytes, profile: str) -> list:
    return [rule_id for rule_id, _, _ in own_failures(data, profile)]


def test_base_document_passes_every_rule_of_the_area():
    for part, conformance, profile in [(1, "B", "1b"), (2, "B", "2b"), (3, "U", "3u")]:
        assert own_ids(pdfa_builder(part, conformance).build(), profile) == [], profile
    builder = pdfa_builder()
    builder.add_metadata(pdfa_xmp(None, None, title="T", pdfua_part=1))
    assert own_ids(builder.build(), "ua1") == []


# %PDF-2.0 has the digit form PDF/A-1 asks for, but is not a 1.0-1.7 header.
@pytest.mark.parametrize("version, prefix, ids_1b, ids_2b, ids_ua", [
    ("1.7", b"", [], [], []),
    ("2.0", b"", [], ["PDFA2B-HEADER-001"], ["PDFUA1-HEADER-001"]),
    ("1.4", b"\n", ["PDFA1B-HEADER-001"], ["PDFA2B-HEADER-001"], ["PDFUA1-HEADER-001"]),
])
def test_header_line(version, prefix, ids_1b, ids_2b, ids_ua):
    builder = pdfa_builder(version=version)
    builder.prefix = prefix
    data = builder.build()
    assert own_ids(data, "1b") == ids_1b
    assert own_ids(data, "2b") == ids_2b
    assert own_ids(data, "ua1") == ids_ua


@pytest.mark.parametrize("comment, fails", [
    (b"%\xe2\xe3\xcf\xd3", False),
    (b"%\x80\x80\x80\x80", False),
    (b"%\xe2\xe3\xcf", True),   # only three bytes above 127
    (b"%abcd", True),
    (None, True),
])
def test_binary_comment(comment, fails):
    builder = pdfa_builder()
    builder.binary_comment = comment
    failures = own_failures(builder.build(), "1b")
    expected = [("PDFA1B-HEADER-BINARY-COMMENT-001",
                 "the PDF header must be immediately followed by a comment with four bytes "
                 "above 127", None)]
    assert failures == (expected if fails else [])


@pytest.mark.parametrize("suffix, fails", [
    (b"", False), (b"\n", False), (b"\r", False), (b"\r\n", False),
    (b" ", True), (b"\n\n", True), (b"\r\n\r\n", True), (b"\ntrailing junk\n", True),
])
def test_data_after_the_end_of_file_marker(suffix, fails):
    builder = pdfa_builder()
    builder.suffix = suffix
    data = builder.build()
    assert data.endswith(b"%%EOF" + suffix)
    expected = [("PDFA1B-POST-EOF-DATA-001", "data follows the last %%EOF marker", None)]
    assert own_failures(data, "1b") == (expected if fails else [])
    if fails:
        assert velt.is_pdf_compliant_bytes(data, profile="1b") is False


@pytest.mark.parametrize("trailer_id, fails_1b, fails_2b", [
    ("absent", True, True),
    ([PdfString(b""), PdfString(b"")], False, True),       # present, but empty
    ([PdfString(b"", True), PdfString(b"\x01", True)], False, False),
    ([PdfString(b"\x01" * 16, True)], False, False),        # one string still carries an ID
])
def test_trailer_identifier(trailer_id, fails_1b, fails_2b):
    message = "the applicable document trailer does not contain an ID entry"
    for part, profile, fails in [(1, "1b", fails_1b), (2, "2b", fails_2b)]:
        builder = pdfa_builder(part)
        if trailer_id == "absent":
            del builder.trailer["ID"]
        else:
            builder.trailer["ID"] = trailer_id
        expected = [(f"PDFA{part}B-TRAILER-ID-001", message, None)]
        assert own_failures(builder.build(), profile) == (expected if fails else []), profile


def test_catalog_metadata_stream_shape():
    builder = pdfa_builder()
    metadata = builder.catalog["Metadata"]
    builder.objects[metadata.number].dictionary["Subtype"] = "/Other"
    assert own_failures(builder.build(), "1b") == [
        ("PDFA1B-METADATA-STRUCTURE-001",
         "catalog Metadata must resolve to a stream with /Type /Metadata and /Subtype /XML",
         (metadata.number, 0))]

    compressed = pdfa_builder()
    xmp = compressed.add_stream(pdfa_xmp(1, "B"), {"Type": "/Metadata", "Subtype": "/XML"},
                                compress=True)
    compressed.catalog["Metadata"] = xmp
    assert own_failures(compressed.build(), "1b") == [
        ("PDFA1B-METADATA-FILTER-001",
         "the catalog metadata stream dictionary contains a Filter key", (xmp.number, 0))]


def test_missing_catalog_names_the_root_reference():
    builder = pdfa_builder()
    builder.catalog["Type"] = "/NotACatalog"
    failures = own_failures(builder.build(), "2b")
    assert ("PDFA2B-CATALOG-001", "document trailer does not resolve to a Catalog dictionary",
            (builder.catalog_ref.number, 0)) in failures
    assert velt.is_pdf_compliant_bytes(builder.build(), profile="2b") is False


def fixtures_for_agreement():
    yield "clean", pdfa_builder().build()
    broken = pdfa_builder()
    broken.suffix = b"\n\n"
    yield "post-eof", broken.build()
    no_id = pdfa_builder()
    del no_id.trailer["ID"]
    yield "no id", no_id.build()
    header = pdfa_builder(version="2.0")
    yield "2.0 header", header.build()


@pytest.mark.parametrize("profile", ["1b", "2b", "ua1"])
def test_lazy_and_exhaustive_verdicts_agree(profile):
    for name, data in fixtures_for_agreement():
        report = velt.validate_pdf_bytes(data, profile=profile)
        assert velt.is_pdf_compliant_bytes(data, profile=profile) == report.is_compliant, name
