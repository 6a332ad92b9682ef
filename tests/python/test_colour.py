"""Output intents, ICC-based colour spaces, DeviceN and Separation spaces, and device colour
against the PDF/A output colour space."""

import zlib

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


# Device colour against the output colour space ----------------------------------------------

def page_with(builder: PdfBuilder, content: bytes, resources: dict | None = None) -> Ref:
    """Replaces the base document's empty page by one with this content."""
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    entries = builder.objects[page.number]
    entries["Contents"] = builder.add_stream(content)
    if resources is not None:
        entries["Resources"] = resources
    return page


def test_device_rgb_under_a_cmyk_output_intent():
    builder = pdfa(2)
    add_intent(builder, icc_profile("prtr", "CMYK"))
    page_with(builder, b"/DeviceRGB cs 0 0 1 rg 0 0 1 1 re f")
    assert failures(builder.build(), "2b", "DEVICE-") == [(
        "PDFA2B-DEVICE-RGB-001",
        "DeviceRGB is selected in page 1/cs, but the PDF/A-2b output colour space is CMYK", None)]
    # The device colour is selected on page 1.
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    assert [f.page for f in report.failures if f.rule_id == "PDFA2B-DEVICE-RGB-001"] == [1]


# Messages name the profile validated: {profile} stands for it.
RGB_NONE = ("DEVICE-RGB-001",
            "DeviceRGB is selected in page 1/cs, but no {profile} output colour space is defined")
GRAY_NONE = ("DEVICE-GRAY-001", "DeviceGray is selected in page 1/DefaultGray, but no {profile} "
             "output colour space is defined")


@pytest.mark.parametrize("content, intent, expected", [
    (b"/DeviceRGB cs 0 0 1 1 re f", "RGB ", []),
    (b"/DeviceRGB cs 0 0 1 1 re f", None, [RGB_NONE]),
    (b"/DeviceCMYK CS 0 0 m 1 1 l S", "CMYK", []),
    (b"/DeviceCMYK CS 0 0 m 1 1 l S", "RGB ", [(
        "DEVICE-CMYK-001", "DeviceCMYK is selected in page 1/CS, but the {profile} output colour "
        "space is RGB")]),
    (b"0.5 g 0 0 1 1 re f", "CMYK", []),
    (b"0.5 g 0 0 1 1 re f", None, [GRAY_NONE]),
    (b"0 0 1 1 re f", None, [(
        "DEVICE-GRAY-001", "DeviceGray is selected in content default DeviceGray, but no "
        "{profile} output colour space is defined")]),
    # One failure per device space with its first context (the report sorts them by rule id).
    (b"0.5 g /DeviceCMYK cs /DeviceRGB cs /DeviceRGB CS /DeviceCMYK CS 0 0 1 1 re f", None, [
        ("DEVICE-CMYK-001",
         "DeviceCMYK is selected in page 1/cs, but no {profile} output colour space is defined"),
        GRAY_NONE, RGB_NONE]),
])
@pytest.mark.parametrize("part", [1, 2])
def test_device_colour_rules(content, intent, expected, part):
    builder = pdfa(part)
    if intent:
        add_intent(builder, icc_profile("prtr", intent))
    page_with(builder, content)
    prefix = f"PDFA{part}B"
    assert failures(builder.build(), f"{part}b", "DEVICE-") == [
        (f"{prefix}-{rule}", message.format(profile=f"PDF/A-{part}b"), None)
        for rule, message in expected]


def test_a_short_last_pdfa_profile_leaves_no_output_colour_space():
    builder = pdfa(1)
    add_intent(builder, icc_profile("mntr", "RGB "))
    add_intent(builder, b"0123456789")
    page_with(builder, b"/DeviceRGB cs 0 0 1 1 re f")
    assert [m for _, m, _ in failures(builder.build(), "1b", "DEVICE-")] == [RGB_NONE[1].format(profile="PDF/A-1b")]


def test_default_rgb_as_icc_based_stands_in_for_device_rgb():
    builder = pdfa(1)
    add_intent(builder, icc_profile("prtr", "CMYK"))
    profile = builder.add_stream(icc_profile("mntr", "RGB "), {"N": 3})
    page_with(builder, b"/DeviceRGB cs 0 0 1 rg 0 0 1 1 re f",
              {"ColorSpace": {"DefaultRGB": ["/ICCBased", profile]}})
    report = velt.validate_pdf_bytes(builder.build(), profile="1b")
    assert [f.rule_id for f in report.failures] == []


# ICC-based profiles ---------------------------------------------------------------------------

