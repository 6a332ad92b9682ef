"""Loading bounds and the document summary: decode limits of the metadata and ICC streams, the
page-walk visit count, and Info texts."""

import zlib

import pytest

import velt
from pdfbuilder import PdfBuilder, PdfString, pdfa_builder, pdfa_xmp

LIMITS = velt.SafetyLimits(max_decoded_stream_size=1000)


def bomb(size: int = 5000) -> bytes:
    return zlib.compress(b"\0" * size)


def test_metadata_stream_over_the_decode_bound_is_a_limit_error():
    builder = PdfBuilder()
    builder.add_page()
    ref = builder.add_stream(bomb(), {"Type": "/Metadata", "Subtype": "/XML",
                                      "Filter": "/FlateDecode"})
    builder.catalog["Metadata"] = ref
    with pytest.raises(velt.SafetyLimitError) as info:
        velt.validate_pdf_bytes(builder.build(), profile="2b", limits=LIMITS)
    assert str(info.value) == ("XMP metadata stream exceeds the decoded-size limit: "
                               "decoded output exceeded 1000 bytes (raise it with max_decoded_stream_size)")


def test_icc_profile_over_the_decode_bound_is_a_limit_error_decoded_once():
    builder = PdfBuilder()
    builder.add_page()
    icc = builder.add_stream(bomb(), {"N": 3, "Filter": "/FlateDecode"})
    intent = {"Type": "/OutputIntent", "S": "/GTS_PDFA1", "DestOutputProfile": icc}
    builder.catalog["OutputIntents"] = [builder.add(intent) for _ in range(3)]
    with pytest.raises(velt.SafetyLimitError) as info:
        velt.validate_pdf_bytes(builder.build(), profile="1b", limits=LIMITS)
    assert str(info.value) == ("ICC profile stream exceeds the decoded-size limit: "
                               "decoded output exceeded 1000 bytes (raise it with max_decoded_stream_size)")


def test_a_dangling_metadata_reference_is_data_not_an_error():
    builder = PdfBuilder()
    builder.add_page()
    builder.catalog["Metadata"] = builder.add(None)  # an object that is null
    del builder.objects[max(builder.objects)]
    report = velt.validate_pdf_bytes(builder.build(), profile="1b")
    assert "PDFA1B-METADATA-STRUCTURE-001" in [f.rule_id for f in report.failures]


def shared_page_tree(copies: int) -> bytes:
    builder = PdfBuilder()
    page = builder.add({"Type": "/Page", "Parent": builder.pages_ref, "MediaBox": [0, 0, 9, 9]})
    builder.objects[builder.pages_ref.number] = {"Type": "/Pages", "Kids": [page] * copies,
                                                 "Count": copies}
    return builder.build()


def test_page_walk_visits_are_bounded_by_the_object_limit():
    # 10 kids and the root: 11 visits, while the file holds only 3 objects.
    data = shared_page_tree(10)
    report = velt.validate_pdf_bytes(data, profile="1b",
                                     limits=velt.SafetyLimits(max_object_count=11))
    assert report.document.page_count == 10
    with pytest.raises(velt.SafetyLimitError) as info:
        velt.validate_pdf_bytes(data, profile="1b", limits=velt.SafetyLimits(max_object_count=10))
    assert str(info.value) == ("PDF contains 11 objects, exceeding the 10-object limit"
                               " (raise it with max_object_count)")


def test_page_tree_depth_stops_at_the_reference_depth():
    builder = PdfBuilder()
    parent = builder.pages_ref
    for _ in range(6):
        child = builder.add({"Type": "/Pages", "Kids": [], "Count": 0})
        builder.objects[parent.number]["Kids"].append(child)
        parent = child
    data = builder.build()
    velt.validate_pdf_bytes(data, profile="1b", limits=velt.SafetyLimits(max_reference_depth=7))
    with pytest.raises(velt.SafetyLimitError) as info:
        velt.validate_pdf_bytes(data, profile="1b",
                                limits=velt.SafetyLimits(max_reference_depth=6))
    assert str(info.value) == ("reference chain exceeds the configured depth of 6"
                               " (raise it with max_reference_depth)")


def test_utf16_info_title_loses_its_trailing_nul():
    builder = pdfa_builder(part=1)
    builder.objects[builder.catalog["Metadata"].number].data = pdfa_xmp(title="Ti")
    title = PdfString("\ufeffTi\0".encode("utf-16-be"), hexadecimal=True)
    builder.trailer["Info"] = builder.add({"Title": title})
    report = velt.validate_pdf_bytes(builder.build(), profile="1b")
    assert "PDFA1B-INFO-TITLE-001" not in [f.rule_id for f in report.failures]


def test_three_trailer_ids_are_no_trailer_id():
    builder = pdfa_builder(part=2)
    file_id = PdfString(b"0123456789abcdef", hexadecimal=True)
    builder.trailer["ID"] = [file_id, file_id, file_id]
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    # The last trailer still carries an ID (the raw reading), so the trailer rule is satisfied.
    assert "PDFA2B-TRAILER-ID-001" not in [f.rule_id for f in report.failures]
