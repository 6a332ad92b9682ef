"""The structure tree, role map, tables and language tags: small tagged documents built here and
the exact rules they fail."""

import threading

import pytest

import velt
from pdfbuilder import PdfBuilder, PdfString, Ref, pdfa_xmp


def tagged(tree, *, role_map=None, lang="en", profile_xmp=None, mark_info=True, **root_entries):
    """A one-page tagged document. `tree` is a list of elements, each a tuple (type, entries,
    kids) where kids are again elements (or raw values such as MCIDs); every element is an
    indirect object with its /P. Returns (builder, refs) with the element refs in pre-order."""
    builder = PdfBuilder(version="1.7")
    page = builder.add_page()
    builder.add_metadata(profile_xmp or pdfa_xmp(None, None, pdfua_part=1, title="T"))
    file_id = PdfString(bytes(range(16)), hexadecimal=True)
    builder.trailer["ID"] = [file_id, file_id]
    if lang is not None:
        builder.catalog["Lang"] = PdfString(lang.encode())
    if mark_info:
        builder.catalog["MarkInfo"] = {"Marked": True}
    root = builder.add({"Type": "/StructTreeRoot", **root_entries})
    if role_map is not None:
        builder.objects[root.number]["RoleMap"] = {k: f"/{v}" for k, v in role_map.items()}
    builder.catalog["StructTreeRoot"] = root
    refs = []

    def add(element, parent):
        if not isinstance(element, tuple):
            return element
        s, entries, kids = (element + ({}, []))[:3] if len(element) < 3 else element
        ref = builder.add({})
        refs.append(ref)
        value = {"Type": "/StructElem", "S": f"/{s}", "P": parent, "Pg": page, **entries}
        value_kids = [add(kid, ref) for kid in kids]
        if value_kids:
            value["K"] = value_kids
        builder.set(ref, value)
        return ref

    builder.objects[root.number]["K"] = [add(e, root) for e in tree]
    return builder, refs


def failures(builder, profile="ua1", limits=None):
    report = velt.validate_pdf_bytes(builder.build(), profile=profile, limits=limits)
    return [(f.rule_id, f.message) for f in report.failures]


def structure_failures(builder, profile="ua1", **kw):
    """The failures of this area's rules (structure, tables, language)."""
    skip = ("PDFUA1-VIEWER-PREFERENCES",)
    return [f for f in failures(builder, profile, **kw) if not f[0].startswith(skip)]


def E(s, kids=(), **entries):
    return (s, entries, list(kids))


P = E("P")
NESTING = "heading level H{} skips an intervening heading level"
L_KIDS = ("PDFUA1-L-KIDS-001",
          "an L structure element contains a child other than L, LI, or Caption")
UNMAPPED = ("PDFUA1-STRUCT-TREE-ROLE-MAP-001",
            "every non-standard structure type must resolve through RoleMap to a standard "
            "structure type")
FORM = ("PDFUA1-FORM-CHILDREN-001",
        "a Form structure element without a /Role attribute does not have exactly one OBJR "
        "child identifying a Widget annotation")
FIGURE = ("PDFUA1-FIGURE-ALTERNATIVE-TEXT-001",
          "a Figure structure element has neither a non-empty /Alt nor an /ActualText string")
NOTE_SHARED = "a Note structure element has an ID shared with another Note"


def test_a_clean_tagged_document_passes():
    table = E("Table", [E("Caption"), E("THead", [HEAD]), E("TBody", [ROW3, ROW3])])
    builder, _ = tagged([E("Document", [E("H1"), P, E("L", [E("LI", [E("Lbl"), E("LBody")])]),
                                        E("H2"), table])])
    assert structure_failures(builder) == []


@pytest.mark.parametrize("profile, part", [("1a", 1), ("2a", 2), ("3a", 3)])
def test_level_a_rules(profile, part):
    builder, _ = tagged([E("Custom")], mark_info=False, role_map={"P": "Span"},
                        profile_xmp=pdfa_xmp(part, "A"))
    prefix = f"PDFA{part}A-"
    # Remapping P is a PDF/UA rule alone: ISO 19005 constrains only custom types.
    assert [f for f in failures(builder, profile) if "STRUCT" in f[0] or "TAGGED" in f[0]] == [
        (prefix + "STRUCT-TREE-ROLE-MAP-001",
         "every non-standard structure type must resolve through RoleMap to a standard "
         "structure type"),
        (prefix + "TAGGED-DOCUMENT-001",
         "the document catalog MarkInfo dictionary must contain boolean /Marked true")]
    del builder.catalog["StructTreeRoot"]
    assert (prefix + "STRUCT-TREE-ROOT-001",
            "the document catalog must contain a StructTreeRoot entry describing the logical "
            "structure hierarchy") in failures(builder, profile)