def icc_page(builder: PdfBuilder, data: bytes, n=3, **entries) -> Ref:
    profile = builder.add_stream(data, {"N": n, **entries} if n is not None else entries)
    page_with(builder, b"/CS0 cs 0 0 1 1 re f /CS0 CS 0 0 m 1 1 l S",
              {"ColorSpace": {"CS0": ["/ICCBased", profile]}})
    return profile


def header_text(device_class, space, version):
    return (f"ICCBased profile has class {device_class}, colour space {space}, and version "
            f"{version}")


@pytest.mark.parametrize("header, n, pdfa1, pdfa2, components", [
    (icc_profile("mntr", "RGB ", (2, 1)), 3, None, None, None),
    (icc_profile("scnr", "Lab ", (2, 1)), 3, None, None, None),
    (icc_profile("spac", "GRAY", (2, 1)), 1, None, None, None),
    (icc_profile("mntr", "RGB ", (4, 3)), 3, header_text('"mntr"', '"RGB "', "4.3"), None, None),
    (icc_profile("abst", "RGB ", (2, 1)), 3, header_text('"abst"', '"RGB "', "2.1"),
     header_text('"abst"', '"RGB "', "2.1"), None),
    (icc_profile("prtr", "CMYK", (5, 0)), 4, header_text('"prtr"', '"CMYK"', "5.0"),
     header_text('"prtr"', '"CMYK"', "5.0"), None),
    (icc_profile("mntr", "RGB ", (2, 1)), 4, None, None,
     'ICCBased profile has /N 4 and data colour space "RGB "'),
    (icc_profile("mntr", "RGB ", (2, 1)), None, None, None,
     'ICCBased profile has /N none and data colour space "RGB "'),
    (icc_profile("mntr", "RGB ", (2, 1)), "/Three", None, None,
     'ICCBased profile has /N none and data colour space "RGB "'),
    (icc_profile("prtr", "GRAY", (2, 1)), 3, None, None,
     'ICCBased profile has /N 3 and data colour space "GRAY"'),
    # Signatures as debug text: each byte is the character of its code point.
    (icc_profile("mnt\0", "\x80ABC", (2, 1)), 3, header_text('"mnt\\0"', '"\\u{80}ABC"', "2.1"),
     header_text('"mnt\\0"', '"\\u{80}ABC"', "2.1"),
     'ICCBased profile has /N 3 and data colour space "\\u{80}ABC"'),
    (icc_profile("\xe9\xa0\"x", "RGB ", (2, 1)), 3, header_text('"é\\u{a0}\\"x"', '"RGB "', "2.1"),
     header_text('"é\\u{a0}\\"x"', '"RGB "', "2.1"), None),
    # A profile without a header fails the PDF/A-1 header rule; under PDF/A-2 and 3 only the
    # component rule reports it.
    (b"0123456789", 3,
     "ICCBased profile is shorter than the 20-byte header prefix required by this check", None,
     "ICCBased profile is too short to determine its data colour space"),
])
def test_icc_profile_header_and_components(header, n, pdfa1, pdfa2, components):
    for part, expected in ((1, pdfa1), (2, pdfa2)):
        builder = pdfa(part)
        add_intent(builder, icc_profile("prtr", "CMYK"))
        profile = icc_page(builder, header, n)
        got = failures(builder.build(), f"{part}b", "ICCBASED")
        prefix = f"PDFA{part}B"
        want = []
        if expected:
            want.append((f"{prefix}-ICCBASED-001", expected, (profile.number, 0)))
        if components:
            want.append((f"{prefix}-ICCBASED-COMPONENTS-001", components, (profile.number, 0)))
        assert got == want, part


def test_icc_profile_with_an_indirect_component_count():
    builder = pdfa(1)
    add_intent(builder, icc_profile("prtr", "CMYK"))
    icc_page(builder, icc_profile("mntr", "RGB "), builder.add(3))
    assert failures(builder.build(), "1b", "ICCBASED") == []


def test_one_profile_used_on_many_pages_is_reported_once():
    builder = pdfa(1)
    add_intent(builder, icc_profile("prtr", "CMYK"))
    profile = icc_page(builder, icc_profile("abst", "RGB "))
    for _ in range(9):
        builder.add_page(b"/CS0 cs 0 0 1 1 re f",
                         resources={"ColorSpace": {"CS0": ["/ICCBased", profile]}})
    report = velt.validate_pdf_bytes(builder.build(), profile="1b")
    icc = [f for f in report.failures if f.rule_id == "PDFA1B-ICCBASED-001"]
    assert len(icc) == 1 and report.checks.failed == len(report.failures)


