"""Document-level features: page boxes, catalog entries, permissions, optional content, file
specifications and the validation of embedded PDF files."""
import zlib

import pytest

import velt
from small_stack import on_small_stack
from pdfbuilder import PdfBuilder, PdfString, Ref, pdfa_builder, pdfa_xmp

KEPT = ("PAGE-BOUNDARY", "PRES-STEPS", "CATALOG-REQUIREMENTS", "ALTERNATE-PRESENTATIONS",
        "CATALOG-NEEDS-RENDERING", "PERMS-ENTRIES", "ACROFORM-XFA", "OPTIONAL-CONTENT",
        "SIGNATURE-REFERENCE", "FILE-SPEC", "EMBEDDED-FILE", "NAMES-EMBEDDED-FILES",
        "VIEWER-PREFERENCES")


def feature_failures(data, profile, limits=None):
    """This area's failures as (rule id without its prefix, message, object number or None)."""
    report = velt.validate_pdf_bytes(data, profile=profile, limits=limits)
    out = []
    for f in report.failures:
        rule = f.rule_id.split("-", 1)[1]
        if rule.startswith(KEPT):
            out.append((rule, f.message, f.object_id.object_number if f.object_id else None))
    return out


def builder_for(profile):
    part = {"1b": 1, "2b": 2, "3b": 3}[profile]
    return pdfa_builder(part, "B", "1.4" if part == 1 else "1.7")


def page_of(builder, index=0):
    return builder.objects[builder.objects[builder.pages_ref.number]["Kids"][index].number]


# --- Pages ----------------------------------------------------------------------------------

@pytest.mark.parametrize("key, box, valid", [
    ("MediaBox", [0, 0, 14400, 14400], True),
    ("MediaBox", [0, 0, 14400.5, 10], False),
    ("MediaBox", [0, 0, 2, 2], False),
    ("CropBox", [0, 0, 10], False),
    ("TrimBox", [0, 0, "/Ten", 10], False),
    ("ArtBox", "/Box", False),
    # 14400.0001 is 14400 as a 32-bit float.
    ("MediaBox", [-0.0001, 0, 14400, 10], True),
    ("BleedBox", [10, 10, 0, 0], True),
])
def test_page_boxes(key, box, valid):
    builder = builder_for("2b")
    page = builder.add_page(**{key: box})
    expected = [] if valid else [
        ("PAGE-BOUNDARY-001", f"page 2 has an invalid /{key} size", page.number)]
    assert feature_failures(builder.build(), "2b") == expected


def test_inherited_box_is_reported_once_per_page_and_pres_steps():
    builder = builder_for("2b")
    builder.add_page()
    for index in range(2):
        del page_of(builder, index)["MediaBox"]
    builder.objects[builder.pages_ref.number]["MediaBox"] = [0, 0, 2, 2]
    page_of(builder, 1)["PresSteps"] = {"Type": "/Trans"}
    first, second = [kid.number for kid in builder.objects[builder.pages_ref.number]["Kids"]]
    report = velt.validate_pdf_bytes(builder.build(), profile="2b")
    # Two findings (one per page) with different texts: one failure, the first page's.
    assert feature_failures(builder.build(), "2b") == [
        ("PAGE-BOUNDARY-001", "page 1 has an invalid /MediaBox size", first),
        ("PRES-STEPS-001", "page 2 contains /PresSteps", second),
    ]
    assert report.checks.failed == 3


def test_parent_cycle_ends_with_reference_depth():
    builder = builder_for("2b")
    pages = builder.objects[builder.pages_ref.number]
    del page_of(builder)["MediaBox"]
    loop = builder.add({"Type": "/Pages", "Kids": [], "Count": 0})
    builder.set(loop, {"Type": "/Pages", "Parent": loop, "Kids": [], "Count": 0})
    pages["Parent"] = loop
    with pytest.raises(velt.SafetyLimitError, match="reference chain exceeds"):
        velt.validate_pdf_bytes(builder.build(), profile="2b")


# --- Catalog --------------------------------------------------------------------------------