@pytest.mark.parametrize("tree, role_map, expected", [
    # The TOCI check reads the raw name: a role-mapped TOCI outside a TOC passes it.
    ([E("Document", [E("MyTOCI")])], {"MyTOCI": "TOCI"}, []),
    ([E("Document", [E("TOCI")])], None,
     [("PDFUA1-TOCI-PARENT-001",
       "a TOCI structure element is not contained in a TOC structure element")]),
    ([E("L", [E("LI", [E("LBody")]), E("Custom")])], None, [UNMAPPED, L_KIDS]),
    ([E("H1"), E("H3")], None, [("PDFUA1-HEADING-NESTING-001", NESTING.format(3))]),
    ([E("H2")], None, [("PDFUA1-HEADING-NESTING-001", NESTING.format(2))]),
    ([E("H1"), E("H2"), E("H1"), E("H2")], None, []),
    ([E("Sect", [E("H"), E("H1")])], None,
     [("PDFUA1-HEADING-STRUCTURE-001",
       "an H structure element is present together with H1-H6 structure elements")]),
    ([E("Sect", [E("H"), E("H")])], None,
     [("PDFUA1-HEADING-CHILD-COUNT-001", "a structure element contains more than one H child")]),
    ([E("Figure", Alt=PdfString(b""))], None, [FIGURE]),
    ([E("Figure", Alt=PdfString(b""), ActualText=PdfString(b""))], None, []),
    ([E("Form")], None, [FORM]),
    ([E("Form", A={"O": "/PrintField", "Role": "/tv"})], None, []),
    ([E("Form", A=[{"O": "/Layout"}, {"O": "/PrintField", "Role": "/cb"}])], None, []),
    ([E("Form", C="/field")], None, []),
    ([E("LI")], None, [("PDFUA1-LI-PARENT-001",
                        "an LI structure element is not contained in an L structure element")]),
    ([E("TOC", [E("TOCI"), E("Caption")])], None,
     [("PDFUA1-TOC-CAPTION-001",
       "a TOC structure element contains a Caption child after its first child")]),
    ([E("Document", [E("P", Lang=PdfString(b"en-"))])], None,
     [("PDFUA1-LANGUAGE-TAG-001",
       "structure element /Lang is not an RFC 1766 language identifier")]),
], ids=["mapped-toci", "toci", "l-unmapped-kid", "h1-h3", "h2-first", "h1-h2-h1-h2", "h-and-h1",
        "two-h", "figure-empty-alt", "figure-empty-actual-text", "form-bare", "form-role",
        "form-role-array", "form-class", "li-parent", "toc-caption", "element-lang"])
def test_structure_rules(tree, role_map, expected):
    builder, _ = tagged(tree, role_map=role_map,
                        ClassMap={"field": {"O": "/PrintField", "Role": "/rb"}})
    assert structure_failures(builder) == sorted(expected)


def test_form_with_an_objr_widget_child():
    builder, refs = tagged([E("Form")])
    widget = builder.add({"Type": "/Annot", "Subtype": "/Widget", "Rect": [0, 0, 1, 1]})
    builder.objects[refs[0].number]["K"] = {"Type": "/OBJR", "Obj": widget}
    assert FORM not in structure_failures(builder)
    builder.objects[widget.number]["Subtype"] = "/Link"
    assert FORM in structure_failures(builder)


def test_three_notes_sharing_an_id_give_three_findings():
    note = E("Note", ID=PdfString(b"n1"))
    builder, refs = tagged([note, E("Note"), note, note])
    builder.catalog["ViewerPreferences"] = {"DisplayDocTitle": True}  # counted otherwise
    report = velt.validate_pdf_bytes(builder.build(), profile="ua1")
    by_rule = {f.rule_id: f for f in report.failures}
    assert by_rule["PDFUA1-NOTE-ID-001"].message == \
        "a Note structure element does not contain a non-empty /ID string"
    assert by_rule["PDFUA1-NOTE-ID-UNIQUE-001"].message == NOTE_SHARED
    # Three owners: the failure is the first one's.
    assert by_rule["PDFUA1-NOTE-ID-UNIQUE-001"].object_id.object_number == refs[0].number
    assert report.checks.failed == 4