@pytest.mark.parametrize("size", range(20))
def test_icc_streams_shorter_than_the_header(size):
    builder = pdfa(1)
    add_intent(builder, icc_profile("prtr", "CMYK"))
    profile = icc_page(builder, bytes(size))
    assert [(rule, oid) for rule, _, oid in failures(builder.build(), "1b", "ICCBASED")] == [
        ("PDFA1B-ICCBASED-001", (profile.number, 0)),
        ("PDFA1B-ICCBASED-COMPONENTS-001", (profile.number, 0))]


def test_icc_stream_over_the_decode_bound_is_a_limit_error():
    builder = pdfa(2)
    icc_page(builder, zlib.compress(bytes(100000)), Filter="/FlateDecode")
    limits = velt.SafetyLimits(max_decoded_stream_size=1000)
    with pytest.raises(velt.SafetyLimitError) as info:
        velt.validate_pdf_bytes(builder.build(), profile="2b", limits=limits)
    assert str(info.value) == ("ICC profile stream exceeds the decoded-size limit: ICCBased "
                               "profile: decoded output exceeded 1000 bytes"
                               " (raise it with max_decoded_stream_size)")


def test_undecodable_icc_stream_is_a_finding():
    builder = pdfa(1)
    add_intent(builder, icc_profile("prtr", "CMYK"))
    profile = icc_page(builder, b"not flate", Filter="/FlateDecode")
    got = failures(builder.build(), "1b", "ICCBASED")
    assert [(rule, oid) for rule, _, oid in got] == [
        ("PDFA1B-ICCBASED-001", (profile.number, 0)),
        ("PDFA1B-ICCBASED-COMPONENTS-001", (profile.number, 0))]
    assert got[0][1].startswith("could not decode ICCBased profile stream: ")
    assert got[1][1] == "could not decode the ICCBased profile colour space"


# DeviceN and Separation -------------------------------------------------------------------

def colorants(count: int) -> list:
    return [f"/Spot{i}" for i in range(count)]


@pytest.mark.parametrize("count, failing_profiles", [
    (8, []), (9, ["1b"]), (32, ["1b"]), (33, ["1b", "2b"])])
def test_devicen_component_limits(count, failing_profiles):
    for profile in ("1b", "2b"):
        builder = pdfa(int(profile[0]))
        add_intent(builder, icc_profile("prtr", "CMYK"))
        names = ["/Cyan"] * count
        tint = builder.add({"FunctionType": 2, "Domain": [0, 1], "N": 1})
        page_with(builder, b"/CS0 cs 0 0 1 1 re f",
                  {"ColorSpace": {"CS0": ["/DeviceN", names, "/DeviceCMYK", tint]}})
        got = failures(builder.build(), profile, "DEVICEN-COMPONENTS")
        if profile not in failing_profiles:
            assert got == []
            continue
        # The selection, then the page object that holds the array: two findings, the first
        # without an object id.
        assert got == [(f"PDFA{profile.upper()}-DEVICEN-COMPONENTS-001",
                        f"direct DeviceN space: page 1/cs uses a DeviceN colour space with "
                        f"{count} components", None)]


PROCESS_FOO = {"Process": {"ColorSpace": "/DeviceCMYK", "Components": ["/Foo"]}}


@pytest.mark.parametrize("names, attributes, failing", [
    (["/Cyan", "/Spot1"], None, True),
    (["/Cyan", "/Spot1"], {"Colorants": {}}, True),
    (["/Cyan", "/Spot1"],
     {"Colorants": {"Spot1": ["/Separation", "/Spot1", "/DeviceCMYK", "TINT"]}}, False),
    # None is no colorant.
    (["/None", "/None", "/Spot1"],
     {"Colorants": {"Spot1": ["/Separation", "/Spot1", "/DeviceCMYK", "TINT"]}}, False),
    # The process colorants are those of /Process /Components where there is one.
    (["/Foo"], PROCESS_FOO, False),
    (["/Foo"], None, True),
    (["/Cyan"], PROCESS_FOO, True),
])
def test_devicen_spot_colorants(names, attributes, failing):
    for profile in ("1b", "2b"):
        builder = pdfa(int(profile[0]))
        add_intent(builder, icc_profile("prtr", "CMYK"))
        tint = builder.add({"FunctionType": 2, "Domain": [0, 1], "N": 1})
        space = ["/DeviceN", names, "/DeviceCMYK", tint]
        if attributes is not None:
            if "Spot1" in attributes.get("Colorants", {}):
                attributes["Colorants"]["Spot1"][3] = tint
            space.append(attributes)
        # The space as an indirect object: the file-wide scan names it.
        ref = builder.add(space)
        page_with(builder, b"/CS0 cs 0 0 1 1 re f", {"ColorSpace": {"CS0": ref}})
        got = failures(builder.build(), profile, "DEVICEN-COLORANTS")
        if profile == "1b" or not failing:
            assert got == []
        else:
            assert got == [("PDFA2B-DEVICEN-COLORANTS-001", "direct DeviceN space: page 1/cs uses "
                            "a spot colour without a matching DeviceN /Colorants entry", None)]


