"""Annotations: PDF/A types, flags, opacity, colour and appearances; PDF/UA tagging."""
import pytest

import velt
from pdfbuilder import PdfString, Raw, pdfa_builder
from test_structure import E, tagged


def annotation_rules(builder, profile, prefixes):
    """This area's failures, with the profile prefix of the rule id replaced by X."""
    report = velt.validate_pdf_bytes(builder.build(), profile=profile)
    return [("X-" + f.rule_id.split("-", 1)[1], f.message) for f in report.failures
            if f.rule_id.split("-", 1)[1].startswith(prefixes)]


def annotate(builder, *annotations, page_index=0):
    page = builder.objects[builder.objects[builder.pages_ref.number]["Kids"][page_index].number]
    refs = [builder.add(a) if isinstance(a, dict) else a for a in annotations]
    page.setdefault("Annots", []).extend(refs)
    return refs


def A(detail, rule):
    return ("X-" + rule, f"annotation 0 on page 1 {detail}")


SUBTYPE = A("has a missing or forbidden /Subtype", "ANNOTATION-SUBTYPE-001")
FLAGS = A("is not printable or is hidden, invisible, or not viewable", "ANNOTATION-FLAGS-001")
FLAGS2 = A("has invalid PDF/A-2/3 annotation flags", "ANNOTATION-FLAGS-001")
NO_FLAGS = A("has no required /F annotation flags", "ANNOTATION-FLAGS-PRESENT-001")
OPACITY = A("has /CA other than 1", "ANNOTATION-OPACITY-001")
COLOR = A("contains /C or /IC", "ANNOTATION-COLOR-001")
AP_REQ = A("has no required /AP appearance dictionary", "ANNOTATION-AP-REQUIRED-001")
AP_ENTRIES = A("has an /AP dictionary with entries other than only /N",
               "ANNOTATION-AP-ENTRIES-001")
NORMAL = A("has a normal appearance that is not a stream", "ANNOTATION-NORMAL-APPEARANCE-001")
BUTTON = A("is a button Widget whose normal appearance is not a nonempty subdictionary",
           "WIDGET-BUTTON-APPEARANCE-001")
PDFA = ("ANNOTATION", "WIDGET-BUTTON")
S = "S"  # a stream placeholder, replaced by a real stream


def fill(builder, value):
    if value == S:
        return builder.add_stream(b"")
    if isinstance(value, dict):
        return {k: fill(builder, v) for k, v in value.items()}
    return value


@pytest.mark.parametrize("entries, only_1b, only_2b", [
    ({"Subtype": "/Square", "F": 4, "AP": {"N": S}}, [], []),
    ({"Subtype": "/Polygon", "F": 4, "AP": {"N": S}}, [SUBTYPE], []),
    ({"F": 4, "AP": {"N": S}}, [SUBTYPE], [SUBTYPE]),
    ({"Subtype": "/Popup"}, [FLAGS], []),
    ({"Subtype": "/Square", "AP": {"N": S}}, [FLAGS], [NO_FLAGS]),
    ({"Subtype": "/Square", "F": 6, "AP": {"N": S}}, [FLAGS], [FLAGS2]),
    # ToggleNoView: PDF/A-2 forbids it, PDF/A-1 does not name it.
    ({"Subtype": "/Square", "F": 260, "AP": {"N": S}}, [], [FLAGS2]),
    ({"Subtype": "/Square", "F": 4, "AP": {"N": S}, "CA": 0.5}, [OPACITY], []),
    ({"Subtype": "/Square", "F": 4, "AP": {"N": S}, "CA": 1.0}, [], []),
    ({"Subtype": "/Square", "F": 4, "AP": {"N": S}, "C": [1, 0, 0]}, [COLOR], []),
    ({"Subtype": "/Square", "F": 4, "AP": {"N": S, "D": S}}, [AP_ENTRIES], [AP_ENTRIES]),
    ({"Subtype": "/Square", "F": 4, "AP": {"N": {"On": S}}}, [NORMAL], [NORMAL]),
    ({"Subtype": "/Square", "F": 4, "Rect": [0, 0, 0, 0]}, [], []),
    ({"Subtype": "/Square", "F": 4, "Rect": [0, 0, 10, 10]}, [], [AP_REQ]),
    ({"Subtype": "/Link", "F": 4, "Rect": [0, 0, 10, 10]}, [], []),
    ({"Subtype": "/Widget", "F": 4, "FT": "/Btn", "AP": {"N": {"On": S, "Off": S}}}, [], []),
    ({"Subtype": "/Widget", "F": 4, "FT": "/Btn", "AP": {"N": S}}, [BUTTON], [BUTTON]),
])
@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_pdfa_annotation_rules(profile, entries, only_1b, only_2b):
    builder = pdfa_builder(1 if profile == "1b" else 2)
    annotate(builder, {"Type": "/Annot", "Rect": [0, 0, 10, 10], **fill(builder, entries)})
    expected = only_1b if profile == "1b" else only_2b
    assert annotation_rules(builder, profile, PDFA) == expected


@pytest.mark.parametrize("ca, fails", [
    ("0.99999987", False), ("0.9999998", True), ("1.0000001", False), ("1.0000002", True)])
def test_opacity_tolerance(ca, fails):
    builder = pdfa_builder()
    annotate(builder, {"Subtype": "/Square", "F": 4, "Rect": [0, 0, 1, 1],
                       "AP": {"N": builder.add_stream(b"")}, "CA": Raw(ca.encode())})
    assert annotation_rules(builder, "1b", PDFA) == ([OPACITY] if fails else [])