SIGNATURE = ("SIGNATURE-REFERENCE-001",
             "signature reference contains a forbidden digest key in the presence of DocMDP")


@pytest.mark.parametrize("entries, expected", [
    ({"NeedsRendering": False}, []),
    ({"NeedsRendering": True}, [("CATALOG-NEEDS-RENDERING-001",
                                 "document catalog contains a non-false /NeedsRendering value",
                                 2)]),
    ({"NeedsRendering": 0}, [("CATALOG-NEEDS-RENDERING-001",
                              "document catalog contains a non-false /NeedsRendering value", 2)]),
    ({"Requirements": [{"Type": "/Requirement", "S": "/EnableJavaScripts"}]},
     [("CATALOG-REQUIREMENTS-001", "document catalog contains /Requirements", 2)]),
    ({"Names": {"AlternatePresentations": {"Names": []}}},
     [("ALTERNATE-PRESENTATIONS-001",
       "document name dictionary contains /AlternatePresentations", None)]),
    ({"Perms": {"UR3": {"Type": "/Sig"}}}, []),
    ({"Perms": {"UR3": {"Type": "/Sig"}, "Foo": 1}},
     [("PERMS-ENTRIES-001", "permissions dictionary contains a key other than /UR3 or /DocMDP",
       None)]),
    ({"Perms": {"DocMDP": {"Type": "/Sig", "Reference": ["REF"]}}}, [(*SIGNATURE, "REF")]),
    ({"Perms": {"DocMDP": {"Type": "/Sig", "Reference": [{"DigestValue": PdfString(b"x")}]}}},
     [(*SIGNATURE, None)]),
    ({"AcroForm": {"Fields": [], "XFA": PdfString(b"<xdp/>")}},
     [("ACROFORM-XFA-001", "the catalog AcroForm contains /XFA", None)]),
])
def test_catalog_entries(entries, expected):
    builder = builder_for("2b")
    reference = builder.add({"Type": "/SigRef", "TransformMethod": "/DocMDP",
                             "DigestMethod": "/MD5"})
    if "Perms" in entries and "DocMDP" in entries["Perms"]:
        entries["Perms"]["DocMDP"]["Reference"] = [
            reference if r == "REF" else r for r in entries["Perms"]["DocMDP"]["Reference"]]
    builder.catalog.update(entries)
    expected = [(r, m, reference.number if o == "REF" else o) for r, m, o in expected]
    assert feature_failures(builder.build(), "2b") == expected


def ua_builder():
    builder = PdfBuilder(version="1.7")
    builder.add_page()
    builder.add_metadata(pdfa_xmp(None, None, title="T", pdfua_part=1))
    return builder


VIEWER = ("VIEWER-PREFERENCES-001",
          "the document catalog ViewerPreferences dictionary must contain boolean "
          "/DisplayDocTitle true")


@pytest.mark.parametrize("preferences, expected", [
    ({"DisplayDocTitle": True}, []),
    ({"DisplayDocTitle": False}, [(*VIEWER, "PREFS")]),
    ({}, [(*VIEWER, "PREFS")]),
    (None, [(*VIEWER, 2)]),
])
def test_display_doc_title_for_pdfua(preferences, expected):
    builder = ua_builder()
    prefs = None
    if preferences is not None:
        prefs = builder.add(preferences)
        builder.catalog["ViewerPreferences"] = prefs
    expected = [(r, m, prefs.number if o == "PREFS" else o) for r, m, o in expected]
    assert feature_failures(builder.build(), "ua1") == expected


# --- Optional content -----------------------------------------------------------------------

def optional_content(builder, configurations, groups=2):
    """OCProperties with `groups` OCGs and the given configurations (D first); an "ALL" in an
    Order stands for every group."""
    ocgs = [builder.add({"Type": "/OCG", "Name": PdfString(b"g%d" % i)}) for i in range(groups)]
    configs = []
    for configuration in configurations:
        if "Order" in configuration and configuration["Order"] == "ALL":
            configuration = {**configuration, "Order": list(ocgs)}
        configs.append(builder.add(configuration))
    builder.catalog["OCProperties"] = {"OCGs": ocgs, "D": configs[0], "Configs": configs[1:]}
    return ocgs, configs


