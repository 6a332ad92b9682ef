// The document-level part of the document-feature pass: catalog entries, permissions and
// signature references, XFA, page boxes and presentation steps, the EmbeddedFiles name tree,
// embedded-file specifications with their embedded PDF files, and optional content.
#include "pdf/decode.hpp"
#include "pdf/try.hpp"
#include "validation/core/format.hpp"
#include "validation/core/validation.hpp"
#include "validation/interactive/file_spec.hpp"
#include "validation/structure/structure_tree.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace velt {

// Scans one loaded document for document-level PDF/A features and records each finding in a
// DocumentFeatureSummary; a breached safety limit or a failed read ends the scan with an error
// instead. inspect_document_level_features builds a DocumentLevelPass over the catalog, the page
// list, the limits and the FeatureDemand bits, and run calls its steps in a fixed order.
// catalog_entries runs first because it sets names_ and contains_embedded_files_name, which the
// EmbeddedFiles walk needs later. Every step reads values through the same resolved, dictionary
// and array helpers with one reference depth, and the pass caches inherited page boxes, box
// verdicts and embedded-file verdicts by object address, so shared objects are judged once.
// Embedded PDF data is validated again through the NestingContext, whose budget is charged for
// each nested run and for the bytes decoded here; is_mime_type checks the type/subtype form of
// embedded-file /Subtype names.
bool is_mime_type(std::string_view bytes) {
  const std::size_t slash = bytes.find('/');
  // There must be a slash with at least one byte before it and one after it: "text/plain" passes,
  // while "/plain", "text/" and "textplain" fail.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == bytes.size())
    return false;
  // Every byte except that first slash must be a letter, digit, '+', '-', '.' or '_', so a second
  // slash, as in "a/b/c", fails.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '_';
    if (i != slash && !allowed)
      return false;
  }
  return true;
}

