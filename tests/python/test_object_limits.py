"""Implementation limits of PDF values as written: integers, reals, strings, names, arrays and
dictionaries at their bound and one past it, in the PDF/A-1 and PDF/A-2 views."""

import pytest

import velt
from pdfbuilder import PdfString, Raw, pdfa_builder

OWN_RULES = {
    "INTEGER-RANGE-001", "REAL-RANGE-001", "REAL-MINIMUM-001", "STRING-LENGTH-001",
    "NAME-LENGTH-001", "ARRAY-LENGTH-001", "DICTIONARY-LENGTH-001", "INDIRECT-OBJECT-COUNT-001",
}

MESSAGES = {
    "INTEGER-RANGE-001": "an integer is outside the inclusive PDF/A range",
    "REAL-RANGE-001": "a real number is outside the inclusive PDF/A range",
    "REAL-MINIMUM-001": "a real number is nonzero but closer to zero than the PDF/A-2/3 minimum",
    "STRING-LENGTH-001": "a string exceeds the PDF/A string-length limit",
    "NAME-LENGTH-001": "a name exceeds the 127-byte PDF/A limit",
    "ARRAY-LENGTH-001": "an array exceeds the 8,191-entry PDF/A-1 limit",
    "DICTIONARY-LENGTH-001": "a dictionary exceeds the 4,095-entry PDF/A-1 limit",
}


def own_report(data: bytes, profile: str):
    report = velt.validate_pdf_bytes(data, profile=profile)
    out = []
    for f in report.failures:
        rule = f.rule_id.split("-", 1)[1]
        if rule in OWN_RULES:
            assert f.message == MESSAGES[rule]
            oid = f.object_id
            out.append((rule, None if oid is None else (oid.object_number, oid.generation)))
    return out, report.checks.failed


def with_value(value) -> tuple[bytes, int]:
    """The base document plus one object holding `value` nested in an array in a dictionary."""
    builder = pdfa_builder()
    ref = builder.add({"Holder": [value]})
    return builder.build(), ref.number


NAME_127 = "/" + "n" * 127
NAME_128 = "/" + "n" * 128


# (written value, rules under PDF/A-1b, rules under PDF/A-2b)
@pytest.mark.parametrize("value, rules_1b, rules_2b", [
    (2147483647, [], []),
    (-2147483648, [], []),
    (2147483648, ["INTEGER-RANGE-001"], ["INTEGER-RANGE-001"]),
    (-2147483649, ["INTEGER-RANGE-001"], ["INTEGER-RANGE-001"]),
    (Raw(b"1" * 40), ["INTEGER-RANGE-001"], ["INTEGER-RANGE-001"]),  # beyond 128 bits
    (Raw(b"32767.0"), [], []),
    (Raw(b"-32767.0"), [], []),
    (Raw(b"32767.5"), ["REAL-RANGE-001"], []),
    (Raw(b"3" + b"0" * 38 + b".0"), ["REAL-RANGE-001"], []),
    (Raw(b"4" + b"0" * 38 + b".0"), ["REAL-RANGE-001"], ["REAL-RANGE-001"]),
    (Raw(b"0." + b"0" * 39 + b"1"), [], ["REAL-MINIMUM-001"]),  # 1.0e-40
    (Raw(b"0.0"), [], []),
    (PdfString(b"s" * 32767), [], []),
    (PdfString(b"s" * 32768), [], ["STRING-LENGTH-001"]),
    (PdfString(b"s" * 65535), [], ["STRING-LENGTH-001"]),
    (PdfString(b"s" * 65536), ["STRING-LENGTH-001"], ["STRING-LENGTH-001"]),
    # Hexadecimal strings count decoded bytes.
    (PdfString(b"s" * 32768, hexadecimal=True), [], ["STRING-LENGTH-001"]),
    (NAME_127, [], []),
    (NAME_128, ["NAME-LENGTH-001"], ["NAME-LENGTH-001"]),
    # Names count their bytes after #xx escapes: 127 escaped bytes are 127 bytes.
    (Raw(b"/" + b"#41" * 127), [], []),
    (Raw(b"/" + b"#41" * 128), ["NAME-LENGTH-001"], ["NAME-LENGTH-001"]),
    (Raw(b"[" + b"0 " * 8191 + b"]"), [], []),
    (Raw(b"[" + b"null " * 8192 + b"]"), ["ARRAY-LENGTH-001"], []),
])
def test_value_limits(value, rules_1b, rules_2b):
    data, number = with_value(value)
    for profile, rules in [("1b", rules_1b), ("2b", rules_2b)]:
        failures, _ = own_report(data, profile)
        assert failures == [(rule, (number, 0)) for rule in rules], profile


