"""XMP metadata through the public API: the declared profile, and the rule ids and messages of
the packet, schema and identification rules."""

import pytest

import velt
from velt import FailureCategory, ProfileError
from pdfbuilder import PdfBuilder, pdfa_builder, pdfa_xmp

PDFAID = "http://www.aiim.org/pdfa/ns/id/"
DC = "http://purl.org/dc/elements/1.1/"


def document(xmp: bytes | None) -> tuple[bytes, int | None]:
    builder = PdfBuilder()
    builder.add_page()
    ref = builder.add_metadata(xmp) if xmp is not None else None
    return builder.build(), (ref.number if ref else None)


def metadata_failures(report) -> list[tuple[str, str]]:
    """The failures of the XMP rules, in report order."""
    def is_xmp_rule(rule_id: str) -> bool:
        local = rule_id.split("-", 1)[1]
        return (local.startswith(("XMP-", "ID-", "METADATA-TITLE"))
                or rule_id == "PDFUA1-METADATA-STRUCTURE-001")
    return [(f.rule_id, f.message) for f in report.failures if is_xmp_rule(f.rule_id)]


def validate(xmp: bytes | None, profile: str | None = None):
    data, _ = document(xmp)
    return velt.validate_pdf_bytes(data, profile=profile)


def with_packet_header(xmp: bytes, header: bytes) -> bytes:
    end = xmp.index(b"?>")
    return b"<?xpacket " + header + xmp[end:]


@pytest.mark.parametrize("part, conformance, pdfua_part, expected", [
    (1, "B", None, "1b"),
    (1, "A", None, "1a"),
    (2, "U", None, "2u"),
    (3, "A", None, "3a"),
    (None, None, 1, "ua1"),
])
def test_declared_profile_is_used_without_a_profile(part, conformance, pdfua_part, expected):
    report = validate(pdfa_xmp(part, conformance, pdfua_part=pdfua_part, title="T"))
    assert report.profile.value == expected
    data, _ = document(pdfa_xmp(part, conformance, pdfua_part=pdfua_part, title="T"))
    assert velt.is_pdf_compliant_bytes(data) == report.is_compliant


@pytest.mark.parametrize("xmp, message", [
    (pdfa_xmp(2, "b"),
     'pdfaid:part 2 and pdfaid:conformance "b" do not identify a supported PDF/A profile'),
    (pdfa_xmp(4, "B"),
     'pdfaid:part 4 and pdfaid:conformance "B" do not identify a supported PDF/A profile'),
    (pdfa_xmp(None, "B"), "expected exactly one pdfaid:part value, found none"),
    (pdfa_xmp(None, None, pdfua_part=2),
     "pdfuaid:part 2 does not identify a supported PDF/UA profile"),
    (b"<x:xmpmeta xmlns:x='adobe:ns:meta/'><!DOCTYPE x></x:xmpmeta>",
     "XMP metadata could not be parsed: DTD and XML declarations other than comments or CDATA "
     "are disabled"),
])
def test_invalid_declarations(xmp, message):
    data, _ = document(xmp)
    with pytest.raises(ProfileError) as raised:
        velt.validate_pdf_bytes(data)
    assert str(raised.value) == f"document has an invalid validation profile declaration: {message}"
    with pytest.raises(ProfileError):
        velt.is_pdf_compliant_bytes(data)


