"""The validation pipeline end to end: profiles, input limits, loading, the document summary and
the agreement of the exhaustive and lazy modes."""

import pytest

import velt
from pdfbuilder import PdfBuilder, PdfString, minimal_pdf, pdfa_xmp
from velt._velt import _check_declared

MISSING_PROFILE = ("document does not declare a PDF/A or PDF/UA validation profile; "
                   "an explicit profile is required")


@pytest.mark.parametrize("text, code", [
    ("PDF/A-2b", "2b"), ("pdfa2b", "2b"), ("PDFA_2B", "2b"), (" 2B\t", "2b"), ("2-b", "2b"),
    ("PDF/A-1B", "1b"), ("1a", "1a"), ("2u", "2u"), ("3b", "3b"), ("3a", "3a"), ("3u", "3u"),
    ("PDF/UA-1", "ua1"), ("pdfua1", "ua1"), ("UA1", "ua1"), ("ua-1", "ua1"),
    ("\u00a02b\u3000", "2b"),
])
def test_profile_texts_accepted(text, code):
    report = velt.validate_pdf_bytes(minimal_pdf(), profile=text)
    assert report.profile.value == code
    assert velt.ValidationProfile(text) is report.profile


@pytest.mark.parametrize("text", [
    "pdf/a", "3", "PDF/A-4", "pdfua", "PDFA", "PDF/UA", " x ", "2b\u001f", "", "pdfa-2bb",
])
def test_profile_texts_rejected(text):
    with pytest.raises(ValueError) as info:
        velt.validate_pdf_bytes(minimal_pdf(), profile=text)
    assert str(info.value) == f"unknown validation profile: {text}"
    with pytest.raises(ValueError):
        velt.ValidationProfile(text)


def test_input_size_limit_is_inclusive(tmp_path):
    data = minimal_pdf()
    path = tmp_path / "a.pdf"
    path.write_bytes(data)
    at_limit = velt.SafetyLimits(max_input_size=len(data))
    assert velt.validate_pdf(path, profile="1b", limits=at_limit).source == str(path)
    over = velt.SafetyLimits(max_input_size=len(data) - 1)
    for call in (lambda: velt.validate_pdf(path, profile="1b", limits=over),
                 lambda: velt.validate_pdf_bytes(data, profile="1b", limits=over),
                 lambda: velt.is_pdf_compliant(str(path), profile="1b", limits=over)):
        with pytest.raises(velt.SafetyLimitError) as info:
            call()
        assert str(info.value) == (f"input is {len(data)} bytes, exceeding the "
                                   f"{len(data) - 1}-byte limit (raise it with max_input_size)")


def test_zero_input_limit_rejects_everything():
    with pytest.raises(velt.SafetyLimitError, match="exceeding the 0-byte limit"):
        velt.validate_pdf_bytes(b"x", profile="1b", limits=velt.SafetyLimits(max_input_size=0))


def test_no_profile_and_no_xmp_is_a_profile_error():
    with pytest.raises(velt.ProfileError) as info:
        velt.validate_pdf_bytes(minimal_pdf())
    assert str(info.value) == MISSING_PROFILE
    with pytest.raises(velt.ProfileError):
        velt.is_pdf_compliant_bytes(minimal_pdf())


def declaring(xmp: bytes | None) -> bytes:
    builder = PdfBuilder(version="1.7")
    builder.add_page()
    if xmp is not None:
        builder.add_metadata(xmp)
    return builder.build()


BOTH = ("document declares PDF/A-2b and PDF/UA-1; give one of them as the profile, or call "
        "validate_declared for a report in each")


def test_a_document_declaring_pdfa_and_pdfua_gets_a_report_for_each(tmp_path):
    data = declaring(pdfa_xmp(2, "B", pdfua_part=1))
    path = tmp_path / "both.pdf"
    path.write_bytes(data)
    for call in (lambda: velt.validate_pdf(path), lambda: velt.is_pdf_compliant_bytes(data),
                 lambda: velt.validate_pdf(path, default_profile="1b")):
        with pytest.raises(velt.ProfileError) as info:
            call()
        assert str(info.value) == BOTH
    expected = [velt.validate_pdf(path, profile=p) for p in ("2b", "ua1")]
    assert velt.validate_declared(path) == expected
    assert [r.source for r in velt.validate_declared(str(path))] == [str(path)] * 2
    assert velt.validate_declared(data) == [velt.validate_pdf_bytes(data, profile=p)
                                            for p in ("2b", "ua1")]
    assert _check_declared(data) == [(velt.ValidationProfile(p),
                                      velt.is_pdf_compliant_bytes(data, profile=p))
                                     for p in ("2b", "ua1")]
    # One declaration is one report; a broken half of two is still a broken declaration.
    single = declaring(pdfa_xmp(2, "B"))
    assert velt.validate_declared(single) == [velt.validate_pdf_bytes(single)]
    with pytest.raises(velt.ProfileError, match="pdfuaid:part 2 does not identify"):
        velt.validate_declared(declaring(pdfa_xmp(2, "B", pdfua_part=2)))


