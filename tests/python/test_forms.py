"""Interactive forms: /NeedAppearances, widget appearances and tagging, /TU and XFA."""
import pytest

import velt
from pdfbuilder import PdfString, pdfa_builder
from test_structure import E, tagged

NEED = ("PDFA1B-ACROFORM-NEED-APPEARANCES-001",
        "the catalog AcroForm has /NeedAppearances true or a non-boolean value")
NO_AP = ("PDFA1B-WIDGET-APPEARANCE-001", "Widget annotation 0 on page 1 has no appearance "
         "dictionary")
NOT_FORM = ("PDFUA1-WIDGET-FORM-TAG-001",
            "Widget annotation 0 on page 1 is not nested within a Form structure element")
NO_TU = ("PDFUA1-FORM-FIELD-TU-ALT-001",
         "Widget annotation 0 on page 1 has neither a non-empty inherited /TU entry nor a "
         "non-empty /Alt entry in its enclosing structure element")
XFA = ("PDFUA1-DYNAMIC-XFA-001", "the catalog AcroForm contains dynamic XFA")
RULES = ("PDFA1B-ACROFORM", "PDFA1B-WIDGET", "PDFUA1-WIDGET", "PDFUA1-FORM-FIELD",
         "PDFUA1-DYNAMIC")


def rules(builder, profile, limits=None):
    """This area's failures, with the profile prefix of the rule id replaced by X."""
    report = velt.validate_pdf_bytes(builder.build(), profile=profile, limits=limits)
    kept = tuple(r.split("-", 1)[1] for r in RULES)
    return [("X-" + f.rule_id.split("-", 1)[1], f.message) for f in report.failures
            if f.rule_id.split("-", 1)[1].startswith(kept)]


def x(rule):
    return ("X-" + rule[0].split("-", 1)[1], rule[1])


def with_widget(builder, widget, form=None):
    page = builder.objects[builder.objects[builder.pages_ref.number]["Kids"][0].number]
    ref = builder.add({"Type": "/Annot", "Subtype": "/Widget", "Rect": [0, 0, 10, 10],
                       "F": 4, "P": builder.pages_ref, **widget})
    page["Annots"] = [ref]
    builder.catalog["AcroForm"] = {"Fields": [ref], **(form or {})}
    return ref


@pytest.mark.parametrize("widget, form, expected", [
    ({"AP": {"N": "null"}}, {"NeedAppearances": False}, []),
    ({"AP": {"N": "null"}}, {"NeedAppearances": None}, []),
    ({"AP": {"N": "null"}}, {"NeedAppearances": True}, [NEED]),
    ({"AP": {"N": "null"}}, {"NeedAppearances": 1}, [NEED]),
    ({}, {}, [NO_AP]),
    ({"Rect": [100, 100, 100, 100]}, {}, []),
    ({"F": 2}, {}, [NO_AP]),
])
@pytest.mark.parametrize("profile", ["1b", "2b"])
def test_pdfa_form_rules(profile, widget, form, expected):
    builder = pdfa_builder(1 if profile == "1b" else 2)
    with_widget(builder, widget, form)
    assert rules(builder, profile) == [x(r) for r in expected]


def test_appearance_given_as_a_stream_fails():
    builder = pdfa_builder()
    with_widget(builder, {})
    widget = builder.catalog["AcroForm"]["Fields"][0]
    builder.objects[widget.number]["AP"] = builder.add_stream(b"")
    assert rules(builder, "1b") == [x(NO_AP)]


def ua_form(widget=None, *, tree=None, lang="en", parent=None):
    """A tagged document with one widget under a Form element (through /StructParent 0)."""
    builder, refs = tagged(tree or [E("Form")], lang=lang,
                           role_map={"Field": "Form", "Other": "P"})
    root = builder.objects[builder.catalog["StructTreeRoot"].number]
    ref = with_widget(builder, {"AP": {"N": builder.add_stream(b"")}, "StructParent": 0,
                                **(widget or {})})
    root["ParentTree"] = {"Nums": [0, refs[0]]}
    if parent is not None:
        builder.objects[ref.number]["Parent"] = parent(builder)
        builder.catalog["AcroForm"]["Fields"] = [builder.objects[ref.number]["Parent"]]
    return builder, ref, refs


def ua_rules(builder):
    return rules(builder, "ua1")


