"""Agreement of the document information dictionary with the XMP packet (PDF/A-1): one rule per
compared Info entry, with the Info text and the XMP values in the message."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import velt
from pdfbuilder import PdfBuilder, PdfString, Ref, pdfa_xmp

NAMESPACES = ('xmlns:dc="http://purl.org/dc/elements/1.1/" '
              'xmlns:pdf="http://ns.adobe.com/pdf/1.3/" '
              'xmlns:xmp="http://ns.adobe.com/xap/1.0/"')


def description(*properties: str) -> str:
    """A second top-level rdf:Description holding the given property elements."""
    return (f'\n    <rdf:Description rdf:about="" {NAMESPACES}>\n      '
            + "\n      ".join(properties) + "\n    </rdf:Description>")


def alt(name: str, *items: tuple[str | None, str]) -> str:
    lis = "".join(f'<rdf:li xml:lang="{lang}">{text}</rdf:li>' if lang is not None
                  else f"<rdf:li>{text}</rdf:li>" for lang, text in items)
    return f"<{name}><rdf:Alt>{lis}</rdf:Alt></{name}>"


def array(name: str, kind: str, *items: str) -> str:
    lis = "".join(f"<rdf:li>{text}</rdf:li>" for text in items)
    return f"<{name}><rdf:{kind}>{lis}</rdf:{kind}></{name}>"


def text_utf16(text: str) -> PdfString:
    return PdfString(b"\xfe\xff" + text.encode("utf-16-be"))


def document(info: dict | None, *properties: str, xmp: bytes | None = None,
             direct_info: bool = False) -> bytes:
    """A page, the packet (the PDF/A-1b identification plus `properties`; b"" for no packet)
    and the Info dictionary (object 6 when indirect)."""
    builder = PdfBuilder()
    builder.add_page()
    if xmp is None:
        xmp = pdfa_xmp(extra_description=description(*properties) if properties else "")
    if xmp:
        builder.add_metadata(xmp)
    if info is not None:
        entries = {key: value if isinstance(value, PdfString) else PdfString(value.encode("latin-1"))
                   for key, value in info.items()}
        builder.trailer["Info"] = entries if direct_info else builder.add(entries)
    return builder.build()


def info_failures(data: bytes, profile: str = "1b") -> list[tuple[str, str]]:
    report = velt.validate_pdf_bytes(data, profile=profile)
    return [(f.rule_id, f.message) for f in report.failures if "-INFO-" in f.rule_id]


TEXT_FIELDS = [
    # Info key, rule, XMP name in the message, the XMP property carrying value v
    ("Title", "PDFA1B-INFO-TITLE-001", "dc:title['x-default']",
     lambda v: alt("dc:title", ("x-default", v))),
    ("Subject", "PDFA1B-INFO-SUBJECT-001", "dc:description['x-default']",
     lambda v: alt("dc:description", ("x-default", v))),
    ("Keywords", "PDFA1B-INFO-KEYWORDS-001", "pdf:Keywords",
     lambda v: f"<pdf:Keywords>{v}</pdf:Keywords>"),
    ("Creator", "PDFA1B-INFO-CREATOR-001", "xmp:CreatorTool",
     lambda v: f"<xmp:CreatorTool>{v}</xmp:CreatorTool>"),
    ("Producer", "PDFA1B-INFO-PRODUCER-001", "pdf:Producer",
     lambda v: f"<pdf:Producer>{v}</pdf:Producer>"),
]


@pytest.mark.parametrize("key, rule, xmp_name, prop", TEXT_FIELDS, ids=[f[0] for f in TEXT_FIELDS])
def test_text_field_mismatch_missing_and_match(key, rule, xmp_name, prop):
    assert info_failures(document({key: "same"}, prop("same"))) == []
    assert info_failures(document({key: "A"}, prop("B"))) == [
        (rule, f'Info {key} "A" is not equivalent to {xmp_name} ["B"]')]
    assert info_failures(document({key: "A"}, "<xmp:Nickname>n</xmp:Nickname>")) == [
        (rule, f'Info {key} "A" is not equivalent to {xmp_name} none')]
    # No Info entry: nothing to compare, whatever the packet says.
    assert info_failures(document({}, prop("B"))) == []


def test_comparison_is_exact_text():
    assert info_failures(document({"Keywords": "a, b"}, "<pdf:Keywords>a,b</pdf:Keywords>")) == [
        ("PDFA1B-INFO-KEYWORDS-001", 'Info Keywords "a, b" is not equivalent to pdf:Keywords ["a,b"]')]


@pytest.mark.parametrize("items, expected", [
    ([("x-default", "A"), ("de", "B")], "A"),
    ([("de", "B"), ("x-default", "A")], "A"),
    ([("de-de", "X"), ("X-Default", "Y")], "Y"),  # x-DEFAULT begins with x
    ([("de", "B"), ("fr", "C")], "B"),
])
def test_language_alternative_choice(items, expected):
    data = document({"Title": expected}, alt("dc:title", *items))
    assert info_failures(data) == []


@pytest.mark.parametrize("prop", [
    alt("dc:title", ("x-default", "A"), (None, "A")),  # an item without xml:lang
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\" rdf:parseType=\"Resource\">"
    "<dc:x>A</dc:x></rdf:li></rdf:Alt></dc:title>",  # a structured item
    array("dc:title", "Seq", "A"),  # not an alternative
], ids=["item-without-lang", "structured-item", "seq"])
def test_unusable_title_contributes_nothing(prop):
    assert info_failures(document({"Title": "A"}, prop)) == [
        ("PDFA1B-INFO-TITLE-001", "Info Title \"A\" is not equivalent to dc:title['x-default'] none")]


@pytest.mark.parametrize("props, creators", [
    ([array("dc:creator", "Bag", "Me")], "none"),  # a bag contributes nothing
    ([array("dc:creator", "Seq", "Me", "You")], '["Me", "You"]'),
    ([array("dc:creator", "Seq", "You")], '["You"]'),
    ([], "none"),
], ids=["bag", "two-items", "other", "absent"])
def test_author_mismatch(props, creators):
    data = document({"Author": "Me"}, *props)
    assert info_failures(data) == [
        ("PDFA1B-INFO-AUTHOR-001",
         f'Info Author "Me" does not equal the sole dc:creator entry {creators}')]


@pytest.mark.parametrize("kind", ["Seq", "Alt"])
def test_author_match(kind):
    assert info_failures(document({"Author": "Me"}, array("dc:creator", kind, "Me"))) == []


def test_without_packet_text_fields_fail_and_dates_are_skipped():
    info = {"Title": "T", "Author": "A", "Subject": "S", "Keywords": "K", "Creator": "C",
            "Producer": "P", "CreationDate": "D:2020", "ModDate": "D:2020"}
    expected = [
        ("PDFA1B-INFO-AUTHOR-001", 'Info Author "A" does not equal the sole dc:creator entry none'),
        ("PDFA1B-INFO-CREATOR-001", 'Info Creator "C" is not equivalent to xmp:CreatorTool none'),
        ("PDFA1B-INFO-KEYWORDS-001", 'Info Keywords "K" is not equivalent to pdf:Keywords none'),
        ("PDFA1B-INFO-PRODUCER-001", 'Info Producer "P" is not equivalent to pdf:Producer none'),
        ("PDFA1B-INFO-SUBJECT-001",
         "Info Subject \"S\" is not equivalent to dc:description['x-default'] none"),
        ("PDFA1B-INFO-TITLE-001", "Info Title \"T\" is not equivalent to dc:title['x-default'] none"),
    ]
    assert info_failures(document(info, xmp=b"")) == expected
    # A packet that cannot be parsed counts as none.
    assert info_failures(document(info, xmp=b"<x:xmpmeta")) == expected


def test_only_pdfa1_compares():
    data = document({"Title": "A"}, alt("dc:title", ("x-default", "B")))
    assert info_failures(data, "1a") == [
        ("PDFA1B-INFO-TITLE-001",
         "Info Title \"A\" is not equivalent to dc:title['x-default'] [\"B\"]")]
    for profile in ("2b", "3u", "ua1"):
        assert info_failures(data, profile) == []


def test_failures_carry_the_info_object_and_metadata_category():
    data = document({"Title": "A", "CreationDate": "D:2020"}, alt("dc:title", ("x-default", "B")),
                    "<xmp:CreateDate>2021</xmp:CreateDate>")
    report = velt.validate_pdf_bytes(data, profile="1b")
    found = [f for f in report.failures if "-INFO-" in f.rule_id]
    assert [f.rule_id for f in found] == ["PDFA1B-INFO-CREATIONDATE-001", "PDFA1B-INFO-TITLE-001"]
    for f in found:
        assert (f.object_id.object_number, f.object_id.generation) == (6, 0)
        assert f.category == velt.FailureCategory.METADATA
    direct = document({"Title": "A"}, alt("dc:title", ("x-default", "B")), direct_info=True)
    report = velt.validate_pdf_bytes(direct, profile="1b")
    assert [f.object_id for f in report.failures if "-INFO-" in f.rule_id] == [None]


def test_messages_quote_control_and_combining_characters():
    title = "a\tb\u0301\u0007\"\\"
    data = document({"Title": text_utf16(title)}, alt("dc:title", ("x-default", "e\u0301")))
    assert info_failures(data) == [
        ("PDFA1B-INFO-TITLE-001",
         "Info Title \"a\\tb\\u{301}\\u{7}\\\"\\\\\" is not equivalent to "
         "dc:title['x-default'] [\"e\\u{301}\"]")]


# Dates ----------------------------------------------------------------------

DATE_PAIRS = [
    # Info, XMP, equivalent
    ("D:20200101120000+01'00'", "2020-01-01T11:00:00Z", True),
    ("D:20200101120000+01'00", "2020-01-01T11:00:00Z", True),
    ("D:20200101120000", "2020-01-01T12:00:00Z", True),  # no zone in a PDF date: UTC
    ("D:20200101120000-05'30'", "2020-01-01T19:30:00+02:00", True),
    ("D:20200101120000Z", "2020-01-01T12:00:00.999Z", False),
    ("D:2020", "2020-01-01T00:00Z", True),
    ("D:20200101120000+01'00''", "2020-01-01T11:00:00Z", False),  # two apostrophes
    ("D:20200101120000+25'00'", "2020-01-01T12:00:00Z", True),  # offset out of range: 0
    ("D:20200101120000Z01'00'", "2020-01-01T12:00:00Z", False),
    ("D:\uff12\uff10\uff12\uff10\uff10\uff11\uff10\uff11", "2020-01-01T00:00:00Z", True),
    ("D:20200101120000.5", "2020-01-01T12:00:00Z", False),  # no fraction in PDF dates
    ("D:15000301", "1500-03-01T00:00:00Z", False),  # Julian before the cutover in Info
    ("20200101", "2020-01-01T00:00:00Z", False),  # no D: prefix
]


@pytest.mark.parametrize("info, xmp, equivalent", DATE_PAIRS)
def test_creation_date_pairs(info, xmp, equivalent):
    value = text_utf16(info) if not info.isascii() else info
    data = document({"CreationDate": value}, f"<xmp:CreateDate>{xmp}</xmp:CreateDate>")
    expected = [] if equivalent else [
        ("PDFA1B-INFO-CREATIONDATE-001",
         f'Info CreationDate "{info}" is not equivalent to xmp:CreateDate ["{xmp}"]')]
    assert info_failures(data) == expected


def test_modification_date():
    data = document({"ModDate": "D:20200101"}, "<xmp:ModifyDate>2020-01-02T00:00Z</xmp:ModifyDate>")
    assert info_failures(data) == [
        ("PDFA1B-INFO-MODDATE-001",
         'Info ModDate "D:20200101" is not equivalent to xmp:ModifyDate ["2020-01-02T00:00Z"]')]


def test_date_checks_need_both_sides():
    # No XMP date: not compared; no Info date: not compared.
    assert info_failures(document({"CreationDate": "D:2020", "ModDate": "D:2020"},
                                  "<xmp:Nickname>n</xmp:Nickname>")) == []
    assert info_failures(document({}, "<xmp:CreateDate>2020</xmp:CreateDate>",
                                  "<xmp:ModifyDate>2020</xmp:ModifyDate>")) == []


def test_malformed_xmp_date_is_reported_once_by_the_value_type_rule():
    data = document({"CreationDate": "D:2020", "ModDate": "D:2020"},
                    "<xmp:CreateDate>yesterday</xmp:CreateDate>",
                    "<xmp:ModifyDate>2021</xmp:ModifyDate>")
    report = velt.validate_pdf_bytes(data, profile="1b")
    rules = [f.rule_id for f in report.failures]
    assert "PDFA1B-XMP-PREDEFINED-VALUE-TYPE-001" in rules
    assert "PDFA1B-INFO-CREATIONDATE-001" not in rules
    assert "PDFA1B-INFO-MODDATE-001" in rules


# Dates without a zone are read in the host's zone; each case runs in a child with TZ set.

ZONE_SCRIPT = """
import sys, velt
sys.path.insert(0, {tests!r})
from test_info_consistency import document
import json
cases = json.loads(sys.argv[1])
out = []
for info, xmp in cases:
    data = document({{"CreationDate": info}}, f"<xmp:CreateDate>{{xmp}}</xmp:CreateDate>")
    report = velt.validate_pdf_bytes(data, profile="1b")
    out.append(not any(f.rule_id == "PDFA1B-INFO-CREATIONDATE-001" for f in report.failures))