@pytest.mark.parametrize("xmp, error", [
    (None, None),
    (pdfa_xmp(None, None), None),
    (pdfa_xmp(4, "B"), "pdfaid:part 4 and pdfaid:conformance"),
    (pdfa_xmp(2, "B")[:-30], "XMP metadata could not be parsed"),
])
def test_default_profile_applies_only_to_a_document_that_declares_none(xmp, error):
    data = declaring(xmp)
    calls = [lambda: velt.validate_pdf_bytes(data, default_profile="PDF/A-2u"),
             lambda: velt.validate_declared(data, default_profile="2u"),
             lambda: velt.is_pdf_compliant_bytes(data, default_profile="2u")]
    if error is not None:
        for call in calls:
            with pytest.raises(velt.ProfileError, match=error):
                call()
        return
    explicit = velt.validate_pdf_bytes(data, profile="2u")
    assert calls[0]() == explicit
    assert calls[1]() == [explicit]
    assert calls[2]() == explicit.is_compliant
    # A declared profile wins over the default, and a given one over both.
    declared = declaring(pdfa_xmp(1, "B"))
    assert velt.validate_pdf_bytes(declared, default_profile="2u").profile == "1b"
    assert velt.validate_pdf_bytes(declared, profile="ua1", default_profile="2u").profile == "ua1"
    with pytest.raises(ValueError, match="unknown validation profile: 9z"):
        velt.validate_pdf_bytes(data, default_profile="9z")


@pytest.mark.parametrize("data", [b"", b"garbage", b"%PDF-", b"%PDF-1.4\n1 0 obj\n<<"])
def test_unloadable_bytes_are_parse_errors(data):
    with pytest.raises(velt.ParseError) as info:
        velt.validate_pdf_bytes(data, profile="1b")
    assert str(info.value).startswith("PDF parser rejected the input: ")


def test_document_summary():
    builder = PdfBuilder(version="1.6")
    builder.add_page()
    builder.add_page()
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    assert report.document.version == "1.6"
    assert report.document.page_count == 2
    assert report.document.object_count == 6
    assert report.document.encrypted is False


def test_inline_pages_and_shared_kids_count_twice():
    builder = PdfBuilder()
    kids = builder.add([{"Type": "/Page", "MediaBox": [0, 0, 10, 10]}])
    middle = builder.add({"Type": "/Pages", "Kids": kids, "Count": 1})
    builder.objects[builder.pages_ref.number] = {
        "Type": "/Pages", "Kids": [middle, middle], "Count": 2}
    report = velt.validate_pdf_bytes(builder.build(), profile="1b")
    assert report.document.page_count == 2


def test_page_tree_cycle_is_a_reference_depth_error():
    builder = PdfBuilder()
    builder.add_page()
    pages = builder.objects[builder.pages_ref.number]
    pages["Kids"].append(builder.pages_ref)
    with pytest.raises(velt.SafetyLimitError) as info:
        velt.validate_pdf_bytes(builder.build(), profile="1b")
    assert str(info.value) == ("reference chain exceeds the configured depth of 256"
                                " (raise it with max_reference_depth)")


def test_misspelt_page_tree_type_is_unexpected_object():
    builder = PdfBuilder()
    page = builder.add_page()
    builder.objects[page.number]["Type"] = "/Paeg"
    with pytest.raises(velt.ParseError) as info:
        velt.validate_pdf_bytes(builder.build(), profile="1b")
    assert str(info.value) == ("required object has an unexpected type: page tree node has a "
                               "missing or unrecognized /Type")


def test_catalog_without_type_is_not_an_error():
    builder = PdfBuilder()
    builder.add_page()
    del builder.catalog["Type"]
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    assert report.document.page_count == 0


def test_object_count_limit_at_and_over():
    # The raw bound counts cross-reference entries too, and the table of a 4-object file has 5
    # (the free entry 0 included).
    data = minimal_pdf()
    assert velt.validate_pdf_bytes(data, profile="1b").document.object_count == 4
    velt.validate_pdf_bytes(data, profile="1b", limits=velt.SafetyLimits(max_object_count=5))
    with pytest.raises(velt.SafetyLimitError) as info:
        velt.validate_pdf_bytes(data, profile="1b", limits=velt.SafetyLimits(max_object_count=4))
    assert str(info.value) == ("PDF contains 5 objects, exceeding the 4-object limit"
                                " (raise it with max_object_count)")


def encrypted_pdf() -> bytes:
    builder = PdfBuilder()
    builder.add_page(b"BT ET")
    encrypt = builder.add({"Filter": "/Standard", "V": 1, "R": 2, "Length": 40, "P": -3904,
                           "O": PdfString(b"\x01" * 32, True), "U": PdfString(b"\x02" * 32, True)})
    builder.trailer["Encrypt"] = encrypt
    file_id = PdfString(b"0123456789abcdef", True)
    builder.trailer["ID"] = [file_id, file_id]
    return builder.build()


def test_encrypted_pdfa_file_yields_only_the_encryption_failure():
    report = velt.validate_pdf_bytes(encrypted_pdf(), profile="1b")
    assert [f.rule_id for f in report.failures] == ["PDFA1B-ENCRYPTION-001"]
    assert report.failures[0].message == "PDF/A-1b does not permit encryption"
    assert report.document.encrypted is True
    assert report.document.page_count == 0
    assert report.rules.failed == 1 and report.checks.failed == 1
    second = velt.validate_pdf_bytes(encrypted_pdf(), profile="2b")
    assert [f.rule_id for f in second.failures] == ["PDFA2B-ENCRYPTION-001"]
    assert velt.is_pdf_compliant_bytes(encrypted_pdf(), profile="1b") is False


AGREEMENT_INPUTS = {
    "minimal": minimal_pdf(),
    "encrypted": encrypted_pdf(),
    "empty-catalog": PdfBuilder().build(),
}


@pytest.mark.parametrize("name", sorted(AGREEMENT_INPUTS))
@pytest.mark.parametrize("profile", ["1b", "1a", "2b", "2a", "2u", "3b", "3a", "3u", "ua1"])
def test_lazy_and_exhaustive_modes_agree(name, profile):
    data = AGREEMENT_INPUTS[name]
    report = velt.validate_pdf_bytes(data, profile=profile)
    assert velt.is_pdf_compliant_bytes(data, profile=profile) == report.is_compliant