@pytest.mark.parametrize("role_map, expected", [
    ({"Custom": "Sect"}, []),
    ({"A": "B", "B": "A"}, [("PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001",
                             "the StructTreeRoot RoleMap must not contain a circular mapping"),
                            UNMAPPED]),
    ({"P": "Span"}, [("PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001",
                      "a standard structure type must not be remapped")]),
    # A standard type ends every way through the map: mapped to itself it is no cycle, and
    # a custom name mapped to it is resolved.
    ({"Document": "Document", "P": "P"}, []),
    ({"Custom": "Custom"}, [("PDFUA1-STRUCT-TREE-ROLE-MAP-CYCLE-001",
                             "the StructTreeRoot RoleMap must not contain a circular mapping"),
                            UNMAPPED]),
    ({"Custom": "Span", "Span": "Custom"},
     [("PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001",
       "a standard structure type must not be remapped")]),
])
def test_role_map_rules(role_map, expected):
    builder, _ = tagged([E("Document", [E(name) for name in role_map] + [P])], role_map=role_map)
    assert structure_failures(builder) == sorted(expected)


@pytest.mark.parametrize("profile, role_map, expected", [
    # Office suites write identity entries for every PDF/A-1a export.
    ("1a", {"Document": "Document"}, []),
    ("1a", {"Document": "my1"}, []),
    ("ua1", {"Document": "my1"}, ["PDFUA1-STRUCT-TREE-ROLE-MAP-STANDARD-001"]),
    ("1a", {"A": "B", "B": "A"}, ["PDFA1A-STRUCT-TREE-ROLE-MAP-CYCLE-001"]),
])
def test_role_map_across_profiles(profile, role_map, expected):
    xmp = pdfa_xmp(1, "A") if profile == "1a" else None
    builder, _ = tagged([E("Document", [P])], role_map=role_map, profile_xmp=xmp)
    assert [f[0] for f in failures(builder, profile) if "ROLE-MAP" in f[0]] == expected


@pytest.mark.parametrize("role_map, message", [
    ({"Cust#83om": "P"}, "a StructTreeRoot /RoleMap key is not valid UTF-8"),
    ({"Custom": "P#FF"}, "a StructTreeRoot /RoleMap value is not valid UTF-8"),
    ({"Caf#C3#A9": "P"}, None),
])
def test_role_map_names_are_utf8_under_pdfa2(role_map, message):
    builder, _ = tagged([E("Document", [P])], role_map=role_map, profile_xmp=pdfa_xmp(2, "B"))
    root = builder.catalog["StructTreeRoot"]
    expected = [] if message is None else [("PDFA2B-UNICODE-NAME-001", message, root.number)]
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    assert [(f.rule_id, f.message, f.object_id.object_number) for f in report.failures
            if "UNICODE" in f.rule_id] == expected


def test_catalog_rules():
    builder, _ = tagged([P], mark_info=False)
    builder.catalog["MarkInfo"] = {"Marked": False, "Suspects": True}
    del builder.catalog["StructTreeRoot"]
    assert [f[0] for f in structure_failures(builder)] == [
        "PDFUA1-STRUCT-TREE-ROOT-001", "PDFUA1-SUSPECTS-001", "PDFUA1-TAGGED-DOCUMENT-001"]
    assert not velt.is_pdf_compliant_bytes(builder.build(), profile="ua1")


# Bad input --------------------------------------------------------------------------------

def nested(builder, root, count, *, arrays):
    """`count` nested P elements under the root, each element's K the next one (in a
    one-element array when `arrays`)."""
    parent = root
    refs = [builder.add({}) for _ in range(count)]
    for i, ref in enumerate(refs):
        value = {"S": "/Div", "P": parent}
        if i + 1 < count:
            value["K"] = [refs[i + 1]] if arrays else refs[i + 1]
        builder.set(ref, value)
        parent = ref
    builder.objects[root.number]["K"] = [refs[0]] if arrays else refs[0]
    return refs


@pytest.mark.parametrize("count, arrays, fails", [
    (128, True, False), (129, True, True), (257, False, False), (258, False, True)])
def test_depth_counts_arrays_and_elements(count, arrays, fails):
    builder, _ = tagged([])
    nested(builder, builder.catalog["StructTreeRoot"], count, arrays=arrays)
    if fails:
        with pytest.raises(velt.SafetyLimitError,
                           match="^reference chain exceeds the configured depth of 256 \\(raise it with max_reference_depth\\)$"):
            velt.validate_pdf_bytes(builder.build(), profile="ua1")
    else:
        assert structure_failures(builder) == []