PRINT_ZWSP = PdfString(b"\xfe\xff" + "Print\u200b".encode("utf-16-be"))


def test_optional_content_names_and_as():
    builder = builder_for("2b")
    _, configs = optional_content(builder, [
        {"Name": PRINT_ZWSP, "Order": "ALL"},
        {"Name": PRINT_ZWSP, "AS": [], "Order": "ALL"},
        {"Name": PdfString(b""), "Order": "ALL"},
        {"Order": "ALL"},
        {"Name": PdfString(b""), "Order": "ALL"},
    ])
    assert feature_failures(builder.build(), "2b") == [
        ("OPTIONAL-CONTENT-AS-001", "optional-content configuration 1 contains /AS",
         configs[1].number),
        # Configuration 4 repeats the empty name of configuration 2: two different findings,
        # the first at configuration 1.
        ("OPTIONAL-CONTENT-DUPLICATE-NAME-001",
         'optional-content configuration 1 duplicates /Name "Print\\u{200b}"', configs[1].number),
        ("OPTIONAL-CONTENT-NAME-001", "optional-content configuration 2 has no nonempty /Name",
         configs[2].number),
    ]
    ua = ua_builder()
    ua.catalog["ViewerPreferences"] = {"DisplayDocTitle": True}
    optional_content(ua, [{"Name": PdfString(b"a"), "AS": []}, {}])
    rules = [r for r in feature_failures(ua.build(), "ua1") if r[0].startswith("OPTIONAL")]
    assert [r[:2] for r in rules] == [
        ("OPTIONAL-CONTENT-AS-001", "optional-content configuration 0 contains /AS"),
        ("OPTIONAL-CONTENT-NAME-001", "optional-content configuration 1 has no nonempty /Name"),
    ]


ORDER = "optional-content configuration 0 /Order omits an OCG"


@pytest.mark.parametrize("shape, complete", [
    ("flat", True),
    ("omitted", False),
    ("nested direct", True),
    ("nested indirect", True),
    ("self", False),
])
def test_order_coverage(shape, complete):
    builder = builder_for("2b")
    ocgs, configs = optional_content(builder, [{"Name": PdfString(b"d")}])
    order = {
        "flat": list(ocgs),
        "omitted": [ocgs[0]],
        "nested direct": [ocgs[0], [PdfString(b"label"), [ocgs[1]]]],
        "nested indirect": [ocgs[0], builder.add([ocgs[1]])],
    }.get(shape)
    if shape == "self":
        # An indirect Order that contains itself: walked once.
        self_ref = Ref(max(builder.objects) + 1)
        builder.set(self_ref, [ocgs[0], self_ref])
        order = self_ref
    builder.objects[configs[0].number]["Order"] = order
    expected = [] if complete else [("OPTIONAL-CONTENT-ORDER-001", ORDER, configs[0].number)]
    assert feature_failures(builder.build(), "2b") == expected


# --- File specifications --------------------------------------------------------------------

def attach(builder, data, *, spec_entries=None, stream_entries=None, keys=("F", "UF"),
           in_tree=True, compress=True):
    """An embedded file stream with `data` and a file specification naming it under `keys`;
    the file specification goes into the EmbeddedFiles name tree unless `in_tree` is false."""
    stream = builder.add_stream(data, {"Type": "/EmbeddedFile", **(stream_entries or {})},
                                compress=compress)
    spec = {"Type": "/Filespec", "F": PdfString(b"a.pdf"), "UF": PdfString(b"a.pdf"),
            "EF": {key: stream for key in keys}, **(spec_entries or {})}
    ref = builder.add(spec)
    if in_tree:
        names = builder.catalog.setdefault("Names", {"EmbeddedFiles": {"Names": []}})
        files = names["EmbeddedFiles"]["Names"]
        files += [PdfString(b"f%d" % len(files)), ref]
    return ref, stream


