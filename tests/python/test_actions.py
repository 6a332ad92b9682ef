"""Actions: types, named actions, additional actions, file specifications, media clips and
outlines."""
import pytest

import velt
from pdfbuilder import PdfString, pdfa_builder
from test_structure import tagged

KEPT = ("ACTION", "NAMED", "WIDGET-ACTION", "WIDGET-ADDITIONAL", "FIELD-ADDITIONAL",
        "CATALOG-ADDITIONAL", "PAGE-ADDITIONAL", "FILE-SPEC-EMBEDDED", "MEDIA-CLIP", "OUTLINE")


def action_rules(builder, profile, limits=None):
    """This area's failures, with the profile prefix of the rule id replaced by X."""
    report = velt.validate_pdf_bytes(builder.build(), profile=profile, limits=limits)
    return [("X-" + f.rule_id.split("-", 1)[1], f.message) for f in report.failures
            if f.rule_id.split("-", 1)[1].startswith(KEPT)]


def page_of(builder, index=0):
    return builder.objects[builder.objects[builder.pages_ref.number]["Kids"][index].number]


def link(builder, **entries):
    ref = builder.add({"Type": "/Annot", "Subtype": "/Link", "Rect": [0, 0, 1, 1], "F": 4,
                       **entries})
    page_of(builder).setdefault("Annots", []).append(ref)
    return ref


TYPE = ("X-ACTION-TYPE-001", "annotation 0 on page 1 /A has a missing or forbidden /S")
NAMED = ("X-NAMED-ACTION-001",
         "annotation 0 on page 1 /A has a missing or forbidden named action /N")
EF = ("X-FILE-SPEC-EMBEDDED-FILE-001", "annotation 0 on page 1 /A /F contains an EF entry")


@pytest.mark.parametrize("action, only_1b, only_2b", [
    ({"S": "/URI", "URI": PdfString(b"http://x")}, [], []),
    ({"S": "/GoToE"}, [TYPE], []),
    ({"S": "/Launch"}, [TYPE], [TYPE]),
    ({}, [TYPE], [TYPE]),
    ({"S": "/Named", "N": "/Print"}, [NAMED], [NAMED]),
    ({"S": "/Named", "N": "/NextPage"}, [], []),
    ({"S": "/GoToR", "F": {"F": PdfString(b"a.pdf"), "EF": {"F": "null"}}}, [EF], []),
])
@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_action_types(profile, action, only_1b, only_2b):
    builder = pdfa_builder(1 if profile == "1b" else 2)
    link(builder, A=builder.add(action))
    assert action_rules(builder, profile) == (only_1b if profile == "1b" else only_2b)


W_A = ("X-WIDGET-ACTION-001", "annotation 0 on page 1 is a Widget containing /A")
W_AA = "annotation 0 on page 1 is a Widget containing /AA"


@pytest.mark.parametrize("profile, entries, expected", [
    ("1b", {"A": "GOTO"}, [W_A]),
    ("2b", {"A": "GOTO"}, [W_A]),
    ("1b", {"AA": {"E": "GOTO"}}, [("X-WIDGET-ADDITIONAL-ACTIONS-001", W_AA)]),
    ("2b", {"AA": {"E": "GOTO"}}, [("X-WIDGET-ACTION-001", W_AA)]),
])
def test_widget_actions(profile, entries, expected):
    builder = pdfa_builder(1 if profile == "1b" else 2)
    goto = builder.add({"S": "/GoTo", "D": [0, "/Fit"]})
    entries = {k: goto if v == "GOTO" else {"E": goto} for k, v in entries.items()}
    link(builder, Subtype="/Widget", **entries)
    assert action_rules(builder, profile) == expected


def test_catalog_page_and_field_additional_actions():
    builder = pdfa_builder(2)
    goto = builder.add({"S": "/GoTo", "D": [0, "/Fit"]})
    builder.catalog["AA"] = {"WC": goto}
    page_of(builder)["AA"] = {"O": goto}
    field = builder.add({"T": PdfString(b"f"), "AA": {"K": goto}})
    builder.catalog["AcroForm"] = {"Fields": [field]}
    assert action_rules(builder, "2b") == [
        ("X-CATALOG-ADDITIONAL-ACTIONS-001", "document catalog contains /AA"),
        ("X-FIELD-ADDITIONAL-ACTIONS-001", "AcroForm field 0 contains /AA"),
        ("X-PAGE-ADDITIONAL-ACTIONS-001", "page 1 contains /AA"),
    ]