def test_a_cycle_through_the_tree_is_a_depth_error():
    builder, refs = tagged([E("Sect", [P])])
    builder.objects[refs[1].number]["K"] = [refs[0]]
    with pytest.raises(velt.SafetyLimitError, match="reference chain exceeds"):
        velt.validate_pdf_bytes(builder.build(), profile="ua1")
    # An element reached twice through siblings is no cycle: it is inspected twice.
    builder, refs = tagged([E("Sect", [E("TOCI")])])
    builder.objects[refs[0].number]["K"] = [refs[1], refs[1]]
    assert structure_failures(builder) == [
        ("PDFUA1-TOCI-PARENT-001",
         "a TOCI structure element is not contained in a TOC structure element")]
    builder.catalog["ViewerPreferences"] = {"DisplayDocTitle": True}  # counted otherwise
    report = velt.validate_pdf_bytes(builder.build(), profile="ua1")
    assert report.checks.failed == 2


def test_kid_entries_are_bounded_by_the_object_count():
    builder, _ = tagged([])
    root = builder.catalog["StructTreeRoot"]
    # The root's array and its 40 entries are 41 steps.
    builder.objects[root.number]["K"] = [{"S": "/P", "P": root}] * 40
    objects = len(builder.objects)
    assert objects < 41
    assert structure_failures(builder, limits=velt.SafetyLimits(max_object_count=41)) == []
    with pytest.raises(velt.SafetyLimitError,
                       match="^PDF contains 41 objects, exceeding the 40-object limit \\(raise it with max_object_count\\)$"):
        velt.validate_pdf_bytes(builder.build(), profile="ua1",
                                limits=velt.SafetyLimits(max_object_count=40))


def test_many_paragraphs_are_no_table():
    builder, _ = tagged([E("Document", [P] * 2000)])
    assert structure_failures(builder) == []


def test_a_deep_tree_under_unlimited_on_a_small_stack():
    builder, _ = tagged([])
    nested(builder, builder.catalog["StructTreeRoot"], 20000, arrays=False)
    data = builder.build()
    result = {}

    def run():
        result["failures"] = velt.validate_pdf_bytes(
            data, profile="ua1", limits=velt.SafetyLimits.unlimited()).failures

    threading.stack_size(1 << 20)
    try:
        thread = threading.Thread(target=run)
        thread.start()
        thread.join()
    finally:
        threading.stack_size(0)
    assert [f.rule_id for f in result["failures"]
            if f.rule_id.startswith("PDFUA1-STRUCT")] == []


# Tables -----------------------------------------------------------------------------------

def cell(kind="TD", kids=(0,), **attributes):
    """A table cell with content (an MCID) unless `kids` is empty."""
    entries = {}
    id_ = attributes.pop("ID", None)
    if id_ is not None:
        entries["ID"] = PdfString(id_.encode())
    if attributes:
        entry = {"O": "/Table"}
        for key, value in attributes.items():
            if key == "Scope":
                value = f"/{value}"
            elif key == "Headers":
                value = [PdfString(h.encode()) for h in value]
            entry[key] = value
        entries["A"] = entry
    return E(kind, kids, **entries)


def TR(*cells):
    return E("TR", cells)


HEAD = TR(cell("TH", Scope="Column"), cell("TH", Scope="Column"), cell("TH", Scope="Column"))
ROW3 = TR(cell(), cell(), cell())
ROWS = ("PDFUA1-TABLE-ROW-COLUMNSPAN-001",
        "a Table structure element has rows spanning different numbers of columns")
COLUMNS = ("PDFUA1-TABLE-COLUMN-ROWSPAN-001",
           "a Table structure element has columns spanning different numbers of rows")
INTERSECTION = ("PDFUA1-TABLE-CELL-INTERSECTION-001",
                "a table cell has an intersection with another table cell")
NO_HEADERS = ("PDFUA1-TABLE-HEADERS-SCOPE-001",
              "a TD has no /Headers attribute and its headers cannot be determined "
              "algorithmically")