def test_empty_uf_passes_presence_and_fails_pdfua():
    builder = builder_for("2b")
    attach(builder, pdfa1b_file(), spec_entries={"UF": PdfString(b"")})
    assert feature_failures(builder.build(), "2b") == []
    ua = ua_builder()
    ua.catalog["ViewerPreferences"] = {"DisplayDocTitle": True}
    spec, _ = attach(ua, b"text", spec_entries={"UF": PdfString(b"")})
    message = "embedded-file specification is missing or has an empty /F or /UF"
    rules = [r for r in feature_failures(ua.build(), "ua1") if r[0].startswith("FILE-SPEC")]
    # The name-tree walk (no id) and the file-specification scan each give one finding.
    assert rules == [("FILE-SPEC-F-AND-UF-001", message, None)]


def test_missing_uf_for_pdfa2():
    builder = builder_for("2b")
    spec, _ = attach(builder, pdfa1b_file())
    del builder.objects[spec.number]["UF"]
    assert feature_failures(builder.build(), "2b") == [
        ("FILE-SPEC-F-AND-UF-001", "embedded-file specification is missing /F or /UF",
         spec.number)]


@pytest.mark.parametrize("subtype, valid", [
    ("/application#2Fpdf", True),
    ("/text#2Fplain", True),
    ("/pdf", False),
    ("/application#2F", False),
    ("/text#2Fplain#2Fx", False),
    (PdfString(b"text/plain"), False),
    (None, False),
])
def test_mime_subtypes_for_pdfa3(subtype, valid):
    builder = builder_for("3b")
    entries = {} if subtype is None else {"Subtype": subtype}
    spec, _ = attach(builder, b"text", stream_entries=entries, keys=("F",),
                     spec_entries={"AFRelationship": "/Data"})
    builder.catalog["AF"] = [spec]
    expected = [] if valid else [
        ("EMBEDDED-FILE-MIME-001", "embedded-file stream /F has no valid MIME /Subtype",
         spec.number)]
    assert feature_failures(builder.build(), "3b") == expected


@pytest.mark.parametrize("association", [
    "direct", "by reference", "marked content", "marked content in a form", "none"])
def test_associated_files_for_pdfa3(association):
    builder = builder_for("3b")
    spec, _ = attach(builder, b"text", stream_entries={"Subtype": "/text#2Fplain"})
    page = page_of(builder)
    if association == "direct":
        page["AF"] = [spec]
    elif association == "by reference":
        builder.catalog["AF"] = builder.add([spec])
    elif association == "marked content":
        # /AF /x BDC in the content, /x an array of file specifications in /Properties.
        page["Resources"] = {"Properties": {"x": [spec]}}
        builder.objects[page["Contents"].number].data = b"/AF /x BDC EMC"
    elif association == "marked content in a form":
        form = builder.add_stream(b"/AF /x BDC EMC", {
            "Type": "/XObject", "Subtype": "/Form", "BBox": [0, 0, 1, 1],
            "Resources": {"Properties": {"x": builder.add([spec])}}})
        page["Resources"] = {"XObject": {"Fm": form}}
        builder.objects[page["Contents"].number].data = b"/Fm Do"
    expected = [("FILE-SPEC-AF-RELATIONSHIP-001",
                 "associated-file specification is missing /AFRelationship", spec.number)]
    if association == "none":
        expected.append(("FILE-SPEC-ASSOCIATION-001",
                         "embedded-file specification is not referenced by an /AF association",
                         spec.number))
    assert feature_failures(builder.build(), "3b") == expected


def test_pdfa1_embedded_files_and_optional_content():
    builder = builder_for("1b")
    optional_content(builder, [{"AS": []}])
    spec, _ = attach(builder, b"text")
    assert feature_failures(builder.build(), "1b") == [
        ("FILE-SPEC-EMBEDDED-FILE-001",
         "file specification in the EmbeddedFiles name tree contains an EF entry", spec.number),
        ("NAMES-EMBEDDED-FILES-001", "the catalog Names dictionary contains an EmbeddedFiles entry",
         2),
        ("OPTIONAL-CONTENT-001", "the document catalog contains an OCProperties entry", 2),
    ]