def tint_function(builder: PdfBuilder, c1: list) -> Ref:
    return builder.add({"FunctionType": 2, "Domain": [0, 1], "C0": [0, 0, 0, 0], "C1": c1,
                        "N": 1})


def separation_page(builder: PdfBuilder, first, second) -> None:
    page_with(builder, b"/A cs 1 scn 0 0 1 1 re f /B cs 1 scn 0 0 1 1 re f",
              {"ColorSpace": {"A": ["/Separation", "/Gold", "/DeviceCMYK", first],
                              "B": ["/Separation", "/Gold", "/DeviceCMYK", second]}})


SEPARATION = ("PDFA2B-SEPARATION-CONSISTENCY-001",
              "Separation /Gold has inconsistent alternate space or tint transform", None)


@pytest.mark.parametrize("second_c1, expected", [
    ([0, 0, 1, 0], []), ([0, 1, 0, 0], [SEPARATION])])
def test_separations_of_one_name(second_c1, expected):
    builder = pdfa(2)
    add_intent(builder, icc_profile("prtr", "CMYK"))
    separation_page(builder, tint_function(builder, [0, 0, 1, 0]),
                    tint_function(builder, second_c1))
    assert failures(builder.build(), "2b", "SEPARATION") == expected
    assert failures(builder.build(), "1b", "SEPARATION") == []


def doubled_tint(builder: PdfBuilder, levels: int, bottom) -> Ref:
    """A stitching function whose /Functions name the level below twice, `levels` deep."""
    below = bottom
    for _ in range(levels):
        below = builder.add({"FunctionType": 3, "Domain": [0, 1], "Functions": [below, below],
                             "Bounds": [0.5], "Encode": [0, 1, 0, 1]})
    return below


@pytest.mark.parametrize("differs", [False, True])
def test_separation_comparison_of_a_doubling_dag(differs):
    builder = pdfa(2)
    add_intent(builder, icc_profile("prtr", "CMYK"))
    first = doubled_tint(builder, 60, tint_function(builder, [0, 0, 1, 0]))
    second = doubled_tint(builder, 60, tint_function(builder, [0, 1 if differs else 0, 1, 0]))
    separation_page(builder, first, second)
    assert failures(builder.build(), "2b", "SEPARATION") == ([SEPARATION] if differs else [])


def test_undecodable_tint_stream_ends_the_validation():
    builder = pdfa(2)
    bad = builder.add_stream(b"not flate", {"FunctionType": 4, "Domain": [0, 1],
                                            "Range": [0, 1, 0, 1, 0, 1, 0, 1],
                                            "Filter": "/FlateDecode"})
    other = builder.add_stream(b"not flate", {"FunctionType": 4, "Domain": [0, 1],
                                              "Range": [0, 1, 0, 1, 0, 1, 0, 1],
                                              "Filter": "/FlateDecode"})
    separation_page(builder, bad, other)
    with pytest.raises(velt.ParseError, match="^required object has an unexpected type: could "
                                              "not decode Separation stream$"):
        velt.validate_pdf_bytes(builder.build(), profile="2b")


def test_flate_bomb_as_tint_stream_ends_the_validation():
    builder = pdfa(2)
    bomb = zlib.compress(bytes(1 << 20))
    first = builder.add_stream(bomb, {"FunctionType": 4, "Domain": [0, 1],
                                      "Filter": "/FlateDecode"})
    second = builder.add_stream(bomb, {"FunctionType": 4, "Domain": [0, 1],
                                       "Filter": "/FlateDecode"})
    separation_page(builder, first, second)
    limits = velt.SafetyLimits(max_decoded_stream_size=4096)
    with pytest.raises(velt.ValidationError, match="could not decode Separation stream"):
        velt.validate_pdf_bytes(builder.build(), profile="2b", limits=limits)


# Colour as a renderer paints it ------------------------------------------------------------