namespace {

using namespace feature_demand;

// The index into this array is the key index that inherited_box, InheritedBox memos and the
// invalid-box messages all share, so the order must stay fixed.
constexpr std::array<std::string_view, 5> kBoxes = {"MediaBox", "CropBox", "BleedBox",
                                                    "TrimBox", "ArtBox"};
constexpr std::string_view kPdfHeader = "%PDF-";
// Readers look for the header within the first 1024 bytes (ISO 32000-1, Annex H.3), and so
// does our reader: data with a short prefix before its header is a PDF file.
constexpr std::size_t kPdfHeaderSearch = 1024;

// Findings are labelled with this id; a direct value yields none, and the finding then carries no
// object id.
std::optional<PdfObjectId> reference_id(const PdfObject &value) {
  if (const PdfObjectId *id = value.as_reference())
    return *id;
  return std::nullopt;
}

// Clamps instead of wrapping: a = UINT64_MAX - 1 and b = 5 give UINT64_MAX, where plain addition
// would wrap to 3 and slip under any limit.
uint64_t saturating_add(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// What one embedded-file stream is, as far as the PDF/A-2 rule asks.
enum class EmbeddedVerdict : uint8_t { NotPdf, Compliant, NotCompliant, Identical, TooDeep };

// A box inherited along the Parent chain: the value found (nullptr: none) and the Parent links
// followed from the node that holds this record to reach it (or to the end of the chain).
struct InheritedBox {
  // known stays false until a walk has memoized this key for the node; known with a null value
  // means the chain holds no such box.
  bool known = false;
  const PdfObject *value = nullptr;
  uint64_t links = 0;
};

// One pass over one document: the constructor only binds references, and all results go to
// summary_ or come back as errors from run.
class DocumentLevelPass {
public:
  // The catalog dictionary is dereferenced here, so the caller must pass a catalog whose
  // dictionary is set, as inspect_document_level_features checks.
  DocumentLevelPass(const LoadedDocument &document, const Catalog &catalog,
                    const std::vector<PageEntry> &pages, const SafetyLimits &limits,
                    FeatureDemand demand, NestingContext &nesting, DocumentFeatureSummary &summary)
      : document_(document), catalog_(*catalog.dictionary), catalog_id_(catalog.object_id),
        pages_(pages), limits_(limits), depth_(limits.max_reference_depth), demand_(demand),
        nesting_(nesting), summary_(summary) {}

  // The first error from any step is returned at once, and later steps do not run.
  Result<void> run() {
    VELT_TRY_VOID(catalog_entries());
    VELT_TRY_VOID(permissions());
    VELT_TRY_VOID(xfa());
    VELT_TRY_VOID(page_entries());
    // names_ is non-null whenever contains_embedded_files_name is true, because catalog_entries
    // sets both together; embedded_files_tree relies on this.
    if ((demand_ & (kEmbeddedFilesTree | kNonEmptyFileNames)) &&
        summary_.contains_embedded_files_name)
      VELT_TRY_VOID(embedded_files_tree());
    if (demand_ & kEmbeddedFileScan)
      VELT_TRY_VOID(embedded_file_specifications());
    if (demand_ & (kOptionalContentNames | kOptionalContentOrder))
      VELT_TRY_VOID(optional_content());
    if (demand_ & kMetadataStreams)
      VELT_TRY_VOID(metadata_streams());
    return {};
  }

private:
  // Every lookup in the pass uses the same depth_. Callers treat a null result as an absent value.
  Result<const PdfObject *> resolved(const PdfObject &value) const {
    return resolve_optional(document_.objects, value, depth_);
  }
  // Null when the value resolves to nothing or to something other than a dictionary; resolution
  // errors propagate.
  Result<const PdfDictionary *> dictionary(const PdfObject &value) const {
    VELT_TRY(const PdfObject *object, resolved(value));
    return object ? object->as_dictionary() : nullptr;
  }
  Result<const pdf::PdfArray *> array(const PdfObject &value) const {
    VELT_TRY(const PdfObject *object, resolved(value));
    return object ? object->as_array() : nullptr;
  }

  Result<void> catalog_entries() {
    if (const PdfObject *preferences = catalog_.get("ViewerPreferences")) {
      // The id is recorded even when the value later turns out not to be a dictionary.
      summary_.viewer_preferences_object_id = reference_id(*preferences);
      VELT_TRY(const PdfDictionary *dict, dictionary(*preferences));
      if (dict) {
        summary_.viewer_preferences_is_dictionary = true;
        // Only a /ViewerPreferences that resolves to a dictionary is asked for DisplayDocTitle.
        VELT_TRY(summary_.display_doc_title,
                 resolved_bool(document_.objects, *dict, "DisplayDocTitle", depth_));
      }
    }
    // Presence of the key is enough; optional_content reads the value itself.
    summary_.contains_optional_content = contains_key(catalog_, "OCProperties");
    if (contains_key(catalog_, "Requirements"))
      summary_.catalog_with_requirements.push_back(
          {catalog_id_, "document catalog contains /Requirements"});
    // The direct value: a reference counts, even to false.
    if (const PdfObject *value = catalog_.get("NeedsRendering");
        value && !value->is_null() && !(value->as_bool() && !*value->as_bool()))
      summary_.catalog_with_needs_rendering.push_back(
          {catalog_id_, "document catalog contains a non-false /NeedsRendering value"});
    if (const PdfObject *names = catalog_.get("Names")) {
      // names_ is kept for embedded_files_tree, and stays null when /Names does not resolve to a
      // dictionary.
      VELT_TRY(names_, dictionary(*names));
      if (names_) {
        summary_.contains_embedded_files_name = contains_key(*names_, "EmbeddedFiles");
        if (contains_key(*names_, "AlternatePresentations"))
          summary_.catalog_with_alternate_presentations.push_back(
              {reference_id(*names), "document name dictionary contains /AlternatePresentations"});
      }
    }
    return {};
  }

  Result<void> permissions() {
    const PdfObject *value = catalog_.get("Perms");
    if (!value)
      return {};
    VELT_TRY(const PdfDictionary *perms, dictionary(*value));
    if (!perms)
      return {};
    // At most one finding per permissions dictionary, however many foreign keys it holds: the loop
    // stops at the first.
    for (const auto &entry : *perms)
      if (entry.key != "UR3" && entry.key != "DocMDP") {
        summary_.permissions_with_invalid_keys.push_back(
            {reference_id(*value),
             "permissions dictionary contains a key other than /UR3 or /DocMDP"});
        break;
      }
    const PdfObject *doc_mdp = perms->get("DocMDP");
    // Without a DocMDP signature, digest keys in references are not checked at all.
    if (!doc_mdp || doc_mdp->is_null())
      return {};
    VELT_TRY(const PdfDictionary *signature, dictionary(*doc_mdp));
    const PdfObject *references = signature ? signature->get("Reference") : nullptr;
    if (!references)
      return {};
    VELT_TRY(const pdf::PdfArray *list, array(*references));
    if (!list)
      return {};
    // Each reference dictionary that has any of the three digest keys gets its own finding,
    // labelled with the element's id when it is indirect.
    for (const PdfObject &element : *list) {
      VELT_TRY(const PdfDictionary *reference, dictionary(element));
      if (reference && (contains_key(*reference, "DigestLocation") ||
                        contains_key(*reference, "DigestMethod") ||
                        contains_key(*reference, "DigestValue")))
        summary_.signature_refs_with_digest_keys.push_back(
            {reference_id(element),
             "signature reference contains a forbidden digest key in the presence of DocMDP"});
    }
    return {};
  }

  Result<void> xfa() {
    const PdfObject *value = catalog_.get("AcroForm");
    if (!value)
      return {};
    // The finding needs /XFA only as a key in an AcroForm that resolves to a dictionary.
    VELT_TRY(const PdfDictionary *form, dictionary(*value));
    if (form && contains_key(*form, "XFA"))
      summary_.acro_forms_with_xfa.push_back(
          {reference_id(*value), "the catalog AcroForm contains /XFA"});
    return {};
  }

  // --- Pages ---------------------------------------------------------------------------------

  Result<void> page_entries() {
    // Pages without a dictionary are skipped but still counted, so the reported number stays the
    // page's 1-based position in pages_.
    for (std::size_t index = 0; index < pages_.size(); ++index) {
      const PageEntry &page = pages_[index];
      if (!page.dictionary)
        continue;
      const std::size_t number = index + 1;
      if (contains_key(*page.dictionary, "PresSteps"))
        summary_.pages_with_pres_steps.push_back(
            {page.id, format("page {} contains /PresSteps", number),
             static_cast<uint32_t>(number)});
      // Each of the five boxes is checked on its own, so one page can yield up to five findings.
      for (std::size_t key = 0; key < kBoxes.size(); ++key) {
        VELT_TRY(const PdfObject *box, inherited_box(*page.dictionary, key));
        if (!box)
          continue;
        VELT_TRY(bool valid, valid_box(*box));
        if (!valid)
          summary_.invalid_page_boundaries.push_back(
              {page.id, format("page {} has an invalid /{} size", number, kBoxes[key]),
               static_cast<uint32_t>(number)});
      }
    }
    return {};
  }

  // The box `key` of a page: its own, or the nearest along the Parent chain. Each page tree
  // node keeps what it inherits and how many links away, so pages sharing ancestors cost
  // linear time, with the errors of following every chain to its end.
  Result<const PdfObject *> inherited_box(const PdfDictionary &page, std::size_t key) {
    // A page's own box is returned without touching the memo, since the page is not a node on the
    // chain.
    const std::string_view name = kBoxes[key];
    if (contains_key(page, name))
      return page.get(name);
    const uint64_t limit = limits_.max_reference_depth;
    // The nodes met on this chain, with the links from the page to each; a long chain also
    // keeps them in a set.
    chain_.clear();
    // on_chain_ is filled only for chains of 16 or more nodes, so most walks skip clearing it.
    if (!on_chain_.empty())
      on_chain_.clear();
    const PdfDictionary *node = &page;
    uint64_t links = 0;
    InheritedBox found;
    for (;;) {
      const PdfObject *parent_value = node->get("Parent");
      // No Parent means the root was reached without finding the box; links records how far the
      // root is, so later memo hits can still check the total depth.
      if (!parent_value) {
        found = {true, nullptr, links};
        break;
      }
      VELT_TRY(const PdfDictionary *parent, dictionary(*parent_value));
      // A Parent that does not resolve to a dictionary also ends the chain with no box.
      if (!parent) {
        found = {true, nullptr, links};
        break;
      }
      ++links;
      // Both a chain longer than max_reference_depth and a node met twice (a cycle) give the same
      // reference-depth error.
      if (links > limit || !enter_chain(parent, links))
        return std::unexpected(PdfError::reference_depth(limit));
      // A memo on the parent finishes the walk: for example, a parent 2 links up whose memo says 3
      // more links gives found.links = 5.
      if (auto memo = inherited_.find(parent);
          memo != inherited_.end() && memo->second[key].known) {
        const InheritedBox &known = memo->second[key];
        // This tests links + known.links > limit without computing a sum that could overflow, and
        // gives the error a full walk would give.
        if (known.links > limit - links)
          return std::unexpected(PdfError::reference_depth(limit));
        found = {true, known.value, links + known.links};
        break;
      }
      // The nearest holder wins: a box on a closer ancestor hides any box higher up.
      if (contains_key(*parent, name)) {
        found = {true, parent->get(name), links};
        break;
      }
      node = parent;
    }
    // Each node on the chain learns its own distance to the result: with page → A (at 1) → B (at
    // 2) holding the box, found.links is 2, so A stores 1 and B stores 0.
    for (const auto &[visited, at] : chain_)
      inherited_[visited][key] = {true, found.value, found.links - at};
    return found.value;
  }

  // False when the node is already on the chain (a cycle).
  bool enter_chain(const PdfDictionary *node, uint64_t links) {
    // Below 16 nodes a linear scan of chain_ is cheap; from 16 on, the set is built once from
    // chain_ and then kept in step with it, so each later check is a hash lookup.
    constexpr std::size_t kScanned = 16;
    if (chain_.size() < kScanned) {
      for (const auto &entry : chain_)
        if (entry.first == node)
          return false;
    } else {
      // An empty set means it has not been built for this chain yet; inherited_box clears it
      // before each walk.
      if (on_chain_.empty())
        for (const auto &entry : chain_)
          on_chain_.insert(entry.first);
      if (!on_chain_.insert(node).second)
        return false;
    }
    // The link count stored here is what inherited_box subtracts to find each node's memo
    // distance.
    chain_.push_back({node, links});
    return true;
  }

  // The verdict on a box value, kept per value: inherited boxes are shared by many pages.
  Result<bool> valid_box(const PdfObject &box) {
    // Keyed by the address of the box value, so a box inherited from a shared ancestor is judged
    // once for all pages.
    if (auto hit = box_validity_.find(&box); hit != box_validity_.end())
      return hit->second;
    VELT_TRY(bool valid, box_is_valid(box));
    box_validity_.emplace(&box, valid);
    return valid;
  }

  // Four numbers, taken as 32-bit floats, whose sides are at least 3 and at most 14400.
  Result<bool> box_is_valid(const PdfObject &box) const {
    VELT_TRY(const pdf::PdfArray *values, array(box));
    // A value that is not an array, or that has other than four entries, is invalid rather than an
    // error.
    if (!values || values->size() != 4)
      return false;
    std::array<float, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
      // Each element is resolved on its own, so indirect numbers count as numbers.
      VELT_TRY(const PdfObject *element, resolved((*values)[i]));
      if (!element)
        return false;
      // Integers are converted to float, so very large values lose precision before the
      // comparison.
      if (const pdf::PdfInteger *integer = element->as_integer())
        v[i] = static_cast<float>(integer->value);
      else if (const float *real = element->as_real())
        v[i] = *real;
      else
        return false;
    }
    // fabs makes the corner order irrelevant: [0 0 612 792] and [612 792 0 0] both give 612 by 792
    // and pass, while [0 0 2 792] fails on its width of 2.
    const float width = std::fabs(v[2] - v[0]);
    const float height = std::fabs(v[3] - v[1]);
    // A NaN fails every comparison.
    return width >= 3.0f && width <= 14400.0f && height >= 3.0f && height <= 14400.0f;
  }

  // --- Embedded files ------------------------------------------------------------------------

  Result<void> embedded_files_tree() {
    // One frame per node being walked: its kids array, the next kid to enter, its id for removal
    // from path, and its depth below the tree root.
    struct Frame {
      const pdf::PdfArray *kids;
      std::size_t next;
      std::optional<PdfObjectId> id;
      uint64_t depth;
    };
    // An explicit stack keeps the walk iterative, so the tree's depth costs heap memory rather
    // than call-stack frames.
    std::vector<Frame> stack;
    // Ids of the indirect nodes on the current root-to-node path. A node reached again through
    // another branch is not a cycle and is walked again, so visited bounds the total work.
    std::unordered_set<PdfObjectId, pdf::PdfObjectIdHash> path;
    uint64_t visited = 0;
    // Checks depth, cycle and count, then reads the node's /Names values and pushes a frame even
    // when the node has no kids, so that the pop step still removes its id from path.
    auto enter = [&](const PdfObject &value, uint64_t depth) -> Result<void> {
      if (depth > limits_.max_reference_depth)
        return std::unexpected(PdfError::reference_depth(limits_.max_reference_depth));
      const std::optional<PdfObjectId> id = reference_id(value);
      if (id && !path.insert(*id).second)
        return std::unexpected(PdfError::reference_depth(limits_.max_reference_depth));
      // Every node entered counts, including repeats reached through different branches.
      if (++visited > limits_.max_object_count)
        return std::unexpected(PdfError::too_many_objects(visited, limits_.max_object_count));
      VELT_TRY(const PdfDictionary *node, dictionary(value));
      const pdf::PdfArray *kids = nullptr;
      if (node) {
        VELT_TRY_VOID(name_tree_values(*node));
        if (const PdfObject *kids_value = node->get("Kids")) {
          VELT_TRY(kids, array(*kids_value));
        }
      }
      stack.push_back({kids, 0, id, depth});
      return {};
    };
    // run calls this only when catalog_entries found /EmbeddedFiles in names_.
    VELT_TRY_VOID(enter(*names_->get("EmbeddedFiles"), 0));
    while (!stack.empty()) {
      // frame is not used after enter, because enter's push_back may move the stack's storage.
      Frame &frame = stack.back();
      if (frame.kids && frame.next < frame.kids->size()) {
        const PdfObject &kid = (*frame.kids)[frame.next++];
        VELT_TRY_VOID(enter(kid, frame.depth + 1));
        continue;
      }
      // Leaving a node frees its id, so another branch may reach the same node without being taken
      // for a cycle.
      if (frame.id)
        path.erase(*frame.id);
      stack.pop_back();
    }
    return {};
  }

  // Reads the leaf entries of one name-tree node: each value is checked as an embedded-file
  // specification, according to the demand bits.
  Result<void> name_tree_values(const PdfDictionary &node) {
    const PdfObject *names_value = node.get("Names");
    if (!names_value)
      return {};
    VELT_TRY(const pdf::PdfArray *names, array(*names_value));
    if (!names)
      return {};
    // /Names alternates keys and values, so odd indices are the values: [(a) 5 0 R (b) 6 0 R]
    // visits indices 1 and 3, and a trailing key without a value is skipped.
    for (std::size_t i = 1; i < names->size(); i += 2) {
      const PdfObject &value = (*names)[i];
      if (demand_ & kNonEmptyFileNames) {
        VELT_TRY(const PdfDictionary *spec, dictionary(value));
        // Only specifications with /EF need a non-empty /F and /UF; findings here carry no object
        // id.
        if (spec && contains_key(*spec, "EF")) {
          VELT_TRY(bool f, has_non_empty_string_entry(document_.objects, *spec, "F", depth_));
          VELT_TRY(bool uf, has_non_empty_string_entry(document_.objects, *spec, "UF", depth_));
          if (!f || !uf)
            summary_.file_specs_missing_or_empty_f_or_uf.push_back(
                {std::nullopt,
                 "embedded-file specification is missing or has an empty /F or /UF"});
        }
      }
      if (demand_ & kEmbeddedFilesTree) {
        // file_spec::inspect decides what to report; an empty result means no finding.
        VELT_TRY(std::optional<RuleFailure> finding,
                 file_spec::inspect(document_, value, limits_,
                                    "file specification in the EmbeddedFiles name tree"));
        if (finding)
          summary_.file_specs_with_embedded_files.push_back(std::move(*finding));
      }
    }
    return {};
  }

  // The ids named by an AF value: a reference, the references of the array it resolves to, or
  // the references of a direct array.
  Result<void> collect_associated_file_spec_ids(const PdfObject &value) {
    // A direct array is taken as it stands; a reference is recorded itself, then resolved, and its
    // array, if any, replaces list.
    const pdf::PdfArray *list = value.as_array();
    if (const PdfObjectId *id = value.as_reference()) {
      associated_.insert(*id);
      VELT_TRY(list, array(value));
    }
    // Only indirect elements are recorded, since direct specifications have no id to match against
    // document objects.
    if (list)
      for (const PdfObject &element : *list)
        if (const PdfObjectId *id = element.as_reference())
          associated_.insert(*id);
    return {};
  }

  // ISO 32000-2, 14.13.6: a part of the content is associated with files through a
  // marked-content sequence tagged /AF whose property list, named in the resources'
  // /Properties, is an array of file specifications. Which sequence names which entry is the
  // content's business; the check stays static and takes the references of every array value
  // of the /Properties of a resource dictionary (of a page, form, pattern, Type 3 font or
  // appearance stream: each is an object with /Resources). Each dictionary is read once.
  Result<void> collect_marked_content_associations(const PdfDictionary &owner) {
    const PdfObject *resources_value = owner.get("Resources");
    if (!resources_value)
      return {};
    VELT_TRY(const PdfDictionary *resources, dictionary(*resources_value));
    // Resource and /Properties dictionaries share one visited set by address, so a dictionary
    // reached from many owners is read once.
    if (!resources || !resource_dictionaries_.insert(resources).second)
      return {};
    const PdfObject *properties_value = resources->get("Properties");
    if (!properties_value)
      return {};
    VELT_TRY(const PdfDictionary *properties, dictionary(*properties_value));
    if (!properties || !resource_dictionaries_.insert(properties).second)
      return {};
    // Every entry that resolves to an array contributes its references; other entries are skipped.
    for (const auto &entry : *properties) {
      VELT_TRY(const pdf::PdfArray *list, array(entry.value));
      if (list)
        for (const PdfObject &element : *list)
          if (const PdfObjectId *id = element.as_reference())
            associated_.insert(*id);
    }
    return {};
  }

  // Fills associated_ from the catalog, the pages, direct annotations and every indirect
  // dictionary-like object; embedded_file_specifications reads it afterwards.
  Result<void> collect_associated_set() {
    if (const PdfObject *af = catalog_.get("AF"))
      VELT_TRY_VOID(collect_associated_file_spec_ids(*af));
    // Pages that share one /Annots array walk it only once.
    std::unordered_set<const pdf::PdfArray *> annotation_arrays;
    for (const PageEntry &page : pages_) {
      if (!page.dictionary)
        continue;
      if (const PdfObject *af = page.dictionary->get("AF"))
        VELT_TRY_VOID(collect_associated_file_spec_ids(*af));
      VELT_TRY_VOID(collect_marked_content_associations(*page.dictionary));
      const PdfObject *annots = page.dictionary->get("Annots");
      if (!annots)
        continue;
      VELT_TRY(const pdf::PdfArray *list, array(*annots));
      if (!list || !annotation_arrays.insert(list).second)
        continue;
      // Indirect annotations are met with the other objects below.
      for (const PdfObject &element : *list)
        if (const PdfDictionary *annotation = element.as_dictionary())
          if (const PdfObject *af = annotation->get("AF"))
            VELT_TRY_VOID(collect_associated_file_spec_ids(*af));
    }
    // This sweep covers indirect annotations, forms, patterns and the other objects that carry /AF
    // or /Resources; ids that are already recorded are harmless, since associated_ is a set.
    for (const auto &[id, object] : document_.objects)
      if (const PdfDictionary *dict = object.dictionary_like()) {
        if (const PdfObject *af = dict->get("AF"))
          VELT_TRY_VOID(collect_associated_file_spec_ids(*af));
        VELT_TRY_VOID(collect_marked_content_associations(*dict));
      }
    return {};
  }

  Result<void> embedded_file_specifications() {
    // The set must be complete before the loop below tests membership.
    if (demand_ & kAssociatedFiles)
      VELT_TRY_VOID(collect_associated_set());
    // Only indirect objects with /EF are specifications here; the object's id labels every
    // finding.
    for (const auto &[id, object] : document_.objects) {
      const PdfDictionary *spec = object.dictionary_like();
      if (!spec || !contains_key(*spec, "EF"))
        continue;
      // This tests presence only; the kNonEmptyFileNames check below also rejects empty strings,
      // so one specification can be reported by both.
      if ((demand_ & kEmbeddedFileStreams) &&
          (!contains_key(*spec, "F") || !contains_key(*spec, "UF")))
        summary_.file_specs_missing_f_or_uf.push_back(
            {id, "embedded-file specification is missing /F or /UF"});
      if (demand_ & kNonEmptyFileNames) {
        VELT_TRY(bool f, has_non_empty_string_entry(document_.objects, *spec, "F", depth_));
        VELT_TRY(bool uf, has_non_empty_string_entry(document_.objects, *spec, "UF", depth_));
        if (!f || !uf)
          summary_.file_specs_missing_or_empty_f_or_uf.push_back(
              {id, "embedded-file specification is missing or has an empty /F or /UF"});
      }
      if (demand_ & kAssociatedFiles) {
        VELT_TRY(std::optional<std::string_view> relationship,
                 resolved_name(document_.objects, *spec, "AFRelationship", depth_));
        // A specification gets this finding when resolved_name yields no name for /AFRelationship.
        if (!relationship)
          summary_.file_specs_missing_af_relationship.push_back(
              {id, "associated-file specification is missing /AFRelationship"});
        // A specification that no /AF value or marked-content property array references is
        // reported, even when it is otherwise well formed.
        if (!associated_.contains(id))
          summary_.file_specs_not_associated.push_back(
              {id, "embedded-file specification is not referenced by an /AF association"});
      }
      if (demand_ & kEmbeddedFileStreams)
        VELT_TRY_VOID(embedded_file_streams(id, *spec));
    }
    return {};
  }

  Result<void> embedded_file_streams(PdfObjectId spec_id, const PdfDictionary &spec) {
    // The caller already found /EF in spec, so the lookup yields a value.
    VELT_TRY(const PdfDictionary *files, dictionary(*spec.get("EF")));
    if (!files)
      return {};
    // /F and /UF are judged separately; when both name the same stream, the verdict is cached, but
    // each key gets its own finding.
    for (std::string_view key : {std::string_view("F"), std::string_view("UF")}) {
      const PdfObject *value = files->get(key);
      if (!value)
        continue;
      VELT_TRY(const PdfObject *object, resolved(*value));
      // Entries that do not resolve to a stream are skipped without a finding.
      const pdf::PdfStream *stream = object ? object->as_stream() : nullptr;
      if (!stream)
        continue;
      if (demand_ & kAssociatedFiles) {
        const PdfObject *subtype = stream->dictionary.get("Subtype");
        const pdf::PdfName *name = subtype ? subtype->as_name() : nullptr;
        if (!name || !is_mime_type(name->bytes))
          summary_.embedded_files_with_invalid_mime.push_back(
              {spec_id, format("embedded-file stream /{} has no valid MIME /Subtype", key)});
      }
      // Without kEmbeddedPdfValidation no stream is decoded.
      if (!(demand_ & kEmbeddedPdfValidation))
        continue;
      VELT_TRY(EmbeddedVerdict verdict, embedded_verdict(*stream));
      if (verdict == EmbeddedVerdict::Compliant)
        continue;
      std::string message =
          format("embedded-file stream /{} is not a valid PDF/A-1 or PDF/A-2 document", key);
      // ISO 19005-2, 6.8 admits PDF/A-1 and PDF/A-2 files only: an image or an XML file is
      // no exception (PDF/A-3 lifts this).
      if (verdict == EmbeddedVerdict::NotPdf)
        message += ": it is not a PDF file";
      else if (verdict == EmbeddedVerdict::Identical)
        message += ": it is identical to a PDF file that contains it";
      else if (verdict == EmbeddedVerdict::TooDeep)
        message += format(": embedded PDF files are nested more than {} levels deep",
                          kMaxNestedValidationDepth);
      summary_.embedded_files_not_pdfa.push_back({spec_id, std::move(message)});
    }
    return {};
  }

  // One verdict per stream, however many keys and specifications name it.
  Result<EmbeddedVerdict> embedded_verdict(const pdf::PdfStream &stream) {
    if (auto hit = verdicts_.find(&stream); hit != verdicts_.end())
      return hit->second;
    VELT_TRY(EmbeddedVerdict verdict, judge_embedded_file(stream));
    verdicts_.emplace(&stream, verdict);
    return verdict;
  }

  // Only PDF data is decoded in full, and only below the nesting cap; deciding that data is no
  // PDF costs the decoding of its first 1024 bytes. The decoded bytes and the nested document
  // live until the verdict is known.
  Result<EmbeddedVerdict> judge_embedded_file(const pdf::PdfStream &stream) {
    // The decoder gets access to the document's objects by id through this resolver.
    const pdf::ObjectResolver resolver = [this](PdfObjectId id) { return document_.get(id); };
    pdf::DecodeOptions options;
    options.resolver = &resolver;
    // The first pass decodes only enough to look for the header, so non-PDF data costs at most
    // 1024 decoded bytes.
    options.prefix_only = true;
    const pdf::DecodeResult prefix = pdf::decode_stream_partial(stream, kPdfHeaderSearch, options);
    // The view is capped at 1024 bytes even if the decoder returned more.
    const std::string_view head(reinterpret_cast<const char *>(prefix.data.data()),
                                std::min(prefix.data.size(), kPdfHeaderSearch));
    // The header may sit anywhere in that window: ten stray bytes followed by %PDF-1.7 still count
    // as PDF.
    if (head.find(kPdfHeader) == std::string_view::npos)
      return EmbeddedVerdict::NotPdf;
    // The depth check comes before the full decode, so data that is too deeply nested costs only
    // its prefix.
    if (nesting_.depth() >= kMaxNestedValidationDepth)
      return EmbeddedVerdict::TooDeep;
    options.prefix_only = false;
    const uint64_t bound = limits_.max_decoded_stream_size;
    // A decode error that is not a bound breach keeps its partial data, and that data is validated
    // as it is.
    pdf::DecodeResult decoded = pdf::decode_stream_partial(stream, bound, options);
    // Damaged data keeps the bytes decoded before the damage.
    if ((decoded.error && decoded.error->is_decode_bound()) || decoded.data.size() > bound)
      return std::unexpected(
          PdfError::with_limit(PdfError::Kind::EmbeddedFileDecodeLimit, bound));
    // The full decoded size is charged before hashing or validating.
    VELT_TRY_VOID(charge_decoded(decoded.data.size()));
    const Sha256Digest digest = sha256(decoded.data);
    // A digest already on the nesting path means the bytes embed a document that contains them,
    // such as a file that embeds itself; this stops the recursion.
    if (nesting_.on_path(digest))
      return EmbeddedVerdict::Identical;
    NestingContext nested = nesting_.nested(decoded.data, digest);
    ValidationBudget &budget = nesting_.budget();
    // Each nested validation is counted in the shared budget before it runs.
    budget.nested_runs = saturating_add(budget.nested_runs, 1);
    // Errors from the nested validation propagate and end this pass as well.
    VELT_TRY(bool compliant, embedded_pdf_is_pdfa(limits_, nested));
    return compliant ? EmbeddedVerdict::Compliant : EmbeddedVerdict::NotCompliant;
  }

  // Data decoded beside the content (embedded files, metadata packets) counts toward the
  // document's decoded total, so that many streams cannot multiply the per-stream bound.
  Result<void> charge_decoded(uint64_t size) {
    // For example, with a 100 MB total, two 60 MB streams give 60 and then 120, so the second one
    // fails.
    ContentDecodeTotals &totals = nesting_.budget().content;
    totals.decoded = saturating_add(totals.decoded, size);
    if (totals.decoded > limits_.max_total_decoded_content_size)
      return std::unexpected(PdfError::with_limit(PdfError::Kind::TotalContentDecodeLimit,
                                                  limits_.max_total_decoded_content_size));
    return {};
  }

  // --- Metadata streams ----------------------------------------------------------------------

  // ISO 19005-2, 6.6.2.3.1: every property in XMP form, wherever it is, belongs to a predefined
  // schema or to an extension schema declared in its own packet. The catalog's packet was read
  // with the document; every other stream named by the /Metadata entry of an indirect object
  // (page, image, font descriptor, structure element ...) is decoded and parsed here once, in
  // object order, however many objects name it.
  Result<void> metadata_streams() {
    // The catalog's own packet is excluded here, since the document load already read it.
    std::optional<PdfObjectId> catalog_packet;
    if (const PdfObject *entry = catalog_.get("Metadata"))
      catalog_packet = reference_id(*entry);
    // A std::map keyed by object id removes repeats and gives ascending id order; emplace keeps
    // the first entry seen for an id.
    std::map<PdfObjectId, const PdfObject *> streams;
    for (const auto &[id, object] : document_.objects)
      if (const PdfDictionary *dict = object.dictionary_like())
        if (const PdfObject *entry = dict->get("Metadata"))
          if (const PdfObjectId *ref = entry->as_reference(); ref && *ref != catalog_packet)
            streams.emplace(*ref, entry);
    const pdf::ObjectResolver resolver = [this](PdfObjectId id) { return document_.get(id); };
    for (const auto &[id, entry] : streams) {
      VELT_TRY(const PdfObject *object, resolved(*entry));
      const pdf::PdfStream *stream = object ? object->as_stream() : nullptr;
      if (!stream)
        continue;
      MetadataStreamFindings found{id, std::nullopt, {}};
      auto decoded = pdf::decode_stream(*stream, limits_.max_decoded_stream_size, resolver);
      // A decode failure caused by the size bound ends the pass with an XmpDecodeLimit error; any
      // other failure becomes the stream's parse_error.
      if (!decoded) {
        if (decoded.error().is_decode_bound())
          return std::unexpected(
              PdfError::with_text(PdfError::Kind::XmpDecodeLimit, decoded.error().message()));
        found.parse_error = format("could not decode XMP stream: {}", decoded.error().message());
      } else {
        VELT_TRY_VOID(charge_decoded(decoded->size()));
        // Only PDF/A-2 and 3 ask, so their additions to the predefined schemas apply.
        auto parsed = parse_xmp_schemas(*decoded, true);
        if (parsed)
          found.schemas = std::move(*parsed);
        else
          found.parse_error = std::move(parsed).error();
      }
      // Streams that decode and parse to no schemas add no entry.
      if (found.parse_error || !found.schemas.empty())
        summary_.metadata_streams.push_back(std::move(found));
    }
    return {};
  }

  // --- Optional content ----------------------------------------------------------------------

  Result<void> optional_content() {
    const PdfObject *value = catalog_.get("OCProperties");
    if (!value)
      return {};
    VELT_TRY(const PdfDictionary *properties, dictionary(*value));
    if (!properties)
      return {};
    // A configuration dictionary and, when it was indirect, its id for labelling findings.
    struct Configuration {
      const PdfDictionary *dictionary;
      std::optional<PdfObjectId> id;
    };
    std::vector<Configuration> configurations;
    // /D is pushed first, so it is configuration 0 and the /Configs entries follow from 1 on.
    if (const PdfObject *d = properties->get("D")) {
      VELT_TRY(const PdfDictionary *dict, dictionary(*d));
      if (dict)
        configurations.push_back({dict, reference_id(*d)});
    }
    if (const PdfObject *configs = properties->get("Configs")) {
      VELT_TRY(const pdf::PdfArray *list, array(*configs));
      if (list)
        for (const PdfObject &element : *list) {
          VELT_TRY(const PdfDictionary *dict, dictionary(element));
          if (dict)
            configurations.push_back({dict, reference_id(element)});
        }
    }
    // The distinct OCG ids, collected once.
    std::vector<PdfObjectId> groups;
    // Groups are needed only for the Order check; without /OCGs the list stays empty and every
    // /Order counts as complete.
    if (demand_ & kOptionalContentOrder)
      if (const PdfObject *ocgs = properties->get("OCGs")) {
        VELT_TRY(const pdf::PdfArray *list, array(*ocgs));
        if (list)
          for (const PdfObject &element : *list)
            if (const PdfObjectId *id = element.as_reference())
              groups.push_back(*id);
        // Sorting and unique turn the list into distinct ids, so a group listed twice is required
        // once.
        std::sort(groups.begin(), groups.end());
        groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
      }
    // Names are shared across all configurations: when /D and a /Configs entry share a name, the
    // later one is reported.
    std::unordered_set<std::string> names;
    // One counter for all Order walks, so max_object_count bounds the whole optional-content
    // check, not each configuration.
    uint64_t order_values = 0;
    for (std::size_t number = 0; number < configurations.size(); ++number) {
      const auto &[config, id] = configurations[number];
      if (demand_ & kOptionalContentNames) {
        VELT_TRY(bool named, has_non_empty_string_entry(document_.objects, *config, "Name", depth_));
        if (!named)
          summary_.optional_content_missing_names.push_back(
              {id, format("optional-content configuration {} has no nonempty /Name", number)});
        if (contains_key(*config, "AS"))
          summary_.optional_content_as_entries.push_back(
              {id, format("optional-content configuration {} contains /AS", number)});
      }
      if (!(demand_ & kOptionalContentOrder))
        continue;
      if (const PdfObject *name_value = config->get("Name")) {
        VELT_TRY(const PdfObject *name, resolved(*name_value));
        // Only string names are compared; other values are skipped here.
        if (name && name->as_string()) {
          // Names are compared after decode_canonical_pdf_string, so two byte strings that decode
          // to the same text count as duplicates.
          std::string text = decode_canonical_pdf_string(name->as_string()->bytes);
          if (names.contains(text))
            summary_.optional_content_duplicate_names.push_back(
                {id, format("optional-content configuration {} duplicates /Name {}", number,
                            debug_quote(text))});
          else
            names.insert(std::move(text));
        }
      }
      if (const PdfObject *order = config->get("Order")) {
        VELT_TRY(const pdf::PdfArray *list, array(*order));
        if (list) {
          VELT_TRY(bool complete, order_covers(*list, groups, order_values));
          if (!complete)
            summary_.optional_content_invalid_orders.push_back(
                {id, format("optional-content configuration {} /Order omits an OCG", number)});
        }
      }
    }
    return {};
  }

  // Whether every group is referenced in `order`, nested arrays (direct, or indirect and not
  // yet walked) included. Every value walked counts toward max_object_count.
  Result<bool> order_covers(const pdf::PdfArray &order, const std::vector<PdfObjectId> &groups,
                            uint64_t &values) {
    // Every reference met is recorded, whether it names an OCG or a nested array.
    std::unordered_set<PdfObjectId, pdf::PdfObjectIdHash> referenced;
    // order itself starts in walked, so a reference back to it is not walked again.
    std::unordered_set<const pdf::PdfArray *> walked{&order};
    std::vector<const pdf::PdfArray *> stack{&order};
    while (!stack.empty()) {
      const pdf::PdfArray *list = stack.back();
      stack.pop_back();
      for (const PdfObject &element : *list) {
        // Each element counts, nested arrays included, before its kind is looked at.
        if (++values > limits_.max_object_count)
          return std::unexpected(PdfError::too_many_objects(values, limits_.max_object_count));
        if (const pdf::PdfArray *nested = element.as_array()) {
          stack.push_back(nested);
          continue;
        }
        const PdfObjectId *id = element.as_reference();
        if (!id)
          continue;
        referenced.insert(*id);
        // A reference that resolves to an array is walked once, whatever number of references name
        // it.
        VELT_TRY(const pdf::PdfArray *target, array(element));
        if (target && walked.insert(target).second)
          stack.push_back(target);
      }
    }
    // An empty group list makes this true.
    return std::all_of(groups.begin(), groups.end(),
                       [&](PdfObjectId group) { return referenced.contains(group); });
  }

  const LoadedDocument &document_;
  const PdfDictionary &catalog_;
  std::optional<PdfObjectId> catalog_id_;
  const std::vector<PageEntry> &pages_;
  const SafetyLimits &limits_;
  // The reference depth used for every resolution in the pass, copied from limits_.
  const uint64_t depth_;
  const FeatureDemand demand_;
  NestingContext &nesting_;
  DocumentFeatureSummary &summary_;

  // Set by catalog_entries when /Names resolves to a dictionary; read by embedded_files_tree.
  const PdfDictionary *names_ = nullptr;
  // Per page-tree node, one memo slot for each box in kBoxes order.
  std::unordered_map<const PdfDictionary *, std::array<InheritedBox, kBoxes.size()>> inherited_;
  // The nodes of the current Parent walk with their link counts from the page; rebuilt for each
  // walk.
  std::vector<std::pair<const PdfDictionary *, uint64_t>> chain_;
  // Mirror of chain_ used only for long chains; see enter_chain.
  std::unordered_set<const PdfDictionary *> on_chain_;
  // Box verdicts by value address.
  std::unordered_map<const PdfObject *, bool> box_validity_;
  // Ids of file specifications referenced by any /AF value or marked-content property array.
  std::unordered_set<PdfObjectId, pdf::PdfObjectIdHash> associated_;
  // Resource and /Properties dictionaries already read for marked-content associations.
  std::unordered_set<const PdfDictionary *> resource_dictionaries_;
  // Embedded-file verdicts by stream address.
  std::unordered_map<const pdf::PdfStream *, EmbeddedVerdict> verdicts_;
};

} // namespace

Result<void> inspect_document_level_features(const LoadedDocument &document,
                                             const Catalog &catalog,
                                             const std::vector<PageEntry> &pages,
                                             const SafetyLimits &limits, FeatureDemand demand,
                                             NestingContext &nesting,
                                             DocumentFeatureSummary &summary) {
  // Without a catalog dictionary there is nothing to inspect: no findings and no error.
  if (!catalog.dictionary)
    return {};
  return DocumentLevelPass(document, catalog, pages, limits, demand, nesting, summary).run();
}

} // namespace velt
