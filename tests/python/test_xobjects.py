"""XObjects and images: image dictionaries, bit depths and masks, form and PostScript XObjects,
reference XObjects, and the JPEG 2000 headers of images."""
import struct
import zlib

import pytest

import velt
from pdfbuilder import PdfBuilder, PdfString, pdfa_builder, pdfa_xmp

KEPT = ("IMAGE-", "XOBJECT-OPI", "XOBJECT-POSTSCRIPT", "FORM-POSTSCRIPT", "FORM-REFERENCE",
        "JPEG2000-")


def xobject_rules(data: bytes, profile: str, limits=None):
    """This area's failures: the rule id with its profile prefix replaced by X, the message and
    the object number."""
    report = velt.validate_pdf_bytes(data, profile=profile, limits=limits)
    return [("X-" + f.rule_id.split("-", 1)[1], f.message,
             f.object_id.object_number if f.object_id else None)
            for f in report.failures if f.rule_id.split("-", 1)[1].startswith(KEPT)]


def page_of(builder):
    return builder.objects[builder.objects[builder.pages_ref.number]["Kids"][0].number]


def paint(builder, **xobjects):
    """The first page paints each XObject once."""
    page = page_of(builder)
    page["Resources"] = {"XObject": xobjects}
    page["Contents"] = builder.add_stream(b" ".join(f"/{n} Do".encode() for n in xobjects))


def image(builder, data=b"\x00", **entries):
    return builder.add_stream(data, {"Type": "/XObject", "Subtype": "/Image", "Width": 1,
                                     "Height": 1, "BitsPerComponent": 8,
                                     "ColorSpace": "/DeviceGray", **entries})


def form(builder, **entries):
    return builder.add_stream(b"", {"Type": "/XObject", "Subtype": "/Form",
                                    "BBox": [0, 0, 1, 1], **entries})


def builder_for(profile):
    return pdfa_builder(1 if profile == "1b" else 2)


# Images -----------------------------------------------------------------------------------

BPC = "X-IMAGE-BPC-001"


@pytest.mark.parametrize("entries, in_1b, in_2b", [
    ({"BitsPerComponent": 8}, [], []),
    ({"BitsPerComponent": 16}, [(BPC, "image dictionary has /BitsPerComponent 16")], []),
    ({"BitsPerComponent": 3}, [(BPC, "image dictionary has /BitsPerComponent 3")],
     [(BPC, "image dictionary has /BitsPerComponent 3")]),
    ({"ImageMask": True, "BitsPerComponent": 2}, [], []),     # a stencil mask is not examined
    ({"Interpolate": True},
     [("X-IMAGE-INTERPOLATE-001", "image dictionary /Interpolate is not false")],
     [("X-IMAGE-INTERPOLATE-001", "image dictionary /Interpolate is not false")]),
    ({"Interpolate": False}, [], []),
    ({"Interpolate": None}, [], []),
    ({"OPI": None, "Alternates": None}, [], []),
    ({"OPI": {"2.0": {}}}, [("X-XOBJECT-OPI-001", "image dictionary contains /OPI")],
     [("X-XOBJECT-OPI-001", "image dictionary contains /OPI")]),
    ({"Alternates": []}, [("X-IMAGE-ALTERNATES-001", "image dictionary contains /Alternates")],
     [("X-IMAGE-ALTERNATES-001", "image dictionary contains /Alternates")]),
])
@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_image_dictionaries(profile, entries, in_1b, in_2b):
    builder = builder_for(profile)
    im = image(builder, **entries)
    paint(builder, Im0=im)
    expected = in_1b if profile == "1b" else in_2b
    assert xobject_rules(builder.build(), profile) == [(r, m, im.number) for r, m in expected]


@pytest.mark.parametrize("bpc", [8, 3])
def test_a_mask_only_image_is_checked_only_as_a_mask(bpc):
    builder = pdfa_builder(2)
    # A 2-channel JPEG 2000 mask: neither the image bit-depth rule nor JPEG 2000 looks at it.
    mask = image(builder, jp2(2), BitsPerComponent=bpc, Filter="/JPXDecode")
    im = image(builder, Mask=mask, BitsPerComponent=8)
    paint(builder, Im0=im)
    assert xobject_rules(builder.build(), "2b") == [
        ("X-IMAGE-MASK-BPC-001", f"image mask dictionary has /BitsPerComponent {bpc}",
         mask.number)]


def test_one_finding_of_two_images_names_the_first():
    builder = pdfa_builder(1)
    a, b = image(builder, BitsPerComponent=16), image(builder, BitsPerComponent=16)
    paint(builder, Im0=a, Im1=b)
    report = velt.validate_pdf_bytes(builder.build(), profile="1b")
    [found] = [f for f in report.failures if f.rule_id == "PDFA1B-IMAGE-BPC-001"]
    # Two images, one message: the failure is the first image's.
    assert (found.message, found.object_id.object_number) == (
        "image dictionary has /BitsPerComponent 16", a.number)
    assert found.category.name == "CONFORMANCE"


# Forms and PostScript XObjects -------------------------------------------------------------