GRAY_DEFAULT = ("DEVICE-GRAY-001", "DeviceGray is selected in content default DeviceGray, but "
                "no PDF/A-1b output colour space is defined")


def device_findings(builder: PdfBuilder, contents, resources: dict) -> list[tuple[str, str]]:
    """The device-colour failures of a PDF/A-1b page without output intent; `contents` is one
    stream or a list of them (a /Contents array)."""
    page = page_with(builder, b"", resources)
    if isinstance(contents, list):
        builder.objects[page.number]["Contents"] = [builder.add_stream(c) for c in contents]
    else:
        builder.objects[page.number]["Contents"] = builder.add_stream(contents)
    return [(rule.split("-", 1)[1], message)
            for rule, message, _ in failures(builder.build(), "1b", "DEVICE-")]


def icc(builder: PdfBuilder, space: str = "RGB ") -> list:
    n = {"GRAY": 1, "RGB ": 3, "CMYK": 4}[space]
    return ["/ICCBased", builder.add_stream(icc_profile("prtr", space), {"N": n})]


def separation_gray(builder: PdfBuilder) -> list:
    tint = builder.add({"FunctionType": 2, "Domain": [0, 1], "C0": [0], "C1": [1], "N": 1})
    return ["/Separation", "/Spot", "/DeviceGray", tint]


@pytest.mark.parametrize("contents, spaces, expected", [
    # The streams of a /Contents array are one stream: CS takes the operand of the first.
    ([b"/CS0", b"CS 0 0 m 0 10 l S"], lambda b: {"CS0": icc(b)}, []),
    # Painting before any colour is set uses DeviceGray, which DefaultGray replaces.
    (b"0 0 10 10 re f", lambda b: {"DefaultGray": ["/CalGray", {"WhitePoint": [1, 1, 1]}]}, []),
    # A stencil mask paints with the fill colour.
    (b"BI /W 1 /H 1 /IM true ID \x00 EI", lambda b: {}, [GRAY_DEFAULT]),
    (b"0 0 1 rg BI /W 1 /H 1 /IM true /CS /G ID \x00 EI", lambda b: {}, [(
        "DEVICE-RGB-001", "DeviceRGB is selected in page 1/DefaultRGB, but no PDF/A-1b output "
                          "colour space is defined")]),
    # An operand that names no colour space leaves the current one.
    (b"/c CS 0 0 m 1 1 l S", lambda b: {}, [GRAY_DEFAULT]),
    (b"/DeviceRGB CS /Bad CS /Empty CS /Dict CS 0 0 m 1 1 l S",
     lambda b: {"Bad": ["/INVALID"], "Empty": [], "Dict": {}},
     [("DEVICE-RGB-001", "DeviceRGB is selected in page 1/CS, but no PDF/A-1b output colour "
                         "space is defined")]),
    # CalCMYK is DeviceCMYK.
    (b"/CS0 cs 0 0 10 10 re f", lambda b: {"CS0": ["/CalCMYK", {}]},
     [("DEVICE-CMYK-001", "DeviceCMYK is selected in page 1/cs, but no PDF/A-1b output colour "
                          "space is defined")]),
    # A Default space substitutes once: device spaces inside it stay device spaces.
    (b"0 0 0 1 k 0 0 10 10 re f", lambda b: {"DefaultCMYK": "/DeviceCMYK"},
     [("DEVICE-CMYK-001", "DeviceCMYK is selected in page 1/DefaultCMYK, but no PDF/A-1b "
                          "output colour space is defined")]),
    (b"0.5 g 0 0 10 10 re f", lambda b: {"DefaultGray": separation_gray(b)},
     [("DEVICE-GRAY-001", "DeviceGray is selected in page 1/DefaultGray/alternate or base, but "
                          "no PDF/A-1b output colour space is defined")]),
    # A Default that is no colour space is ignored.
    (b"0.5 g 0 0 10 10 re f", lambda b: {"DefaultGray": "/Nothing"},
     [(GRAY_NONE[0], GRAY_NONE[1].format(profile="PDF/A-1b"))]),
    # Family names are never resources.
    (b"/Pattern cs 0 0 10 10 re f", lambda b: {"Pattern": "/Pattern"}, []),
    (b"0 0 0 1 k 0 0 10 10 re f", lambda b: {"DefaultCMYK": icc(b, "CMYK")}, []),
])
def test_device_colour_as_painted(contents, spaces, expected):
    builder = pdfa(1)
    found = device_findings(builder, contents, {"ColorSpace": spaces(builder)})
    assert found == expected