@pytest.mark.parametrize("entries, fails", [
    ([f"/K{i} 1" for i in range(4095)], False),
    ([f"/K{i} 1" for i in range(4096)], True),
    # A null value does not count, nor does a repeated key.
    ([f"/K{i} 1" for i in range(4095)] + ["/Null null"], False),
    ([f"/K{i} 1" for i in range(4095)] + ["/K0 2"], False),
    # /A and /#41 are the same key.
    ([f"/K{i} 1" for i in range(4094)] + ["/A 1", "/#41 2"], False),
])
def test_dictionary_entries(entries, fails):
    builder = pdfa_builder()
    ref = builder.add(Raw(b"<< " + " ".join(entries).encode() + b" >>"))
    data = builder.build()
    assert own_report(data, "1b")[0] == ([("DICTIONARY-LENGTH-001", (ref.number, 0))]
                                         if fails else [])
    assert own_report(data, "2b")[0] == []


def test_object_ids_of_aggregated_findings():
    # Two bad integers in one object: one failure at that object, two checks.
    builder = pdfa_builder()
    ref = builder.add({"A": 2147483648, "B": -2147483649})
    failures, checks = own_report(builder.build(), "2b")
    assert failures == [("INTEGER-RANGE-001", (ref.number, 0))]

    # Two objects: the first one's, and every finding is a check.
    builder = pdfa_builder()
    first = builder.add({"A": 2147483648})
    builder.add({"A": 2147483648})
    failures, checks_two = own_report(builder.build(), "2b")
    assert failures == [("INTEGER-RANGE-001", (first.number, 0))]
    assert checks_two == checks


def test_stream_dictionaries_are_examined():
    builder = pdfa_builder()
    stream = builder.add_stream(b"data", {"Big": 4294967296, "Tiny": Raw(b"-32768.5")})
    failures, _ = own_report(builder.build(), "1b")
    assert failures == [("INTEGER-RANGE-001", (stream.number, 0)),
                        ("REAL-RANGE-001", (stream.number, 0))]


def test_lazy_verdict_agrees():
    data, _ = with_value(2147483648)
    assert velt.is_pdf_compliant_bytes(data, profile="2b") is False
    assert velt.validate_pdf_bytes(data, profile="2b").is_compliant is False


def test_values_inside_object_streams_are_examined_as_the_reader_holds_them():
    # The reader holds reals in 32 bits: 4e38 becomes an infinity, out of range for PDF/A-2 too.
    builder = pdfa_builder(2)
    data, (real_holder, integer_holder) = builder.build_with_object_stream(
        [{"Inf": Raw(b"4" + b"0" * 38 + b".0")}, {"Big": 2147483648}])
    assert own_report(data, "2b")[0] == [("INTEGER-RANGE-001", (integer_holder, 0)),
                                         ("REAL-RANGE-001", (real_holder, 0))]


def test_dead_object_is_not_measured():
    # An object number that the cross-reference table marks free is not part of the document.
    for free, expected in [(True, []), (False, [("INTEGER-RANGE-001", None)])]:
        builder = pdfa_builder()
        ref = builder.add({"Holder": [2147483648]})
        if free:
            builder.free.add(ref.number)
        failures, _ = own_report(builder.build(), "1b")
        assert failures == [(rule, (ref.number, 0)) for rule, _ in expected]


@pytest.mark.parametrize("code, rules_1b, rules_2b", [
    (b"{ 9999999999 }", ["INTEGER-RANGE-001"], ["INTEGER-RANGE-001"]),
    (b"{ -2147483648 add 2147483647 sub }", [], []),
    (b"{ 40000.5 mul } % 9999999999 in a comment", ["REAL-RANGE-001"], []),
    (b"{1e39 exch}", ["REAL-RANGE-001"], ["REAL-RANGE-001"]),
    (b"{ 1.0E-40 }", [], ["REAL-MINIMUM-001"]),
])
def test_calculator_function_code_obeys_the_number_limits(code, rules_1b, rules_2b):
    builder = pdfa_builder()
    function = builder.add_stream(code, {"FunctionType": 4, "Domain": [0, 1], "Range": [0, 1]},
                                  compress=True)
    data = builder.build()
    for profile, rules in [("1b", rules_1b), ("2b", rules_2b)]:
        assert own_report(data, profile)[0] == [(rule, (function.number, 0)) for rule in rules]


@pytest.mark.parametrize("number, fails", [
    (b"34039" + b"0" * 34 + b".0", True),
    (b"34029" + b"0" * 34 + b".0", False),   # above the float range, within 3.403e38
    (b"-34039" + b"0" * 34, False),           # an integer: the integer rule's
])
def test_content_reals_against_the_pdfa2_range(number, fails):
    builder = pdfa_builder(2, "B", "1.7")
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    stream = builder.add_stream(b"1 0 0 1 " + number + b" 0 cm")
    builder.objects[page.number]["Contents"] = stream
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    found = [(f.message, f.object_id.object_number) for f in report.failures
             if f.rule_id == "PDFA2B-REAL-RANGE-001"]
    value = number.decode().rstrip("0").rstrip(".") if b"." in number else ""
    assert found == ([(f"page 1 contains real value {value} outside the PDF/A-2/3 range",
                       stream.number)] if fails else [])
