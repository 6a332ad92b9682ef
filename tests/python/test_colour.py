"""Output intents, ICC-based colour spaces, DeviceN and Separation spaces, and device colour
against the PDF/A output colour space."""

import pytest

import velt
from pdfbuilder import PdfBuilder, Ref, icc_profile, pdfa_builder


def pdfa(part: int) -> PdfBuilder:
    return pdfa_builder(part, "B", "1.4" if part == 1 else "1.7")


def add_intent(builder: PdfBuilder, profile, subtype: str = "/GTS_PDFA1", **entries) -> Ref:
    """Appends an output intent; `profile` is a Ref, bytes (a new profile stream) or None."""
    intent = {"Type": "/OutputIntent", "S": subtype, **entries}
    if isinstance(profile, bytes):
        profile = builder.add_stream(profile, {"N": 3})
    if profile is not None:
        intent["DestOutputProfile"] = profile
    builder.catalog.setdefault("OutputIntents", []).append(builder.add(intent))
    return profile


def failures(data: bytes, profile: str, prefix: str) -> list[tuple[str, str, tuple | None]]:
    """(rule id, message, object id) of the failures whose rule id ends with `prefix`'s words."""
    report = velt.validate_pdf_bytes(data, profile=profile)
    out = []
    for f in report.failures:
        if f.rule_id.split("-", 1)[1].startswith(prefix):
            oid = f.object_id
            out.append((f.rule_id, f.message,
                        None if oid is None else (oid.object_number, oid.generation)))
    return out


def catalog_id(builder: PdfBuilder) -> tuple:
    return (builder.catalog_ref.number, 0)


# Output intents ---------------------------------------------------------------------------

def test_no_output_intent_gives_no_output_intent_failure():
    for part in (1, 2):
        assert failures(pdfa(part).build(), f"{part}b", "OUTPUTINTENT") == []


def test_two_pdfa_intents_on_one_profile_agree():
    builder = pdfa(1)
    profile = add_intent(builder, icc_profile())
    add_intent(builder, profile)
    assert failures(builder.build(), "1b", "OUTPUTINTENT") == []


def test_different_indirect_profiles_give_one_identity_failure_at_the_catalog():
    builder = pdfa(1)
    first = add_intent(builder, icc_profile())
    second = add_intent(builder, icc_profile())
    add_intent(builder, icc_profile())
    assert failures(builder.build(), "1b", "OUTPUTINTENT") == [(
        "PDFA1B-OUTPUTINTENT-IDENTITY-001",
        f"output intents reference different indirect destination profiles: "
        f"{first.number} 0 and {second.number} 0",
        catalog_id(builder))]


@pytest.mark.parametrize("header, part, expected", [
    (icc_profile("mntr", "RGB ", (4, 2)), 1,
     'ICC output profile has class "mntr", colour space "RGB ", and version 4.2'),
    (icc_profile("mntr", "RGB ", (4, 2)), 2, None),
    (icc_profile("prtr", "CMYK", (2, 1)), 1, None),
    (icc_profile("scnr", "RGB ", (2, 1)), 1,
     'ICC output profile has class "scnr", colour space "RGB ", and version 2.1'),
    (icc_profile("scnr", "RGB ", (2, 1)), 2,
     'ICC output profile has class "scnr", colour space "RGB ", and version 2.1'),
    (icc_profile("mntr", "Lab ", (2, 1)), 2,
     'ICC output profile has class "mntr", colour space "Lab ", and version 2.1'),
    (icc_profile("mnt\0", "RGB ", (5, 0)), 2,
     'ICC output profile has class "mnt\\0", colour space "RGB ", and version 5.0'),
    (b"0123456789", 1,
     "ICC output profile is shorter than the 20-byte header prefix required by this check"),
])
def test_destination_profile_header(header, part, expected):
    builder = pdfa(part)
    profile = add_intent(builder, header)
    got = failures(builder.build(), f"{part}b", "OUTPUTINTENT")
    prefix = "PDFA1B" if part == 1 else "PDFA2B"
    assert got == ([] if expected is None else [
        (f"{prefix}-OUTPUTINTENT-001", f"{profile.number} 0: {expected}", (profile.number, 0))])


def test_several_profile_findings_join_into_one_failure_without_object_id():
    builder = pdfa(1)
    good = add_intent(builder, icc_profile())
    short = add_intent(builder, b"short")
    old = add_intent(builder, icc_profile("mntr", "RGB ", (4, 0)))
    got = failures(builder.build(), "1b", "OUTPUTINTENT-001")
    assert good and got == [(
        "PDFA1B-OUTPUTINTENT-001",
        f"{short.number} 0: ICC output profile is shorter than the 20-byte header prefix "
        f"required by this check; {old.number} 0: ICC output profile has class \"mntr\", "
        f"colour space \"RGB \", and version 4.0", None)]
    report = velt.validate_pdf_bytes(builder.build(), profile="1b")
    # One check for the rule, however many profiles it names (the identity rule adds one).
    assert report.checks.failed == len(report.failures)


def test_undecodable_destination_profile_reports_the_decoding_error():
    builder = pdfa(1)
    profile = builder.add_stream(b"not flate", {"N": 3, "Filter": "/FlateDecode"})
    add_intent(builder, profile)
    [(rule, message, oid)] = failures(builder.build(), "1b", "OUTPUTINTENT")
    assert rule == "PDFA1B-OUTPUTINTENT-001" and oid == (profile.number, 0)
    assert message.startswith(f"{profile.number} 0: could not decode ICC output profile stream: ")


@pytest.mark.parametrize("profile, expected", [("1b", []), ("2b", [1]), ("3b", [1])])
def test_pdfx_intent_with_profile_reference(profile, expected):
    builder = pdfa(int(profile[0]))
    add_intent(builder, None, "/GTS_PDFX", DestOutputProfileRef={"URL": b"x"})
    add_intent(builder, None, "/GTS_PDFX", DestOutputProfileRef={"URL": b"y"})
    got = failures(builder.build(), profile, "OUTPUTINTENT")
    assert got == [(f"PDFA{profile.upper()}-OUTPUTINTENT-PROFILE-REF-001",
                    "a PDF/X OutputIntent contains the forbidden /DestOutputProfileRef entry",
                    catalog_id(builder))] * len(expected)