@pytest.mark.parametrize("kids, expected", [
    ([HEAD, ROW3, ROW3], []),
    ([HEAD, ROW3, TR(cell(), cell())], [COLUMNS, ROWS]),
    ([HEAD, ROW3, TR(cell(), cell(ColSpan=2))], []),
    ([HEAD, ROW3, TR(cell(), cell(), cell(RowSpan=2))], [INTERSECTION]),
    # Scope: a row header gives the cells to its right their headers; no scope gives none.
    ([TR(cell("TH", Scope="Row"), cell())], []),
    ([TR(cell("TH"), cell("TH")), TR(cell(), cell())], [NO_HEADERS]),
    ([TR(cell("TH", ID="h1"), cell("TH")), TR(cell(Headers=["h1", "h9", "h10"]), cell(Headers=["h1"]))],
     [("PDFUA1-TABLE-HEADERS-UNDEFINED-001",
       "a TD references undefined header(s) h9, h10 and its headers cannot be determined "
       "algorithmically")]),
    ([E("Caption"), HEAD, ROW3], []),
    ([HEAD, ROW3, E("Caption")], []),
    ([HEAD, E("Caption"), ROW3],
     [("PDFUA1-TABLE-CAPTION-POSITION-001",
       "a Table structure element contains a Caption child that is neither first nor last")]),
    ([E("THead", [HEAD]), E("TFoot", [ROW3])],
     [("PDFUA1-TABLE-TFOOT-TBODY-001",
       "a Table structure element contains a TFoot child but no TBody child"),
      ("PDFUA1-TABLE-THEAD-TBODY-001",
       "a Table structure element contains a THead child but no TBody child")]),
    ([E("THead", [HEAD]), E("TBody", [ROW3, P])],
     [("PDFUA1-TBODY-KIDS-001", "a TBody structure element contains a child other than TR")]),
    ([HEAD, TR(cell(), P, cell(), cell())],
     [("PDFUA1-TR-KIDS-001", "a TR structure element contains a child other than TH or TD")]),
    ([HEAD, P], [("PDFUA1-TABLE-KIDS-001",
                  "a Table structure element contains a child other than TR, THead, TBody, "
                  "TFoot, or Caption")]),
    # An empty corner cell above row headers needs no header; with content it does.
    ([TR(cell(kids=(), RowSpan=2), cell("TH", Scope="Column", ColSpan=2)),
      TR(cell("TH", Scope="Column"), cell("TH", Scope="Column")),
      TR(cell("TH", Scope="Row"), cell(), cell())], []),
    ([TR(cell(RowSpan=2), cell("TH", Scope="Column", ColSpan=2)),
      TR(cell("TH", Scope="Column"), cell("TH", Scope="Column")),
      TR(cell("TH", Scope="Row"), cell(), cell())], [NO_HEADERS]),
    # Tables should have headers; a plain grid without any TH is no finding.
    ([TR(cell(), cell()), TR(cell(), cell())], []),
    ([TR(cell("TH", Scope="Column"), cell()), TR(cell(), cell())], [NO_HEADERS]),
], ids=["regular", "short-row", "short-row-colspan", "rowspan-last-row", "row-scope",
        "no-scope", "headers-undefined", "caption-first", "caption-last", "caption-middle",
        "no-tbody", "tbody-kids", "tr-kids", "table-kids", "empty-corner", "filled-corner",
        "no-th", "column-th-missing"])
def test_table_rules(kids, expected):
    builder, _ = tagged([E("Table", kids)])
    assert structure_failures(builder) == sorted(expected)


def test_table_parents():
    builder, _ = tagged([E("Sect", [TR(cell()), cell("TH"), E("TBody")])])
    assert [f[0] for f in structure_failures(builder)] == [
        "PDFUA1-TBODY-PARENT-001", "PDFUA1-TH-PARENT-001", "PDFUA1-TR-PARENT-001"]


GRID = "table grid dimensions {} violate configured limits: at most 1024 rows, 1024 columns, " \
       "and 1000000 cells"


@pytest.mark.parametrize("kids, limits, message", [
    ([TR(cell(RowSpan=1025))], None,
     "^table cell span 1025 exceeds the configured 1024 span limit"
     r" \(raise it with max_table_span\)$"),
    ([TR(*[cell()] * 1025)], None,
     "^" + GRID.format("0x1025") + r" \(raise it with max_table_grid_columns\)$"),
    ([TR(cell(ColSpan=1000), cell(ColSpan=25))], None,
     "^" + GRID.format("1x1025") + r" \(raise it with max_table_grid_columns\)$"),
    ([TR(cell(ColSpan=2 ** 62), cell(ColSpan=2 ** 62))], velt.SafetyLimits.unlimited(),
     "^table grid dimensions 1x4611686018427387904 violate"),
])
def test_table_limits(kids, limits, message):
    builder, _ = tagged([E("Table", kids)])
    with pytest.raises(velt.SafetyLimitError, match=message):
        velt.validate_pdf_bytes(builder.build(), profile="ua1", limits=limits)