@pytest.mark.parametrize("widget, tree, parent, expected", [
    ({"TU": PdfString(b"Name")}, None, None, []),
    ({}, [E("Form", Alt=PdfString(b"Name"))], None, []),
    ({}, None, None, [NO_TU]),
    ({"TU": PdfString(b"")}, None, None, [NO_TU]),
    ({"TU": PdfString(b"Name")}, [E("P")], None, [NOT_FORM]),
    ({"TU": PdfString(b"Name")}, [E("Field")], None, []),
    ({"TU": PdfString(b"Name")}, [E("Other")], None, [NOT_FORM]),
    ({"F": 6}, [E("P")], None, []),
    ({"Rect": [700, 900, 710, 910]}, [E("P")], None, []),
    # Touching edges overlap the crop box.
    ({"Rect": [612, 792, 700, 800]}, [E("P")], None, [NO_TU, NOT_FORM]),
    # /TU inherited from the terminal field; an empty /TU reached first hides a later one.
    ({}, None, lambda b: b.add({"FT": "/Tx", "T": PdfString(b"f"), "TU": PdfString(b"N")}), []),
    ({}, None, lambda b: b.add({"FT": "/Tx", "T": PdfString(b"f"), "TU": PdfString(b""),
                                "Parent": b.add({"T": PdfString(b"g"),
                                                 "TU": PdfString(b"N")})}), [NO_TU]),
])
def test_pdfua_widget_rules(widget, tree, parent, expected):
    builder, _, _ = ua_form(widget, tree=tree, parent=parent)
    assert ua_rules(builder) == [x(r) for r in expected]


TU_LANG = ("PDFUA1-FORM-FIELD-TU-LANGUAGE-001",
           "AcroForm field 0 child 0 has /TU without an associated structure or catalog /Lang")


@pytest.mark.parametrize("lang, kid_entries, expected", [
    (None, {"T": PdfString(b"k"), "TU": PdfString(b"a")}, [TU_LANG]),
    ("en", {"T": PdfString(b"k"), "TU": PdfString(b"a")}, []),
    # A kid without /T is a widget: neither checked nor descended into.
    (None, {"TU": PdfString(b"a")}, []),
])
def test_tu_language(lang, kid_entries, expected):
    builder, _, _ = ua_form({"TU": PdfString(b"Name")}, lang=lang)
    kid = builder.add(kid_entries)
    top = builder.add({"T": PdfString(b"top"), "Kids": [kid]})
    builder.objects[kid.number]["Parent"] = top
    builder.catalog["AcroForm"]["Fields"] = [top]
    got = [f for f in rules(builder, "ua1") if f[0].endswith("TU-LANGUAGE-001")]
    assert got == [x(r) for r in expected]


def test_tu_language_with_catalog_lang_null_records_nothing():
    builder, _, _ = ua_form({"TU": PdfString(b"Name")}, lang=None)
    builder.catalog["Lang"] = None
    kid = builder.add({"T": PdfString(b"k"), "TU": PdfString(b"a")})
    builder.catalog["AcroForm"]["Fields"] = [builder.add({"T": PdfString(b"t"), "Kids": [kid]})]
    assert not [f for f in rules(builder, "ua1") if f[0].endswith("TU-LANGUAGE-001")]


def test_a_field_cycle_is_walked_once_and_a_parent_cycle_is_a_depth_error():
    builder, widget, _ = ua_form({"TU": PdfString(b"Name")})
    top = builder.add({"T": PdfString(b"t")})
    kid = builder.add({"T": PdfString(b"k"), "Kids": [top]})
    builder.objects[top.number]["Kids"] = [kid]
    builder.catalog["AcroForm"]["Fields"] = [top]
    assert ua_rules(builder) == []
    a = builder.add({"T": PdfString(b"a")})
    b = builder.add({"T": PdfString(b"b"), "Parent": a})
    builder.objects[a.number]["Parent"] = b
    builder.objects[widget.number]["Parent"] = a
    del builder.objects[widget.number]["TU"]
    with pytest.raises(velt.SafetyLimitError):
        velt.validate_pdf_bytes(builder.build(), profile="ua1")


def xfa_stream(builder, body: bytes):
    return builder.add_stream(b'<xdp:xdp xmlns:xdp="http://ns.adobe.com/xdp/"><config>'
                              b'<present><pdf>' + body + b'</pdf></present></config></xdp:xdp>')


REQUIRED = b"<dynamicRender>required</dynamicRender>"