def test_missing_declaration():
    for xmp in (None, b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"):
        data, _ = document(xmp)
        with pytest.raises(ProfileError, match="does not declare"):
            velt.validate_pdf_bytes(data)


def test_unparseable_packet_reports_the_parser_text_only():
    xmp = pdfa_xmp(1, "B", extra_description="<rdf:Description><rdf:li/></rdf:Description>")
    data, ref = document(xmp)
    report = velt.validate_pdf_bytes(data, profile="1b")
    assert metadata_failures(report) == [
        ("PDFA1B-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema"),
        ("PDFA1B-XMP-001", "XMP metadata cannot be parsed: misplaced rdf:li element"),
    ]
    parse_failure = next(f for f in report.failures if f.rule_id == "PDFA1B-XMP-001")
    assert parse_failure.object_id.object_number == ref
    assert parse_failure.category == FailureCategory.METADATA


def test_packet_rules():
    utf16 = b"\xff\xfe" + pdfa_xmp(2, "B").decode().encode("utf-16-le")
    assert ("PDFA2B-XMP-ENCODING-001", "the XMP package must be encoded as UTF-8") in \
        metadata_failures(validate(utf16, "2b"))
    assert not any("ENCODING" in rule for rule, _ in metadata_failures(validate(
        b"\xff\xfe" + pdfa_xmp(1, "B").decode().encode("utf-16-le"), "1b")))

    header = with_packet_header(pdfa_xmp(1, "B"), b'begin="" bytes="1200" encoding=\'UTF-8\'')
    assert metadata_failures(validate(header, "1b")) == [
        ("PDFA1B-XMP-PACKET-BYTES-001",
         "the XMP packet header contains the forbidden bytes attribute"),
        ("PDFA1B-XMP-PACKET-ENCODING-001",
         "the XMP packet header contains the forbidden encoding attribute"),
    ]
    unquoted = with_packet_header(pdfa_xmp(1, "B"), b'begin="" bytes=1200')
    assert metadata_failures(validate(unquoted, "1b")) == []


def test_only_xmpmeta_gives_an_empty_record():
    report = validate(b"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", "3u")
    # The empty record is parsed XMP: part and conformance are checked, and missing.
    assert metadata_failures(report) == [
        ("PDFA3U-ID-CONFORMANCE-001",
         "XMP declares PDF/A conformance values none, expected exactly one U"),
        ("PDFA3U-ID-PART-001", "XMP declares PDF/A part values none, expected exactly one value 3"),
        ("PDFA3U-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema"),
        ("PDFA3U-XMP-ENCODING-001", "the XMP package must be encoded as UTF-8"),
    ]


def test_schema_rules_and_their_order():
    extra = (f"<rdf:Description rdf:about='' xmlns:dc='{DC}' "
             "xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
             "xmlns:exif='http://ns.adobe.com/exif/1.0/'>"
             "<xmp:Rating>high</xmp:Rating><exif:GPSMeasureMode>2D</exif:GPSMeasureMode>"
             "<dc:title>plain</dc:title></rdf:Description>")
    xmp = pdfa_xmp(1, "B", extra_description=extra)
    one = metadata_failures(validate(xmp, "1b"))
    assert one == [
        ("PDFA1B-XMP-PREDEFINED-PROPERTY-001",
         "XMP uses undefined predefined-schema properties: {http://ns.adobe.com/xap/1.0/}Rating"),
        ("PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001",
         "XMP predefined-schema properties use incompatible value shapes: "
         "{http://ns.adobe.com/exif/1.0/}GPSMeasureMode (integer), "
         "{http://purl.org/dc/elements/1.1/}title (lang alt)"),
    ]
    # Declared as part 2, the additions apply: Rating is a real, GPSMeasureMode a text.
    two = metadata_failures(validate(xmp.replace(b"<pdfaid:part>1<", b"<pdfaid:part>2<"), "2b"))
    assert two == [
        ("PDFA2B-XMP-PREDEFINED-VALUE-TYPE-001",
         "XMP predefined-schema properties use incompatible value shapes: "
         "{http://ns.adobe.com/xap/1.0/}Rating (real), "
         "{http://purl.org/dc/elements/1.1/}title (lang alt)"),
    ]


def test_identification_rules():
    prefixed = pdfa_xmp(None, "B").replace(
        b"<pdfaid:conformance>",
        b"<pdfa:part xmlns:pdfa='" + PDFAID.encode() + b"'>1</pdfa:part><pdfaid:conformance>")
    report = validate(prefixed)
    assert report.profile.value == "1b"
    assert metadata_failures(report) == [
        ("PDFA1B-ID-PART-PREFIX-001",
         "the PDF/A identification part property uses a lexical prefix other than pdfaid"),
    ]
    assert metadata_failures(validate(pdfa_xmp(1, "A"), "2b")) == [
        ("PDFA2B-ID-CONFORMANCE-001",
         'XMP declares PDF/A conformance values ["A"], expected exactly one B'),
        ("PDFA2B-ID-PART-001", 'XMP declares PDF/A part values ["1"], expected exactly one value 2'),
    ]
    assert metadata_failures(validate(pdfa_xmp(3, "B"), "3a")) == [
        ("PDFA3A-ID-CONFORMANCE-001",
         'XMP declares PDF/A conformance values ["B"], expected exactly one A'),
    ]
    # PDF/A-1b accepts conformance A.
    assert metadata_failures(validate(pdfa_xmp(1, "A"), "1b")) == []
    assert metadata_failures(validate(None, "2u")) == [
        ("PDFA2U-ID-SCHEMA-001", "XMP does not contain the PDF/A Identification schema"),
    ]


@pytest.mark.parametrize("part, expected", [
    ("01", []),
    ("1.0", [("PDFUA1-ID-PART-001",
              'XMP declares PDF/UA part values ["1.0"], expected exactly one value 1')]),
    (" 1", [("PDFUA1-ID-PART-001",
             'XMP declares PDF/UA part values [" 1"], expected exactly one value 1')]),
])
def test_pdfua_part_values(part, expected):
    xmp = pdfa_xmp(None, None, title="T").replace(
        b"<dc:title>", f"<pdfuaid:part>{part}</pdfuaid:part><dc:title>".encode())
    assert metadata_failures(validate(xmp, "ua1")) == expected


def test_pdfua_metadata_rules():
    assert metadata_failures(validate(None, "ua1")) == [
        ("PDFUA1-ID-PART-001", "XMP has no pdfuaid:part declaration"),
        ("PDFUA1-ID-SCHEMA-001", "XMP does not contain the PDF/UA Identification schema"),
        ("PDFUA1-METADATA-STRUCTURE-001",
         "the document catalog Metadata entry must resolve to a stream with /Type /Metadata "
         "and /Subtype /XML"),
        ("PDFUA1-METADATA-TITLE-001", "the catalog Metadata stream must contain a dc:title entry"),
    ]
    untitled = metadata_failures(validate(pdfa_xmp(None, None, pdfua_part=1), "ua1"))
    assert untitled == [
        ("PDFUA1-METADATA-TITLE-001", "the catalog Metadata stream must contain a dc:title entry"),
    ]
    prefixed = pdfa_xmp(None, None, title="T").replace(
        b"<dc:title>",
        b"<ua:part xmlns:ua='http://www.aiim.org/pdfua/ns/id/'>1</ua:part><dc:title>")
    assert metadata_failures(validate(prefixed, "ua1")) == [
        ("PDFUA1-ID-PART-PREFIX-001",
         "the PDF/UA identification part property uses a lexical prefix other than pdfuaid"),
    ]


PDF_NS = "http://ns.adobe.com/pdf/1.3/"


def trapped_packet(part: int, value: str, declared_type: str | None) -> bytes:
    """A packet with pdf:Trapped (absent from the predefined table) and, unless the type is
    None, an extension schema that declares Trapped for the predefined pdf namespace."""
    schemas = ""
    if declared_type is not None:
        schemas = f"""
      <pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType="Resource">
        <pdfaSchema:schema>Adobe PDF Schema</pdfaSchema:schema>
        <pdfaSchema:namespaceURI>{PDF_NS}</pdfaSchema:namespaceURI>
        <pdfaSchema:prefix>pdf</pdfaSchema:prefix>
        <pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType="Resource">
          <pdfaProperty:name>Trapped</pdfaProperty:name>
          <pdfaProperty:valueType>{declared_type}</pdfaProperty:valueType>
          <pdfaProperty:category>internal</pdfaProperty:category>
          <pdfaProperty:description>Whether the document has been trapped</pdfaProperty:description>
        </rdf:li></rdf:Seq></pdfaSchema:property>
      </rdf:li></rdf:Bag></pdfaExtension:schemas>"""
    extra = f"""
    <rdf:Description rdf:about=""
        xmlns:pdf="{PDF_NS}"
        xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/"
        xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#"
        xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#">
      <pdf:Trapped>{value}</pdf:Trapped>{schemas}
    </rdf:Description>"""
    return pdfa_xmp(part, "B", extra_description=extra)


@pytest.mark.parametrize("part", [1, 2])
def test_extension_schema_may_add_properties_to_a_predefined_namespace(part):
    profile = f"{part}b"
    prefix = f"PDFA{part}B"
    # Declared by the packet: defined, and its value has the declared shape.
    assert metadata_failures(validate(trapped_packet(part, "False", "Text"), profile)) == []
    assert metadata_failures(validate(trapped_packet(part, "False", "Boolean"), profile)) == []
    # Declared as Boolean, a value that is not one fails the extension value shape.
    assert metadata_failures(validate(trapped_packet(part, "Maybe", "Boolean"), profile)) == [
        (f"{prefix}-XMP-EXTENSION-PROPERTY-VALUE-SHAPE-001",
         "XMP extension properties use incompatible declared value shapes: "
         f"{{{PDF_NS}}}Trapped (Boolean)"),
    ]
    # Without the declaration the property is undefined (and not also mis-shaped).
    undeclared = [
        (f"{prefix}-XMP-PREDEFINED-PROPERTY-001",
         f"XMP uses undefined predefined-schema properties: {{{PDF_NS}}}Trapped"),
    ]
    if part == 2:
        undeclared.append(
            ("PDFA2B-XMP-PROPERTY-DEFINITION-001",
             "XMP contains a property not defined by a predefined or declared extension schema"))
    assert metadata_failures(validate(trapped_packet(part, "False", None), profile)) == undeclared


def test_redeclared_predefined_property_keeps_its_table_type():
    # pdf:Keywords is Text in the table; a declaration as Integer is ignored.
    packet = trapped_packet(2, "False", "Text").replace(
        b"<pdf:Trapped>False</pdf:Trapped>",
        b"<pdf:Trapped>False</pdf:Trapped><pdf:Keywords>a, b</pdf:Keywords>").replace(
        b"</rdf:li></rdf:Seq></pdfaSchema:property>",
        b"</rdf:li><rdf:li rdf:parseType=\"Resource\"><pdfaProperty:name>Keywords"
        b"</pdfaProperty:name><pdfaProperty:valueType>Integer</pdfaProperty:valueType>"
        b"<pdfaProperty:category>external</pdfaProperty:category><pdfaProperty:description>"
        b"k</pdfaProperty:description></rdf:li></rdf:Seq></pdfaSchema:property>")
    assert b"<pdf:Keywords>a, b</pdf:Keywords>" in packet and b">Keywords<" in packet
    assert metadata_failures(validate(packet, "2b")) == []


# --- Metadata streams besides the catalog's ---------------------------------------------------

EX = "http://example.com/ns/ex/"
COLOUR_SCHEMA = f"""
  <pdfaExtension:schemas><rdf:Bag><rdf:li rdf:parseType="Resource">
    <pdfaSchema:schema>Example</pdfaSchema:schema>
    <pdfaSchema:namespaceURI>{EX}</pdfaSchema:namespaceURI>
    <pdfaSchema:prefix>ex</pdfaSchema:prefix>
    <pdfaSchema:property><rdf:Seq><rdf:li rdf:parseType="Resource">
      <pdfaProperty:name>Colour</pdfaProperty:name>
      <pdfaProperty:valueType>Text</pdfaProperty:valueType>
      <pdfaProperty:category>external</pdfaProperty:category>
      <pdfaProperty:description>a colour</pdfaProperty:description>
    </rdf:li></rdf:Seq></pdfaSchema:property>
  </rdf:li></rdf:Bag></pdfaExtension:schemas>"""
COLOUR = "<ex:Colour>red</ex:Colour>"
PREDEFINED = "<dc:format>image/png</dc:format><xmp:CreateDate>2024-05-01</xmp:CreateDate>"


def description(body: str) -> str:
    return f"""<rdf:Description rdf:about="" xmlns:ex="{EX}" xmlns:dc="{DC}"
    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:pdfaExtension="http://www.aiim.org/pdfa/ns/extension/"
    xmlns:pdfaSchema="http://www.aiim.org/pdfa/ns/schema#"
    xmlns:pdfaProperty="http://www.aiim.org/pdfa/ns/property#">{body}</rdf:Description>"""


def packet(body: str) -> bytes:
    return f"""<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">{description(body)}</rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>""".encode()


UNDEFINED_COLOUR = [
    ("XMP-EXTENSION-PROPERTY-DEFINITION-001",
     f"XMP extension properties are absent from the current extension schemas: {{{EX}}}Colour"),
    ("XMP-PROPERTY-DEFINITION-001",
     "XMP contains a property not defined by a predefined or declared extension schema"),
]


@pytest.mark.parametrize("owner, body, catalog_body, expected", [
    ("Page", COLOUR, "", UNDEFINED_COLOUR),
    ("Page", COLOUR + COLOUR_SCHEMA, "", []),
    # Each packet is read against its own declarations, not the catalog's.
    ("Page", COLOUR, COLOUR_SCHEMA, UNDEFINED_COLOUR),
    ("FontDescriptor", PREDEFINED, "", []),
    ("FontDescriptor", "<dc:format>png</dc:format>", "",
     [("XMP-PREDEFINED-VALUE-TYPE-001",
       f"XMP predefined-schema properties use incompatible value shapes: {{{DC}}}format "
       "(mimetype)")]),
    ("Page", "<rdf:li>red</rdf:li>", "",
     [("XMP-001", "XMP metadata cannot be parsed: misplaced rdf:li element")]),
], ids=["undeclared", "declared", "declared-in-catalog", "predefined", "mis-shaped", "broken"])
def test_every_metadata_stream_is_checked_against_its_own_schemas(owner, body, catalog_body,
                                                                   expected):
    builder = pdfa_builder(2, "B", "1.7")
    if catalog_body:
        builder.add_metadata(pdfa_xmp(2, "B", extra_description=description(catalog_body)))
    stream = builder.add_stream(packet(body), {"Type": "/Metadata", "Subtype": "/XML"})
    if owner == "Page":
        # Named by two pages, the stream is read and reported once.
        builder.add_page(Metadata=stream)
        builder.add_page(Metadata=stream)
    else:
        builder.add({"Type": "/FontDescriptor", "FontName": "/F", "Metadata": stream})
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    assert [(f.rule_id.split("-", 1)[1], f.message, f.object_id.object_number)
            for f in report.failures if f.rule_id.startswith("PDFA2B-XMP")] == \
        [(rule, message, stream.number) for rule, message in expected]
    # PDF/A-1 reads the catalog's packet alone.
    assert not [f for f in velt.validate_pdf_bytes(builder.build(), profile="1b").failures
                if f.object_id and f.object_id.object_number == stream.number]


def test_an_undeclared_property_is_no_value_shape_finding():
    # pdfuaid is no predefined schema of PDF/A-2: undefined, and nothing more.
    assert metadata_failures(validate(pdfa_xmp(2, "B", pdfua_part=1), "2b")) == [
        ("PDFA2B-XMP-EXTENSION-PROPERTY-DEFINITION-001",
         "XMP extension properties are absent from the current extension schemas: "
         "{http://www.aiim.org/pdfua/ns/id/}part"),
        ("PDFA2B-XMP-PROPERTY-DEFINITION-001",
         "XMP contains a property not defined by a predefined or declared extension schema"),
    ]


def test_metadata_streams_share_the_decoded_budget():
    builder = pdfa_builder(2, "B", "1.7")
    data = packet(PREDEFINED)
    for _ in range(3):
        builder.add_page(Metadata=builder.add_stream(
            data, {"Type": "/Metadata", "Subtype": "/XML"}))
    pdf = builder.build()
    # No content is decoded but the three packets (every page's content is empty).
    enough = velt.SafetyLimits(max_total_decoded_content_size=3 * len(data))
    velt.validate_pdf_bytes(pdf, profile="2b", limits=enough)
    tight = velt.SafetyLimits(max_total_decoded_content_size=3 * len(data) - 1)
    with pytest.raises(velt.SafetyLimitError,
                       match="^content streams exceed the total decoded-size limit"):
        velt.validate_pdf_bytes(pdf, profile="2b", limits=tight)