OPI_FORM = "Form dictionary contains /OPI"
PS_FORM = "Form dictionary contains /PS or /Subtype2 /PS"


@pytest.mark.parametrize("entries, in_1b, in_2b", [
    ({"OPI": {"1.3": {}}}, [("X-XOBJECT-OPI-001", OPI_FORM)],
     [("X-FORM-POSTSCRIPT-001", OPI_FORM)]),
    ({"Subtype2": "/PS"}, [("X-FORM-POSTSCRIPT-001", PS_FORM)],
     [("X-FORM-POSTSCRIPT-001", PS_FORM)]),
    ({"PS": None, "OPI": None, "Ref": None}, [], []),
    ({"Ref": {"F": PdfString(b"a.pdf"), "Page": 0}},
     [("X-FORM-REFERENCE-001", "Form dictionary contains /Ref")],
     [("X-FORM-REFERENCE-001", "Form dictionary contains /Ref")]),
])
@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_form_dictionaries(profile, entries, in_1b, in_2b):
    builder = builder_for(profile)
    fm = form(builder, **entries)
    paint(builder, Fm0=fm)
    expected = in_1b if profile == "1b" else in_2b
    assert xobject_rules(builder.build(), profile) == [(r, m, fm.number) for r, m in expected]


def test_opi_and_postscript_forms_join_under_one_rule_in_2b():
    builder = pdfa_builder(2)
    opi, ps = form(builder, OPI={"1.3": {}}), form(builder, Subtype2="/PS")
    paint(builder, Fm0=opi, Fm1=ps)
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    found = [(f.rule_id, f.message, f.object_id) for f in report.failures
             if "POSTSCRIPT" in f.rule_id or "OPI" in f.rule_id]
    assert [(rule, message, object_id.object_number) for rule, message, object_id in found] == [
        ("PDFA2B-FORM-POSTSCRIPT-001", OPI_FORM, opi.number)]
    assert report.checks.failed >= 2


def test_opi_in_pdfa1_gives_a_failure_for_forms_then_one_for_images():
    builder = pdfa_builder(1)
    fm, im = form(builder, OPI={"1.3": {}}), image(builder, OPI={"2.0": {}})
    paint(builder, Im0=im, Fm0=fm)
    assert xobject_rules(builder.build(), "1b") == [
        ("X-XOBJECT-OPI-001", OPI_FORM, fm.number),
        ("X-XOBJECT-OPI-001", "image dictionary contains /OPI", im.number)]


def annotated(builder, appearance):
    annotation = builder.add({"Type": "/Annot", "Subtype": "/Square", "Rect": [0, 0, 1, 1],
                              "F": 4, "AP": {"N": appearance}})
    page_of(builder)["Annots"] = [annotation]


def test_an_appearance_only_form_is_checked_and_a_ps_xobject_only_when_painted():
    builder = pdfa_builder(1)
    fm = form(builder, PS=builder.add_stream(b"showpage"))
    annotated(builder, fm)
    assert xobject_rules(builder.build(), "1b") == [("X-FORM-POSTSCRIPT-001", PS_FORM, fm.number)]

    builder = pdfa_builder(1)
    ps = builder.add_stream(b"showpage", {"Type": "/XObject", "Subtype": "/PS"})
    annotated(builder, ps)
    assert xobject_rules(builder.build(), "1b") == []
    paint(builder, PS0=ps)
    assert xobject_rules(builder.build(), "1b") == [
        ("X-XOBJECT-POSTSCRIPT-001", "XObject has /Subtype /PS", ps.number)]


def test_a_reference_xobject_under_pdfua():
    builder = PdfBuilder(version="1.7")
    builder.add_metadata(pdfa_xmp(None, None, pdfua_part=1, title="T"))
    builder.catalog["MarkInfo"] = {"Marked": True}
    builder.catalog["Lang"] = PdfString(b"en")
    builder.add_page()
    fm = form(builder, Ref={"F": PdfString(b"a.pdf"), "Page": 0})
    page_of(builder)["Resources"] = {"XObject": {"Fm0": fm}}
    page_of(builder)["Contents"] = builder.add_stream(b"/Artifact BMC /Fm0 Do EMC")
    data = builder.build()
    report = velt.validate_pdf_bytes(data, profile="ua1")
    found = [(f.message, f.object_id.object_number, f.category.name) for f in report.failures
             if f.rule_id == "PDFUA1-FORM-REFERENCE-001"]
    assert found == [("Form dictionary contains /Ref", fm.number, "CONFORMANCE")]
    assert velt.is_pdf_compliant_bytes(data, profile="ua1") is False


# JPEG 2000 ---------------------------------------------------------------------------------

def box(kind: bytes, payload: bytes) -> bytes:
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def codestream(components: int, lsiz: int | None = None) -> bytes:
    siz = (struct.pack(">HH8IH", 38 + 3 * components if lsiz is None else lsiz, 0,
                       *[1] * 8, components) + b"\x07\x01\x01" * components)
    return b"\xff\x4f\xff\x51" + siz + b"\xff\xd9"