# --- Embedded PDF files ---------------------------------------------------------------------

NOT_PDFA = "embedded-file stream /{} is not a valid PDF/A-1 or PDF/A-2 document"


def pdfa1b_file():
    data = builder_for("1b").build()
    assert velt.is_pdf_compliant_bytes(data, profile="1b")
    return data


def chain(levels, **attach_options):
    """A PDF/A-2b file embedding a PDF/A-2b file, `levels` files deep below the outermost."""
    data = builder_for("2b").build()
    for _ in range(levels):
        builder = builder_for("2b")
        attach(builder, data, **attach_options)
        data = builder.build()
    return data


def test_compliant_and_broken_attachments():
    builder = builder_for("2b")
    attach(builder, pdfa1b_file())
    assert feature_failures(builder.build(), "2b") == []
    assert velt.is_pdf_compliant_bytes(builder.build(), profile="2b") is True

    builder = builder_for("2b")
    broken = PdfBuilder()
    broken.add_page()
    spec, _ = attach(builder, broken.build(), keys=("UF",))
    assert feature_failures(builder.build(), "2b") == [
        ("EMBEDDED-FILE-PDFA-001", NOT_PDFA.format("UF"), spec.number)]
    assert velt.is_pdf_compliant_bytes(builder.build(), profile="2b") is False


@pytest.mark.parametrize("data", [b"%PDF-1.7 this is no PDF at all" * 4, b"%PDF-"])
def test_pdf_header_over_garbage_is_not_compliant(data):
    builder = builder_for("2b")
    spec, _ = attach(builder, data, compress=False, keys=("F",))
    assert feature_failures(builder.build(), "2b") == [
        ("EMBEDDED-FILE-PDFA-001", NOT_PDFA.format("F"), spec.number)]


NOT_A_PDF = NOT_PDFA + ": it is not a PDF file"


@pytest.mark.parametrize("data, message", [
    (b"{PDF}", None),
    (b"\x89PNG\r\n" + bytes(100), NOT_A_PDF),
    (b"<?xml version='1.0'?><invoice/>", NOT_A_PDF),
    (b"%PDF", NOT_A_PDF),
    # Readers find the header within the first 1024 bytes, as ours does ({PDF}: a PDF/A-1b
    # file): junk before it makes a PDF file, validated, that fails its own header rule.
    (b"junk\n{PDF}", NOT_PDFA),
    (bytes(1020) + b"{PDF}", NOT_A_PDF),
])
def test_attachments_that_are_no_pdf_fail_pdfa2(data, message):
    data = data.replace(b"{PDF}", pdfa1b_file())
    builder = builder_for("2b")
    spec, _ = attach(builder, data, keys=("F",))
    expected = [] if message is None else [
        ("EMBEDDED-FILE-PDFA-001", message.format("F"), spec.number)]
    assert feature_failures(builder.build(), "2b") == expected
    # PDF/A-3 admits any file type.
    builder = builder_for("3b")
    spec, _ = attach(builder, data, keys=("F",), spec_entries={"AFRelationship": "/Data"},
                     stream_entries={"Subtype": "/application#2Foctet-stream"})
    builder.catalog["AF"] = [spec]
    assert feature_failures(builder.build(), "3b") == []


def test_decoded_size_limit_applies_to_pdf_data_only():
    payload = pdfa1b_file()
    limits = velt.SafetyLimits(max_decoded_stream_size=len(payload) - 1)
    builder = builder_for("2b")
    # Deciding that data is no PDF decodes its first 1024 bytes only.
    image, _ = attach(builder, b"\x89PNG" + bytes(len(payload) * 2), keys=("F",))
    assert feature_failures(builder.build(), "2b", limits) == [
        ("EMBEDDED-FILE-PDFA-001", NOT_A_PDF.format("F"), image.number)]
    attach(builder, payload)
    with pytest.raises(velt.SafetyLimitError,
                       match=f"^an embedded file exceeds the decoded-size limit of "
                             f"{len(payload) - 1} bytes \\(raise it with max_decoded_stream_size\\)$"):
        velt.validate_pdf_bytes(builder.build(), profile="2b", limits=limits)
    with pytest.raises(velt.SafetyLimitError):
        velt.is_pdf_compliant_bytes(builder.build(), profile="2b", limits=limits)