def test_button_type_inherited_from_the_parent_field():
    builder = pdfa_builder()
    field = builder.add({"FT": "/Btn", "T": PdfString(b"f")})
    states = {"On": builder.add_stream(b""), "Off": builder.add_stream(b"")}
    annotate(builder, {"Subtype": "/Widget", "F": 4, "Parent": field, "Rect": [0, 0, 1, 1],
                       "AP": {"N": states}})
    assert annotation_rules(builder, "1b", PDFA) == []


def test_one_annotation_on_two_pages_is_inspected_once():
    builder = pdfa_builder()
    builder.add_page()
    bad = builder.add({"Subtype": "/Square", "Rect": [0, 0, 1, 1]})
    annotate(builder, bad)
    annotate(builder, bad, page_index=1)
    assert annotation_rules(builder, "1b", PDFA) == [FLAGS]


UA = ("LINK", "ANNOTATION-ANNOT", "ANNOTATION-CONTENTS", "TRAPNET", "PRINTER", "PAGE-TABS")
NOT_LINK = ("X-LINK-LINK-TAG-001",
            "annotation 0 on page 1 is not nested within a Link structure element")
NO_CONTENTS = ("X-LINK-CONTENTS-001", "annotation 0 on page 1 does not include a non-empty "
               "/Contents alternate description")
NOT_ANNOT = ("X-ANNOTATION-ANNOT-TAG-001",
             "annotation 0 on page 1 is not nested within an Annot structure element")
NO_ALT = ("X-ANNOTATION-CONTENTS-ALT-001", "annotation 0 on page 1 has neither a non-empty "
          "/Contents entry nor a non-empty /Alt entry in its enclosing structure element")
TRAPNET = ("X-TRAPNET-ANNOTATION-001",
           "annotation 0 on page 1 is a visible, in-crop-box TrapNet annotation")
PRINTER = ("X-PRINTER-MARK-ARTIFACT-001", "annotation 0 on page 1 is a visible, in-crop-box "
           "PrinterMark annotation included in logical structure")
NO_TABS = ("X-PAGE-TABS-001", "page 1 has annotations but no /Tabs /S entry")
CONTENTS_LANG = ("X-ANNOTATION-CONTENTS-LANGUAGE-001",
                 "annotation 0 on page 1 has /Contents without a tagged-structure or catalog "
                 "/Lang")
TEXT = PdfString(b"text")


def ua_annotation(entries, tree=(E("Link"),), lang="en", tabs=True):
    builder, refs = tagged(list(tree), lang=lang, role_map={"Comment": "Annot"})
    root = builder.objects[builder.catalog["StructTreeRoot"].number]
    root["ParentTree"] = {"Nums": [0, refs[0]]}
    page = builder.objects[builder.objects[builder.pages_ref.number]["Kids"][0].number]
    if tabs:
        page["Tabs"] = "/S"
    annotate(builder, {"Rect": [0, 0, 10, 10], "StructParent": 0, **entries})
    return builder


@pytest.mark.parametrize("entries, tree, expected", [
    ({"Subtype": "/Link", "Contents": TEXT}, [E("Link")], []),
    ({"Subtype": "/Link"}, [E("P")], [NOT_LINK, NO_CONTENTS]),
    ({"Subtype": "/Square", "Contents": TEXT}, [E("Comment")], []),
    ({"Subtype": "/Square"}, [E("Comment", Alt=TEXT)], []),
    ({"Subtype": "/Square"}, [E("P")], [NOT_ANNOT, NO_ALT]),
    ({"Subtype": "/PrinterMark"}, [E("P")], [PRINTER]),
    ({"Subtype": "/TrapNet", "Contents": TEXT}, [E("Annot")], [TRAPNET]),
    ({"Subtype": "/TrapNet", "F": 2}, [E("P")], []),
    ({"Subtype": "/Square", "Rect": [700, 800, 710, 810]}, [E("P")], []),
])
def test_pdfua_tagging(entries, tree, expected):
    builder = ua_annotation(entries, tree)
    assert sorted(annotation_rules(builder, "ua1", UA)) == sorted(expected)


@pytest.mark.parametrize("subtype, expected", [
    # A pop-up shows its parent's text: the parent carries the tag and the description.
    ("/Popup", []),
    ("/Square", [NOT_ANNOT, NO_ALT]),
])
def test_untagged_popup_of_a_tagged_note(subtype, expected):
    builder = ua_annotation({"Subtype": "/Text", "Contents": TEXT}, [E("Annot")])
    page = builder.objects[builder.objects[builder.pages_ref.number]["Kids"][0].number]
    note = page["Annots"][0]
    popup, = annotate(builder, {"Subtype": subtype, "Rect": [0, 0, 10, 10], "Parent": note})
    builder.objects[note.number]["Popup"] = popup
    second = [(rule, message.replace("annotation 0", "annotation 1"))
              for rule, message in expected]
    assert annotation_rules(builder, "ua1", UA) == second


def test_untagged_link_and_missing_tabs():
    builder = ua_annotation({"Subtype": "/Link", "Contents": TEXT, "StructParent": 7},
                            tabs=False)
    assert annotation_rules(builder, "ua1", UA) == [NOT_LINK, NO_TABS]


@pytest.mark.parametrize("lang, expected", [
    (None, [CONTENTS_LANG]), ("en", [])])
def test_contents_language(lang, expected):
    builder = ua_annotation({"Subtype": "/Link", "Contents": TEXT}, lang=lang)
    assert annotation_rules(builder, "ua1", UA) == expected


def test_contents_language_with_catalog_lang_null():
    builder = ua_annotation({"Subtype": "/Link", "Contents": TEXT}, lang=None)
    builder.catalog["Lang"] = None
    assert annotation_rules(builder, "ua1", UA) == [CONTENTS_LANG]