print(json.dumps(out))
"""


def equivalences_in_zone(tz: str, cases: list[tuple[str, str]]) -> list[bool]:
    import json
    script = ZONE_SCRIPT.format(tests=str(Path(__file__).parent))
    env = dict(os.environ, TZ=tz)
    done = subprocess.run([sys.executable, "-c", script, json.dumps(cases)], env=env,
                          capture_output=True, text=True, check=True, timeout=120)
    return json.loads(done.stdout)


@pytest.mark.skipif(not Path("/usr/share/zoneinfo/Europe/Berlin").exists(),
                    reason="needs the system's zone data (tzdata)")
def test_local_xmp_dates_in_berlin():
    cases = [
        ("D:20200101110000Z", "2020-01-01T12:00:00"),  # winter, +01:00
        ("D:20200701100000Z", "2020-07-01T12:00:00"),  # summer, +02:00
        ("D:20200101120000Z", "2020-01-01T12:00:00"),
        # 02:30 does not exist on 29 March 2020: the offset after the change (+02:00) applies.
        ("D:20200329003000Z", "2020-03-29T02:30:00"),
        ("D:20200329013000Z", "2020-03-29T02:30:00"),
        # 02:30 happens twice on 25 October 2020: the later instant (+01:00) is taken.
        ("D:20201025013000Z", "2020-10-25T02:30:00"),
        ("D:20201025003000Z", "2020-10-25T02:30:00"),
        # A year alone is 30 November of the year before, local midnight.
        ("D:20191130000000+01'00'", "2020"),
        ("D:20200229000000+01'00'", "2020-03"),
        # Local mean time before standard zones: +00:53:28.
        ("D:15821015000000Z", "1582-10-15T00:53:28"),
    ]
    assert equivalences_in_zone("Europe/Berlin", cases) == [
        True, True, False, True, False, True, False, True, True, True]


@pytest.mark.skipif(not Path("/usr/share/zoneinfo/Pacific/Apia").exists(),
                    reason="needs the system's zone data (tzdata)")
def test_local_xmp_date_in_a_skipped_day_has_no_instant():
    # Samoa skipped 30 December 2011 entirely; a 24-hour gap gives no instant.
    cases = [("D:20111230120000-10'00'", "2011-12-30T12:00:00"),
             ("D:20111230120000+14'00'", "2011-12-30T12:00:00"),
             ("D:20111231120000+14'00'", "2011-12-31T12:00:00")]
    assert equivalences_in_zone("Pacific/Apia", cases) == [False, False, True]