def test_an_action_reached_twice_is_reported_once():
    builder = pdfa_builder()
    launch = builder.add({"S": "/Launch"})
    link(builder, A=launch)
    builder.catalog["OpenAction"] = launch
    report = velt.validate_pdf_bytes(builder.build(), profile="1b")
    assert [(f.message, f.object_id.object_number) for f in report.failures
            if "ACTION-TYPE" in f.rule_id] == [
        ("catalog /OpenAction has a missing or forbidden /S", launch.number)]


def test_next_chains_are_bounded_by_the_depth():
    builder = pdfa_builder()
    action = builder.add({"S": "/GoTo", "D": [0, "/Fit"]})
    for _ in range(199):
        action = builder.add({"S": "/GoTo", "D": [0, "/Fit"], "Next": action})
    link(builder, A=action)
    with pytest.raises(velt.SafetyLimitError):
        action_rules(builder, "1b", velt.SafetyLimits(max_reference_depth=100))
    assert action_rules(builder, "1b", velt.SafetyLimits(max_reference_depth=300)) == []


def test_next_array_context():
    builder = pdfa_builder()
    link(builder, A=builder.add({"S": "/GoTo", "Next": [builder.add({"S": "/GoTo"}),
                                                        builder.add({"S": "/Launch"})]}))
    assert action_rules(builder, "1b") == [
        ("X-ACTION-TYPE-001", "annotation 0 on page 1 /A /Next[1] has a missing or forbidden /S")]


CT = ("X-MEDIA-CLIP-CT-001", "annotation 0 on page 1 /A media clip is missing /CT")
ALT = ("X-MEDIA-CLIP-ALT-001",
       "annotation 0 on page 1 /A media clip is missing /Alt or /Alt has an incorrect value")


@pytest.mark.parametrize("clip, expected", [
    ({"CT": PdfString(b"video/mp4"), "Alt": [PdfString(b"en"), PdfString(b"A film")]}, []),
    ({"Alt": [PdfString(b"en"), PdfString(b"A film")]}, [CT]),
    ({"CT": PdfString(b"video/mp4"), "Alt": [PdfString(b"en"), PdfString(b"")]}, [ALT]),
    ({"CT": PdfString(b"video/mp4"), "Alt": [PdfString(b"en")]}, [ALT]),
])
def test_rendition_media_clips(clip, expected):
    builder, _ = tagged([])
    link(builder, A=builder.add({"S": "/Rendition", "R": {"S": "/MR", "C": clip}}))
    assert action_rules(builder, "ua1") == expected


OUTLINE = ("X-OUTLINE-LANGUAGE-001", "outline item is an outline entry")


@pytest.mark.parametrize("lang, expected", [(None, [OUTLINE]), ("en", [])])
def test_outline_language(lang, expected):
    builder, _ = tagged([], lang=lang)
    item = builder.add({"Title": PdfString(b"One")})
    builder.catalog["Outlines"] = {"First": item, "Last": item}
    assert action_rules(builder, "ua1") == expected


def test_a_flat_outline_of_many_items():
    builder = pdfa_builder()
    items = [builder.add({"Title": PdfString(b"x"), "A": {"S": "/Launch"}})
             for _ in range(20000)]
    for a, b in zip(items, items[1:]):
        builder.objects[a.number]["Next"] = b
    builder.objects[items[1].number]["First"] = builder.add({"A": {"S": "/Named", "N": "/Print"}})
    builder.catalog["Outlines"] = {"First": items[0]}
    assert action_rules(builder, "1b") == [
        ("X-ACTION-TYPE-001", "outline item /A has a missing or forbidden /S"),
        ("X-NAMED-ACTION-001", "outline item sibling child /A has a missing or forbidden named "
                               "action /N"),
    ]