def test_table_rows_over_the_limit():
    builder, _ = tagged([E("Table", [ROW3] * 1025)])
    with pytest.raises(velt.SafetyLimitError, match="^" + GRID.format("1025x0")
                       + r" \(raise it with max_table_grid_rows\)$") as info:
        velt.validate_pdf_bytes(builder.build(), profile="ua1")
    assert info.value.limit == "max_table_grid_rows"


# Language ---------------------------------------------------------------------------------

LANG_TAG = "document catalog /Lang is not an RFC 1766 language identifier"


@pytest.mark.parametrize("profile, expected", [
    ("ua1", [("PDFUA1-LANGUAGE-TAG-001", LANG_TAG)]),
    ("2a", []),
])
def test_empty_catalog_lang(profile, expected):
    xmp = None if profile == "ua1" else pdfa_xmp(2, "A")
    builder, _ = tagged([P], lang="", profile_xmp=xmp)
    found = [f for f in failures(builder, profile) if "LANG" in f[0]]
    assert found == expected


ALT_LANG = ("PDFUA1-ALT-TEXT-LANGUAGE-001",
            "a structure element /Alt string has no local, inherited, or catalog /Lang")


@pytest.mark.parametrize("lang, sect_lang, expected", [
    (None, PdfString(b"fr"), []),
    (None, "/fr", []),            # a name is a language for inheritance
    (None, None, [ALT_LANG]),
    ("en", None, []),             # recorded, not reported, under a catalog /Lang
])
def test_alt_text_language(lang, sect_lang, expected):
    entries = {} if sect_lang is None else {"Lang": sect_lang}
    builder, _ = tagged([E("Sect", [E("Figure", Alt=PdfString(b"a chart"))], **entries)],
                        lang=lang)
    assert [f for f in structure_failures(builder) if "LANGUAGE" in f[0]] == expected


def test_a_null_lang_is_no_language():
    builder, _ = tagged([E("Sect", [E("Figure", Alt=PdfString(b"x"))], Lang=None)], lang=None)
    assert ALT_LANG in structure_failures(builder)


def test_mcid_text_under_an_element_with_lang_has_a_language():
    builder, refs = tagged([E("P", [0], Lang=PdfString(b"en"))], lang=None)
    font = builder.add({"Type": "/Font", "Subtype": "/Type1", "BaseFont": "/Helvetica"})
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    builder.objects[page.number]["Resources"] = {"Font": {"F1": font}}
    content = builder.objects[page.number]["Contents"]
    builder.objects[content.number].data = b"/P <</MCID 0>> BDC BT /F1 12 Tf (Hi) Tj ET EMC"
    assert not any(f[0] == "PDFUA1-TEXT-LANGUAGE-001" for f in structure_failures(builder))
    builder.objects[refs[0].number].pop("Lang")
    assert any(f[0] == "PDFUA1-TEXT-LANGUAGE-001" for f in structure_failures(builder))


def test_pdfa_lang_from_the_catalog_and_from_marked_content():
    builder, _ = tagged([P], lang="1en", profile_xmp=pdfa_xmp(1, "A"))
    page = builder.objects[builder.pages_ref.number]["Kids"][0]
    content = builder.objects[page.number]["Contents"]
    builder.objects[content.number].data = b"/Span <</Lang (de-1996)>> BDC EMC"
    found = [f for f in failures(builder, "1a") if f[0] == "PDFA1A-LANG-001"]
    assert found == [("PDFA1A-LANG-001", LANG_TAG),
                     ("PDFA1A-LANG-001", "page 1 marked-content property list /Lang is not an "
                                         "RFC 1766 language identifier")]


@pytest.mark.parametrize("lang, expected", [(None, True), ("en", False)])
def test_metadata_language_needs_x_default_or_a_catalog_lang(lang, expected):
    # A title in two languages, neither of them x-default.
    xmp = pdfa_xmp(None, None, pdfua_part=1, title="T").replace(
        b'<rdf:li xml:lang="x-default">T</rdf:li>',
        b'<rdf:li xml:lang="en">T</rdf:li><rdf:li xml:lang="fr">T</rdf:li>')
    builder, _ = tagged([P], lang=lang, profile_xmp=xmp)
    rule = ("PDFUA1-METADATA-LANGUAGE-001",
            "natural language for document metadata must be determinable from an x-default "
            "language alternative or the catalog /Lang")
    assert (rule in failures(builder)) == expected