def test_flate_bomb_is_stopped_at_the_bound():
    builder = builder_for("2b")
    attach(builder, b"%PDF-1.4\n" + bytes(64 << 20))
    with pytest.raises(velt.SafetyLimitError, match="embedded file exceeds"):
        velt.validate_pdf_bytes(builder.build(), profile="2b")


def test_chain_at_the_cap_passes_and_one_past_fails():
    assert velt.is_pdf_compliant_bytes(chain(4), profile="2b") is True
    assert feature_failures(chain(4), "2b") == []
    deep = chain(5)
    assert velt.is_pdf_compliant_bytes(deep, profile="2b") is False
    # Only depth 0 gives the reason; nested levels answer yes or no.
    assert [r[:2] for r in feature_failures(deep, "2b")] == [
        ("EMBEDDED-FILE-PDFA-001", NOT_PDFA.format("F"))]


def test_long_chain_finishes_at_once():
    assert velt.is_pdf_compliant_bytes(chain(30), profile="2b") is False


def test_attachments_share_the_object_budget():
    payload = pdfa1b_file()
    builder = builder_for("2b")
    for _ in range(3):
        attach(builder, payload)
    data = builder.build()
    outer_objects = velt.validate_pdf_bytes(data, profile="2b").document.object_count
    inner_objects = velt.validate_pdf_bytes(payload, profile="1b").document.object_count
    # Three streams with the same data: three validations, each charged with its objects.
    enough = velt.SafetyLimits(max_object_count=outer_objects + 3 * inner_objects)
    assert feature_failures(data, "2b", enough) == []
    tight = velt.SafetyLimits(max_object_count=outer_objects + 3 * inner_objects - 1)
    with pytest.raises(velt.SafetyLimitError, match="objects, exceeding the"):
        velt.validate_pdf_bytes(data, profile="2b", limits=tight)


def test_attachments_share_the_decoded_budget():
    payload = pdfa1b_file()
    builder = builder_for("2b")
    for _ in range(3):
        attach(builder, payload)
    data = builder.build()
    # No content is decoded but the embedded data (every page's content is empty).
    enough = velt.SafetyLimits(max_total_decoded_content_size=3 * len(payload))
    assert feature_failures(data, "2b", enough) == []
    tight = velt.SafetyLimits(max_total_decoded_content_size=3 * len(payload) - 1)
    with pytest.raises(velt.SafetyLimitError,
                       match=f"^content streams exceed the total decoded-size limit of "
                             f"{3 * len(payload) - 1} bytes \\(raise it with max_total_decoded_content_size\\)$"):
        velt.is_pdf_compliant_bytes(data, profile="2b", limits=tight)


def deepest_page_tree(builder, depth):
    """Moves the first page under a chain of `depth` Pages nodes below the root."""
    root = builder.objects[builder.pages_ref.number]
    page = root["Kids"][0]
    parent = builder.pages_ref
    for _ in range(depth):
        node = builder.add({"Type": "/Pages", "Parent": parent, "Kids": [], "Count": 1})
        builder.objects[parent.number]["Kids"] = [node]
        parent = node
    builder.objects[parent.number]["Kids"] = [page]
    builder.objects[page.number]["Parent"] = parent


def test_chain_at_the_cap_on_a_small_stack_under_unlimited_limits():
    innermost = builder_for("2b")
    # The page sits at the page walk's ceiling (depth 511 below the root).
    deepest_page_tree(innermost, 510)
    data = innermost.build()
    limits = velt.SafetyLimits.unlimited()
    assert velt.is_pdf_compliant_bytes(data, profile="2b", limits=limits) is True
    for _ in range(4):
        builder = builder_for("2b")
        attach(builder, data)
        data = builder.build()
    assert on_small_stack(
        lambda: velt.is_pdf_compliant_bytes(data, profile="2b", limits=limits)) is True