def jp2(channels: int) -> bytes:
    header = (box(b"ihdr", struct.pack(">IIHBBBB", 1, 1, channels, 7, 7, 0, 0))
              + box(b"colr", struct.pack(">BBBI", 1, 0, 0, 17)))
    return (box(b"jP  ", b"\r\n\x87\n") + box(b"ftyp", b"jp2 \0\0\0\0jp2 ")
            + box(b"jp2h", header) + box(b"jp2c", codestream(channels)))


def jpx_image(builder, data, **entries):
    return builder.add_stream(data, {"Type": "/XObject", "Subtype": "/Image", "Width": 1,
                                     "Height": 1, "Filter": "/JPXDecode", **entries})


CHANNELS_2 = ("X-JPEG2000-CHANNELS-001", "has 2 colour channels")


@pytest.mark.parametrize("data, entries, expected", [
    (jp2(2), {}, [CHANNELS_2]),
    (jp2(3), {}, []),
    (codestream(3), {}, []),
    (codestream(2), {}, [CHANNELS_2]),
    (codestream(2, lsiz=41), {}, []),                 # a cut SIZ segment is not checked
    (codestream(2)[:30], {}, []),
    (zlib.compress(jp2(2)), {"Filter": ["/FlateDecode", "/JPXDecode"]}, [CHANNELS_2]),
    # A DCT step first: the bytes before it are no JPEG 2000 data and read as damaged.
    (jp2(2), {"Filter": ["/DCTDecode", "/JPXDecode"]}, [CHANNELS_2]),
    (b"\x00\x00\x00\x10jp2h" + jp2(2), {}, []),         # the outer box ends inside the data
])
def test_jpeg2000_images(data, entries, expected):
    builder = pdfa_builder(2)
    im = jpx_image(builder, data, **entries)
    paint(builder, Im0=im)
    assert xobject_rules(builder.build(), "2b") == [(r, m, im.number) for r, m in expected]


def test_jpeg2000_rules_are_not_pdfa1_rules_and_apply_only_to_painted_images():
    builder = pdfa_builder(1)
    paint(builder, Im0=jpx_image(builder, jp2(2)))
    assert xobject_rules(builder.build(), "1b") == []


def test_jpeg2000_data_over_the_decode_bound():
    # Longer than every other stream of the file.
    data = jp2(2) + box(b"free", bytes(5000))
    limits = velt.SafetyLimits(max_decoded_stream_size=len(data) - 1)
    message = f"^a content stream exceeds the decoded-size limit of {len(data) - 1} bytes \\(raise it with max_decoded_stream_size\\)$"
    for entries in ({}, {"Filter": ["/FlateDecode", "/JPXDecode"]}):
        builder = pdfa_builder(2)
        payload = zlib.compress(data) if entries else data
        paint(builder, Im0=jpx_image(builder, payload, **entries))
        with pytest.raises(velt.SafetyLimitError, match=message):
            velt.validate_pdf_bytes(builder.build(), profile="2b", limits=limits)
    # At the bound it is read.
    builder = pdfa_builder(2)
    im = jpx_image(builder, data)
    paint(builder, Im0=im)
    limits = velt.SafetyLimits(max_decoded_stream_size=len(data))
    assert xobject_rules(builder.build(), "2b", limits) == [(*CHANNELS_2, im.number)]


def test_a_jpeg2000_chain_that_does_not_decode_is_a_parse_error():
    builder = pdfa_builder(2)
    paint(builder, Im0=jpx_image(builder, b"not flate data",
                                 Filter=["/FlateDecode", "/JPXDecode"]))
    with pytest.raises(velt.ParseError):
        velt.validate_pdf_bytes(builder.build(), profile="2b")


def test_each_jpeg2000_check_reports_once_per_image():
    header = (box(b"ihdr", struct.pack(">IIHBBBB", 1, 1, 5, 255, 7, 0, 0))
              + box(b"colr", struct.pack(">BBBI", 1, 0, 0, 19))
              + box(b"colr", struct.pack(">BBB", 4, 0, 0)))
    builder = pdfa_builder(2)
    im = jpx_image(builder, box(b"jp2h", header))
    paint(builder, Im0=im)
    assert xobject_rules(builder.build(), "2b") == [
        ("X-JPEG2000-BIT-DEPTH-001", "has an invalid or inconsistent bit depth", im.number),
        ("X-JPEG2000-CHANNELS-001", "has 5 colour channels", im.number),
        ("X-JPEG2000-COLOR-METHOD-001", "has an invalid JPEG2000 colour method", im.number),
        ("X-JPEG2000-COLOR-SPACE-001", "uses enumerated colour space 19 (CIEJab)", im.number),
        ("X-JPEG2000-COLOR-SPECS-001",
         "has an invalid number of APPROX=1 colour specifications", im.number),
    ]


def test_a_two_channel_jp2_alone_makes_a_2b_file_non_compliant():
    builder = pdfa_builder(2)
    paint(builder, Im0=jpx_image(builder, jp2(2)))
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    assert "PDFA2B-JPEG2000-CHANNELS-001" in [f.rule_id for f in report.failures]
    assert velt.is_pdf_compliant_bytes(builder.build(), profile="2b") is False