@pytest.mark.parametrize("body, dynamic", [
    (REQUIRED, True),
    (b"<x:dynamicRender xmlns:x='urn:x'>required</x:dynamicRender>", True),
    (b"<dynamicRender><![CDATA[required]]></dynamicRender>", True),
    (b"<dynamicRender>requi&#114;ed</dynamicRender>", True),
    (b"<dynamicRender>requ<![CDATA[ired]]></dynamicRender>", True),
    (b"<dynamicRender><!--c-->required</dynamicRender>", False),
    (b"<dynamicRender> required </dynamicRender>", False),
    (b"<dynamicRender/>", False),
    (b"<dynamicRender>Required</dynamicRender>", False),
    (b"<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='x.xml'/>", False),
    (b"<a>" * 10000 + REQUIRED + b"</a>" * 10000, False),
    (b"\xff" + REQUIRED, False),
])
def test_xfa_stream(body, dynamic):
    builder, _, _ = ua_form({"TU": PdfString(b"Name")})
    builder.catalog["AcroForm"]["XFA"] = xfa_stream(builder, body)
    assert ua_rules(builder) == ([x(XFA)] if dynamic else [])


def test_xfa_with_a_doctype_is_static():
    builder, _, _ = ua_form({"TU": PdfString(b"Name")})
    builder.catalog["AcroForm"]["XFA"] = builder.add_stream(
        b'<!DOCTYPE x [<!ENTITY e "required">]><x><dynamicRender>&e;</dynamicRender></x>')
    assert ua_rules(builder) == []


@pytest.mark.parametrize("template, config, dynamic", [
    (b"", REQUIRED, True),
    (REQUIRED, b"<other/>", False),
])
def test_xfa_array_reads_the_config_packet(template, config, dynamic):
    builder, _, _ = ua_form({"TU": PdfString(b"Name")})
    builder.catalog["AcroForm"]["XFA"] = [PdfString(b"template"), xfa_stream(builder, template),
                                          PdfString(b"config"), xfa_stream(builder, config)]
    assert ua_rules(builder) == ([x(XFA)] if dynamic else [])


def test_xfa_array_repeating_one_stream_is_decoded_once():
    builder, _, _ = ua_form({"TU": PdfString(b"Name")})
    stream = xfa_stream(builder, b"<a/>" * 1000)
    builder.catalog["AcroForm"]["XFA"] = [PdfString(b"p"), stream] * 100000
    assert ua_rules(builder) == []


def test_xfa_over_the_decode_limit():
    builder, _, _ = ua_form({"TU": PdfString(b"Name")})
    builder.catalog["AcroForm"]["XFA"] = builder.add_stream(b" " * 5000 + REQUIRED,
                                                            compress=True)
    limits = velt.SafetyLimits(max_decoded_stream_size=1000)
    with pytest.raises(velt.SafetyLimitError, match="XFA"):
        velt.validate_pdf_bytes(builder.build(), profile="ua1", limits=limits)


def test_fields_doubling_at_each_level_end_quickly():
    builder, _, _ = ua_form({"TU": PdfString(b"Name")})
    node = builder.add({"T": PdfString(b"leaf")})
    for _ in range(200):
        node = builder.add({"T": PdfString(b"n"), "Kids": [node, node]})
    builder.catalog["AcroForm"]["Fields"] = [node]
    # Each field is visited once, so 200 levels are 200 fields; the depth limit still holds.
    assert rules(builder, "ua1") == []
    with pytest.raises(velt.SafetyLimitError):
        rules(builder, "ua1", velt.SafetyLimits(max_reference_depth=100))


@pytest.mark.parametrize("tree, outcome", [
    # The first pair with a key wins; a key that is not an integer is skipped.
    ({"Nums": [0, "ELEMENT", 0, "P"]}, []),
    ({"Nums": [PdfString(b"0"), "P", 0, "ELEMENT"]}, []),
    ({"Kids": [{"Nums": [0, "ELEMENT"]}]}, []),
    ({"Kids": ["SELF"]}, velt.SafetyLimitError),
])
def test_parent_tree_lookup(tree, outcome):
    builder, widget, refs = ua_form({"TU": PdfString(b"Name")})
    other = builder.add({"Type": "/StructElem", "S": "/P"})
    node = builder.add({})

    def fill(value):
        if isinstance(value, dict):
            return {k: fill(v) for k, v in value.items()}
        if isinstance(value, list):
            return [fill(v) for v in value]
        return {"ELEMENT": refs[0], "P": other, "SELF": node}.get(value, value) \
            if isinstance(value, str) else value
    builder.set(node, fill(tree))
    builder.objects[builder.catalog["StructTreeRoot"].number]["ParentTree"] = node
    if outcome is velt.SafetyLimitError:
        with pytest.raises(velt.SafetyLimitError):
            ua_rules(builder)
    else:
        assert ua_rules(builder) == outcome
