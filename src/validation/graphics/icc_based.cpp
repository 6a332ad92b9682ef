// The inspection of colour spaces after content execution: which device spaces content really
// paints with, whether each ICC profile has a header PDF/A accepts and a component count that
// matches /N, whether DeviceN spaces stay within the component limits and declare their spot
// colorants, and whether Separation spaces of one name agree.
//
// Work is linear in the selections plus the objects of the file: each ICC stream is decoded
// once, each distinct (value, context) selection is walked once and later repeats replay what
// the walk found, the whole-document DeviceN scan visits every object once with an explicit
// stack, and Separation comparisons are memoised per pair of indirect objects.
#include "validation/graphics/icc_based.hpp"

#include "pdf/decode.hpp"
#include "pdf/try.hpp"
#include "validation/core/collection.hpp"
#include "validation/core/format.hpp"
#include "validation/core/sha256.hpp"
#include "validation/core/unicode.hpp"
#include "validation/document/model.hpp"
#include "validation/document/object_resolution.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace velt {
namespace icc_based {
namespace {

using pdf::PdfArray;
using pdf::PdfStream;

// Native recursion stops at the fixed ceiling too, so that unlimited limits cannot overflow
// the stack.
Result<void> check_depth(uint64_t depth, const SafetyLimits &limits) {
  // A depth equal to the limit still passes: with max_reference_depth 3, depths 0 to 3 are
  // accepted and depth 4 fails with the configured limit in the error.
  if (depth > limits.max_reference_depth || depth > pdf::kMaxNestingCeiling)
    return std::unexpected(PdfError::reference_depth(limits.max_reference_depth));
  return {};
}

// The first element is read as it stands, without resolving it, so the family comes only from a
// name written directly in the array; an empty array has no family.
std::optional<std::string_view> family_of(const PdfArray &array) {
  if (array.empty())
    return std::nullopt;
  return array.front().name_bytes();
}

// These four names stand in for the process colorants when a DeviceN attributes dictionary has no
// /Process entry.
bool is_process_colorant(std::string_view name) {
  return name == "Cyan" || name == "Magenta" || name == "Yellow" || name == "Black";
}

// A list of findings in which a finding equal to the one just before is not repeated: the
// result of reducing consecutive equal findings once the list is complete.
struct ReducedList {
  // Receives each pushed finding that differs from the one pushed just before it.
  FailureTally tally;
  // The most recent finding pushed, whether or not it was kept; after a dropped repeat it still
  // equals the kept one.
  std::optional<RuleFailure> last;

  // Only neighbours are compared: pushing A, A, B, A leaves A, B, A in the tally.
  void push(RuleFailure finding) {
    if (last && *last == finding)
      return;
    tally.push(finding);
    last = std::move(finding);
  }
};

// What a DeviceN array declares: its component count and whether every spot colorant is
// described by the attributes' /Colorants.
struct DeviceNFacts {
  // Stays 0 when the array has fewer than two items or its names entry does not resolve to an
  // array.
  uint64_t components = 0;
  // Starts true, so arrays that are too short or have no names array are never reported for
  // missing colorants.
  bool colorants_present = true;
};

// One shared null object for the whole program, returned by reference so that a dangling reference
// can be compared like any other value.
const PdfObject &null_object() {
  static const PdfObject null;
  return null;
}

} // namespace

// ---- Equivalence of Separation parts ----------------------------------------------------

struct EquivalenceComparer::State {
  const pdf::LoadedDocument &document;
  const SafetyLimits limits; // a copy: callers may pass a temporary
  // Passed to decode_stream so that stream filters and parameters given by reference can be looked
  // up in the document.
  pdf::ObjectResolver resolver;

  // The state of one pair of references: `running` stays true while the pair is being compared, so
  // meeting the pair again inside its own comparison shows a cycle.
  struct Memo {
    bool running = true;
    bool result = false;
    // How far below the pair its comparison reached.
    uint64_t height = 0;
  };
  // The hash is ordered, so (a, b) and (b, a) are separate entries, just as the pair key is.
  struct PairHash {
    std::size_t operator()(const std::pair<PdfObjectId, PdfObjectId> &p) const noexcept {
      pdf::PdfObjectIdHash h;
      return h(p.first) * 31 + h(p.second);
    }
  };
  // Only pairs where both sides are references are memoised; direct values are compared afresh
  // each time.
  std::unordered_map<std::pair<PdfObjectId, PdfObjectId>, Memo, PairHash> memo;

  // Two streams' bytes are judged equal when their decoded lengths and SHA-256 digests both match.
  struct Digest {
    std::size_t length = 0;
    Sha256Digest sha{};
  };
  // Keyed by stream address, so each stream is decoded at most once for the life of the comparer;
  // decoded_stream_count reports this size.
  std::unordered_map<const PdfStream *, Digest> digests;

  State(const pdf::LoadedDocument &d, const SafetyLimits &l)
      : document(d), limits(l), resolver([&d](PdfObjectId id) { return d.get(id); }) {}

  // A failed decode is returned as an error and is not cached, so a later call decodes the stream
  // again.
  Result<Digest> digest(const PdfStream &stream) {
    if (auto it = digests.find(&stream); it != digests.end())
      return it->second;
    auto decoded = pdf::decode_stream(stream, limits.max_decoded_stream_size, resolver);
    if (!decoded)
      return std::unexpected(PdfError::unexpected_object("could not decode Separation stream"));
    Digest d{decoded->size(), sha256(*decoded)};
    digests.emplace(&stream, d);
    return d;
  }

  // These two keys are left out of stream comparisons, so the same bytes stored with different
  // filters still compare equal.
  static bool is_filter_key(std::string_view key) {
    return key == "Filter" || key == "DecodeParms";
  }

  // `reached` is raised to the deepest depth any comparison below reached.
  Result<bool> equivalent(const PdfObject &left, const PdfObject &right, uint64_t depth,
                          uint64_t &reached) {
    reached = std::max(reached, depth);
    VELT_TRY_VOID(check_depth(depth, limits));
    // A reference against a direct value skips the memo and goes straight to the value comparison,
    // which resolves both sides.
    const PdfObjectId *left_id = left.as_reference();
    const PdfObjectId *right_id = right.as_reference();
    if (!left_id || !right_id)
      return equivalent_values(left, right, depth, reached);
    const auto key = std::make_pair(*left_id, *right_id);
    if (auto it = memo.find(key); it != memo.end()) {
      // Met again inside its own comparison: plain recursion would go round until the depth
      // limit.
      if (it->second.running || depth + it->second.height > limits.max_reference_depth ||
          depth + it->second.height > pdf::kMaxNestingCeiling)
        return std::unexpected(PdfError::reference_depth(limits.max_reference_depth));
      // A replayed pair still counts its depth: a pair memoised with height 3 met at depth 5
      // raises `reached` to 8, and fails if 8 is over a limit, as a fresh walk would.
      reached = std::max(reached, depth + it->second.height);
      return it->second.result;
    }
    // The running marker goes in before descending, so a pair that reaches itself is caught at the
    // memo lookup instead of recursing.
    memo.emplace(key, Memo{});
    // `below` starts at this depth so that the stored height is relative: starting at depth 2 and
    // reaching 6 stores a height of 4.
    uint64_t below = depth;
    auto result = equivalent_values(left, right, depth, below);
    if (!result) {
      // An error ends the validation; the comparer forgets the pair so that it stays usable.
      memo.erase(key);
      return result;
    }
    memo[key] = Memo{false, *result, below - depth};
    reached = std::max(reached, below);
    return *result;
  }

  // Resolves both sides, then compares arrays item by item, dictionaries key by key, streams by
  // their non-filter keys and then their decoded bytes, and anything else as scalars.
  Result<bool> equivalent_values(const PdfObject &left_value, const PdfObject &right_value,
                                 uint64_t depth, uint64_t &reached) {
    const uint64_t max_depth = limits.max_reference_depth;
    // A reference to a missing object is the null object, so two dangling ones agree.
    VELT_TRY(const PdfObject *l, resolve_optional(document.objects, left_value, max_depth));
    VELT_TRY(const PdfObject *r, resolve_optional(document.objects, right_value, max_depth));
    // A side that resolves to nothing becomes the null object, so a dangling reference also equals
    // an explicit null.
    const PdfObject &left = l ? *l : null_object();
    const PdfObject &right = r ? *r : null_object();

    const PdfArray *left_array = left.as_array();
    const PdfArray *right_array = right.as_array();
    // Arrays must have the same length; their items are compared one level deeper, and the first
    // difference ends the comparison.
    if (left_array && right_array) {
      if (left_array->size() != right_array->size())
        return false;
      for (std::size_t i = 0; i < left_array->size(); ++i) {
        VELT_TRY(bool same, equivalent((*left_array)[i], (*right_array)[i], depth + 1, reached));
        if (!same)
          return false;
      }
      return true;
    }
    const pdf::PdfDictionary *left_dict = left.as_dictionary();
    const pdf::PdfDictionary *right_dict = right.as_dictionary();
    // With equal sizes, each left key must be found on the right and hold an equivalent value one
    // level deeper.
    if (left_dict && right_dict) {
      if (left_dict->size() != right_dict->size())
        return false;
      for (const auto &entry : *left_dict) {
        const PdfObject *other = right_dict->get(entry.key);
        if (!other)
          return false;
        VELT_TRY(bool same, equivalent(entry.value, *other, depth + 1, reached));
        if (!same)
          return false;
      }
      return true;
    }
    const PdfStream *left_stream = left.as_stream();
    const PdfStream *right_stream = right.as_stream();
    if (left_stream && right_stream) {
      // The filters say only how the bytes are stored; every other key, /Length included,
      // takes part.
      auto counted = [](const pdf::PdfDictionary &d) {
        return std::count_if(d.begin(), d.end(),
                             [](const pdf::DictionaryEntry &e) { return !is_filter_key(e.key); });
      };
      if (counted(left_stream->dictionary) != counted(right_stream->dictionary))
        return false;
      for (const auto &entry : left_stream->dictionary) {
        if (is_filter_key(entry.key))
          continue;
        const PdfObject *other = right_stream->dictionary.get(entry.key);
        if (!other)
          return false;
        VELT_TRY(bool same, equivalent(entry.value, *other, depth + 1, reached));
        if (!same)
          return false;
      }
      // Decoding happens only once the dictionaries agree, so streams whose dictionaries differ
      // are never decoded.
      VELT_TRY(Digest left_digest, digest(*left_stream));
      VELT_TRY(Digest right_digest, digest(*right_stream));
      return left_digest.length == right_digest.length && left_digest.sha == right_digest.sha;
    }
    return same_scalar(left, right);
  }

  // Reached for values that are not two containers of the same kind; a container against a
  // different kind of value fails at the kind check.
  static bool same_scalar(const PdfObject &left, const PdfObject &right) {
    if (left.kind() != right.kind())
      return false;
    switch (left.kind()) {
    case pdf::ObjectKind::Null:
      return true;
    case pdf::ObjectKind::Boolean:
      return *left.as_bool() == *right.as_bool();
    case pdf::ObjectKind::Integer:
      // An integer's saturated flag takes part, so a saturated value never equals an exact one
      // even when the stored values match.
      return left.as_integer()->value == right.as_integer()->value &&
             left.as_integer()->saturated == right.as_integer()->saturated;
    case pdf::ObjectKind::Real:
      return *left.as_real() == *right.as_real();
    case pdf::ObjectKind::Name:
      return left.as_name()->bytes == right.as_name()->bytes;
    case pdf::ObjectKind::String:
      // A literal string and a hexadecimal string with the same bytes are treated as different.
      return left.as_string()->bytes == right.as_string()->bytes &&
             left.as_string()->hexadecimal == right.as_string()->hexadecimal;
    case pdf::ObjectKind::Reference:
      return *left.as_reference() == *right.as_reference();
    case pdf::ObjectKind::Array:
    case pdf::ObjectKind::Dictionary:
    case pdf::ObjectKind::Stream:
      return false; // a container against another kind of container
    }
    return false;
  }
};

EquivalenceComparer::EquivalenceComparer(const pdf::LoadedDocument &document,
                                         const SafetyLimits &limits)
    : state_(std::make_unique<State>(document, limits)) {}
EquivalenceComparer::~EquivalenceComparer() = default;

// The caller's depth is the starting depth, so it counts toward the limits; the deepest depth
// reached is not returned.
Result<bool> EquivalenceComparer::equivalent_pdf_objects(const PdfObject &left,
                                                         const PdfObject &right, uint64_t depth) {
  uint64_t reached = depth;
  return state_->equivalent(left, right, depth, reached);
}

// Counts the distinct streams decoded successfully so far, since failed decodes are not cached.
std::size_t EquivalenceComparer::decoded_stream_count() const { return state_->digests.size(); }

// ---- The inspector ------------------------------------------------------------------------

namespace {

// Holds all state for one run over one document; a new Inspector is built for each call to
// inspect.
class Inspector {
public:
  Inspector(const pdf::LoadedDocument &document, const SafetyLimits &limits)
      : document_(document), limits_(limits), max_depth_(limits.max_reference_depth),
        resolver_([&document](PdfObjectId id) { return document.get(id); }),
        comparer_(document, limits) {}

  // The content default gray is recorded first with no page set, so its context is the one
  // reported for DeviceGray even when selections also use DeviceGray.
  Result<IccBasedSummary> run(const ContentExecutionSummary &execution) {
    if (execution.uses_default_gray)
      record_device_color(DeviceColorSpace::Gray, "content default DeviceGray");
    for (const SelectedColorSpace &selection : execution.selected_color_spaces)
      VELT_TRY_VOID(inspect_selection(selection));
    VELT_TRY_VOID(inspect_all_devicen_components());
    VELT_TRY_VOID(inspect_separation_consistency(execution));
    return summary();
  }

private:
  // One DeviceN finding of a walk, kept so that a repeat of the selection replays it.
  struct DeviceNFinding {
    uint8_t list = 0; // 0 components, 1 components (PDF/A-2 and 3), 2 colorants
    RuleFailure finding;
  };

  // The cache key is the pair of value and context addresses, so equal values held in different
  // objects are walked separately.
  Result<void> inspect_selection(const SelectedColorSpace &selection) {
    selection_page_ = selection.page;
    const auto key = std::make_pair(selection.value.get(), selection.context.get());
    // Device contexts keep only their first entry and each profile is inspected once, so a repeat
    // adds nothing there; the DeviceN lists count each use again.
    if (auto it = walked_.find(key); it != walked_.end()) {
      // The same value in the same place: the device contexts and the profiles are already
      // recorded, only the DeviceN findings come again.
      for (const DeviceNFinding &f : it->second)
        devicen_list(f.list).push(f.finding);
      return {};
    }
    // Collects this walk's DeviceN findings so that a later repeat of the same selection can
    // replay them.
    std::vector<DeviceNFinding> found;
    VELT_TRY_VOID(inspect_device_color_space_at_depth(*selection.value, *selection.context, 0,
                                                      found));
    VELT_TRY_VOID(inspect_icc_color_space_at_depth(*selection.value, *selection.context, 0));
    walked_.emplace(key, std::move(found));
    return {};
  }

  // Index 0 picks the list for more than 8 components, 1 the list for more than 32, and any other
  // value the colorant list.
  ReducedList &devicen_list(uint8_t list) {
    return list == 0 ? devicen_components_ : list == 1 ? devicen_components_pdfa2_
                                                       : devicen_colorants_;
  }

  // `found` is null for findings from the whole-file scan, which are never replayed.
  void push_devicen(uint8_t list, RuleFailure finding, std::vector<DeviceNFinding> *found) {
    if (found)
      found->push_back(DeviceNFinding{list, finding});
    devicen_list(list).push(std::move(finding));
  }

  // The first context and page recorded for each device family are the ones kept; the page stays
  // unset when the current selection has page 0.
  void record_device_color(DeviceColorSpace space, std::string_view context) {
    const bool gray = space == DeviceColorSpace::Gray, rgb = space == DeviceColorSpace::Rgb;
    std::optional<std::string> &slot =
        gray ? device_gray_context_ : rgb ? device_rgb_context_ : device_cmyk_context_;
    std::optional<uint32_t> &page =
        gray ? device_gray_page_ : rgb ? device_rgb_page_ : device_cmyk_page_;
    if (!slot) {
      slot = std::string(context);
      if (selection_page_ != 0)
        page = selection_page_;
    }
  }

  // The number of colorants of a DeviceN array (the length of its names array, 0 when that is
  // no array) and whether each spot colorant is described by /Colorants. Memoised per names
  // array and /Colorants dictionary: many DeviceN arrays may share one long names array.
  Result<DeviceNFacts> devicen_facts(const PdfArray &items) {
    // Defaults: no components and colorants present.
    DeviceNFacts facts;
    if (items.size() < 2)
      return facts;
    VELT_TRY(const PdfObject *names_value, resolve_optional(document_.objects, items[1],
                                                            max_depth_));
    const PdfArray *names = names_value ? names_value->as_array() : nullptr;
    if (!names)
      return facts;
    // Every entry of the names array counts toward the components, None and process colorants
    // included.
    facts.components = names->size();
    // Only spot colorants need a /Colorants entry (ISO 32000-1, 8.6.6.5; ISO 19005-2, 6.2.4.4):
    // None is no colorant, and the process colorants are those of the attributes' /Process
    // /Components, or without a /Process dictionary the four of DeviceCMYK.
    const pdf::PdfDictionary *attributes = nullptr;
    // The attributes dictionary is the fifth item; without it there is no /Colorants, so any spot
    // colorant is reported missing.
    if (items.size() >= 5) {
      VELT_TRY(const PdfObject *value, resolve_optional(document_.objects, items[4],
                                                        max_depth_));
      attributes = value ? value->as_dictionary() : nullptr;
    }
    // Keyed by addresses: one names array used with and without an attributes dictionary gives two
    // separate entries.
    const auto key = std::make_pair(static_cast<const void *>(names),
                                    static_cast<const void *>(attributes));
    if (auto it = colorants_present_.find(key); it != colorants_present_.end()) {
      facts.colorants_present = it->second;
      return facts;
    }
    // Yields null when the dictionary itself is null or has no such key; otherwise resolves the
    // entry's value.
    auto dictionary_entry = [&](const pdf::PdfDictionary *dictionary,
                                std::string_view name) -> Result<const PdfObject *> {
      const PdfObject *entry = dictionary ? dictionary->get(name) : nullptr;
      if (!entry)
        return nullptr;
      return resolve_optional(document_.objects, *entry, max_depth_);
    };
    VELT_TRY(const PdfObject *colorants_value, dictionary_entry(attributes, "Colorants"));
    const pdf::PdfDictionary *colorants =
        colorants_value ? colorants_value->as_dictionary() : nullptr;
    VELT_TRY(const PdfObject *process_value, dictionary_entry(attributes, "Process"));
    const pdf::PdfDictionary *process = process_value ? process_value->as_dictionary() : nullptr;
    VELT_TRY(const PdfObject *components_value, dictionary_entry(process, "Components"));
    const PdfArray *components = components_value ? components_value->as_array() : nullptr;
    // With a /Process dictionary that lacks a /Components array, no name counts as process, so
    // even Cyan then needs a /Colorants entry.
    auto is_process = [&](std::string_view name) {
      if (!process)
        return is_process_colorant(name);
      return components && std::any_of(components->begin(), components->end(),
                                        [&](const PdfObject &component) {
                                          return component.name_bytes() == name;
                                        });
    };
    // For names [/Cyan /Spot1 /None] without /Process, Cyan and None are skipped and only Spot1
    // must appear in /Colorants.
    for (const PdfObject &item : *names) {
      auto name = item.name_bytes();
      // Entries that are not names are skipped and never make the colorants missing.
      if (!name || *name == "None" || is_process(*name))
        continue;
      if (!colorants || !colorants->contains(*name)) {
        // The first missing spot colorant settles the answer, so the loop stops there.
        facts.colorants_present = false;
        break;
      }
    }
    colorants_present_.emplace(key, facts.colorants_present);
    return facts;
  }

  // Resolves the value; a device name records its family, and DeviceN arrays are checked; then the
  // walk follows the alternate of DeviceN and Separation or the base of Indexed. ICCBased arrays
  // are not followed.
  Result<void> inspect_device_color_space_at_depth(const PdfObject &object,
                                                   const std::string &context, uint64_t depth,
                                                   std::vector<DeviceNFinding> &found) {
    VELT_TRY_VOID(check_depth(depth, limits_));
    VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, object, max_depth_));
    if (!resolved)
      return {};
    if (auto name = resolved->name_bytes()) {
      if (*name == "DeviceGray")
        record_device_color(DeviceColorSpace::Gray, context);
      else if (*name == "DeviceRGB")
        record_device_color(DeviceColorSpace::Rgb, context);
      else if (*name == "DeviceCMYK")
        record_device_color(DeviceColorSpace::Cmyk, context);
      return {};
    }
    const PdfArray *array = resolved->as_array();
    auto family = array ? family_of(*array) : std::nullopt;
    if (!family)
      return {};
    if (*family == "DeviceN") {
      // A finding carries an object id only when the value checked here is itself a reference.
      std::optional<PdfObjectId> key;
      if (const PdfObjectId *id = object.as_reference())
        key = *id;
      VELT_TRY(DeviceNFacts facts, devicen_facts(*array));
      // 10 components reports only to the list for more than 8; 40 components reports to both
      // component lists, with the same text.
      if (facts.components > 8 || !facts.colorants_present) {
        const std::string text =
            format("{} uses a DeviceN colour space with {} components", context, facts.components);
        if (facts.components > 8)
          push_devicen(0, RuleFailure{key, text}, &found);
        if (facts.components > 32)
          push_devicen(1, RuleFailure{key, text}, &found);
        if (!facts.colorants_present)
          push_devicen(2,
                       RuleFailure{key, format("{} uses a spot colour without a matching DeviceN "
                                               "/Colorants entry",
                                               context)},
                       &found);
      }
    }
    std::optional<std::size_t> index;
    if (*family == "DeviceN" || *family == "Separation")
      index = 2;
    else if (*family == "Indexed")
      index = 1;
    // Each step down adds "/alternate or base" to the context, so a nested device name reports the
    // path it was reached by.
    if (index && *index < array->size())
      VELT_TRY_VOID(inspect_device_color_space_at_depth(
          (*array)[*index], format("{}/alternate or base", context), depth + 1, found));
    return {};
  }

  // Follows the same alternates and Indexed bases as the device walk, and stops at an ICCBased
  // array to inspect its profile stream at index 1.
  Result<void> inspect_icc_color_space_at_depth(const PdfObject &object,
                                                const std::string &context, uint64_t depth) {
    VELT_TRY_VOID(check_depth(depth, limits_));
    VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, object, max_depth_));
    const PdfArray *array = resolved ? resolved->as_array() : nullptr;
    auto family = array ? family_of(*array) : std::nullopt;
    if (!family)
      return {};
    if ((*family == "DeviceN" && array->size() > 2) ||
        (*family == "Separation" && array->size() >= 3))
      return inspect_icc_color_space_at_depth((*array)[2], format("{}/alternate", context),
                                              depth + 1);
    if (*family == "Indexed" && array->size() >= 2)
      return inspect_icc_color_space_at_depth((*array)[1], format("{}/Indexed base", context),
                                              depth + 1);
    if (*family == "ICCBased" && array->size() >= 2)
      return inspect_profile((*array)[1], context);
    return {};
  }

  // A profile given by reference is keyed by its id and inspected once per run; a direct profile
  // is keyed by its context, so the same direct stream met in two contexts is inspected twice.
  Result<void> inspect_profile(const PdfObject &entry, const std::string &context) {
    const PdfObjectId *reference = entry.as_reference();
    ResourceKey key = reference ? ResourceKey::Indirect(*reference) : ResourceKey::Direct(context);
    if (!inspected_profiles_.insert(key).second)
      return {};
    std::optional<PdfObjectId> id;
    if (reference)
      id = *reference;
    VELT_TRY(const PdfObject *resolved, resolve_optional(document_.objects, entry, max_depth_));
    const PdfStream *stream = resolved ? resolved->as_stream() : nullptr;
    if (!stream)
      return {};
    std::optional<IccHeader> header;
    {
      // Only the header is kept; the profile's bytes go as soon as it is read.
      auto decoded = pdf::decode_stream(*stream, limits_.max_decoded_stream_size, resolver_);
      // Running into a decode bound ends the whole inspection with an IccDecodeLimit error; any
      // other decode failure is recorded for this profile and the inspection goes on.
      if (!decoded) {
        if (decoded.error().is_decode_bound())
          return std::unexpected(
              PdfError::with_text(PdfError::Kind::IccDecodeLimit,
                                  format("ICCBased profile: {}", decoded.error().message())));
        record(failures_, key, id,
               format("could not decode ICCBased profile stream: {}", decoded.error().message()));
        record(component_failures_, key, id, "could not decode the ICCBased profile colour space");
        return {};
      }
      // parse yields nothing when the decoded profile is too short for the header prefix.
      header = IccHeader::parse(*decoded);
    }
    if (!header) {
      record(failures_, key, id,
             "ICCBased profile is shorter than the 20-byte header prefix required by this check");
      record(component_failures_, key, id,
             "ICCBased profile is too short to determine its data colour space");
      return {};
    }
    // The PDF/A-1 and PDF/A-2 header checks are independent, and each failing one gets the same
    // text in its own map.
    const bool pdfa1 = header->conforms_to_pdfa_1_input_profile();
    const bool pdfa2 = header->conforms_to_pdfa_2_input_profile();
    if (!pdfa1 || !pdfa2) {
      const std::string text =
          format("ICCBased profile has class {}, colour space {}, and version {}.{}",
                 debug_quote(header->device_class), debug_quote(header->color_space),
                 header->version_major, header->version_minor);
      if (!pdfa1)
        record(failures_, key, id, text);
      if (!pdfa2)
        record(failures_pdfa2_, key, id, text);
    }
    // Read through references, as the content pass reads it: `/N 5 0 R` is a valid count.
    VELT_TRY(std::optional<int64_t> components,
             resolved_integer(document_.objects, stream->dictionary, "N", max_depth_));
    const std::string &space = header->color_space;
    // The ICC signatures are four bytes padded with spaces; a missing or non-integer /N never
    // agrees, and /N 3 with a "CMYK" signature is reported.
    const bool agrees = (components == 1 && space == "GRAY") ||
                        (components == 3 && (space == "RGB " || space == "Lab ")) ||
                        (components == 4 && space == "CMYK");
    if (!agrees)
      record(component_failures_, key, id,
             format("ICCBased profile has /N {} and data colour space {}",
                    debug_optional(components), debug_quote(space)));
    return {};
  }

  // The first failure recorded for a profile wins.
  static void record(std::map<ResourceKey, RuleFailure> &map, const ResourceKey &key,
                     std::optional<PdfObjectId> id, std::string text) {
    map.try_emplace(key, RuleFailure{id, std::move(text)});
  }

  // Every DeviceN array of the file, each object walked once with one visited set and an
  // explicit stack (pre-order, as recursion would visit), so a chain of a million references
  // costs a million steps and no native stack. The visited set is a flag per entry of the
  // object table, found by binary search over the ids in table order: no allocation per object.
  Result<void> inspect_all_devicen_components() {
    // lower_bound below relies on the object table iterating its ids in ascending order.
    const std::size_t count = document_.objects.size();
    std::vector<PdfObjectId> ids;
    std::vector<const PdfObject *> values;
    ids.reserve(count);
    values.reserve(count);
    for (const auto &[id, value] : document_.objects) {
      ids.push_back(id);
      values.push_back(&value);
    }
    std::vector<uint8_t> visited(count, 0);
    // `owner` is the indirect object whose body holds the value; following a reference makes the
    // target the new owner, so findings name the object containing the DeviceN array.
    struct Item {
      const PdfObject *object;
      PdfObjectId owner;
    };
    std::vector<Item> stack;
    // Each table entry is tried as a root; visited marks let each object be walked only once,
    // whether it is met as a root or through a reference.
    for (std::size_t top = 0; top < count; ++top) {
      if (visited[top])
        continue;
      visited[top] = 1;
      stack.push_back(Item{values[top], ids[top]});
      while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const PdfObject &object = *item.object;
        if (const PdfObjectId *reference = object.as_reference()) {
          // A reference to a missing object is the null object: nothing to walk.
          auto it = std::lower_bound(ids.begin(), ids.end(), *reference);
          if (it == ids.end() || *it != *reference)
            continue;
          const auto index = static_cast<std::size_t>(it - ids.begin());
          if (visited[index])
            continue;
          visited[index] = 1;
          stack.push_back(Item{values[index], *reference});
          continue;
        }
        // Children are pushed in reverse so that the first child is popped first, giving the same
        // pre-order a recursive walk would.
        if (const PdfArray *array = object.as_array()) {
          auto family = family_of(*array);
          if (family && *family == "DeviceN")
            VELT_TRY_VOID(examine_devicen_object(*array, item.owner));
          for (auto it = array->rbegin(); it != array->rend(); ++it)
            stack.push_back(Item{&*it, item.owner});
        } else if (const pdf::PdfDictionary *dict = object.dictionary_like()) {
          const auto &entries = dict->entries();
          for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            stack.push_back(Item{&it->value, item.owner});
        }
      }
    }
    return {};
  }

  // Uses the same 8 and 32 thresholds as the selection walk, but names only the owning object, and
  // checks colorants whether or not the component count is too high.
  Result<void> examine_devicen_object(const PdfArray &array, PdfObjectId owner) {
    VELT_TRY(DeviceNFacts facts, devicen_facts(array));
    if (facts.components > 8) {
      const std::string text =
          format("an object uses a DeviceN colour space with {} components", facts.components);
      push_devicen(0, RuleFailure{owner, text}, nullptr);
      if (facts.components > 32)
        push_devicen(1, RuleFailure{owner, text}, nullptr);
    }
    if (!facts.colorants_present)
      push_devicen(2,
                   RuleFailure{owner, "an object uses a spot colour without a matching DeviceN "
                                      "/Colorants entry"},
                   nullptr);
    return {};
  }

  // A Separation array met in a selected value.
  struct SeparationUse {
    std::string name;
    const PdfObject *alternate = nullptr;
    const PdfObject *tint = nullptr;
    uint64_t depth = 0;
  };

  // Every Separation array reachable from one value, in the order a recursive walk meets
  // them (explicit stack, pre-order, each indirect object once).
  Result<std::vector<SeparationUse>> collect_separations(const PdfObject &value) {
    // Visited marks cover only references: direct values are always walked, and a second reference
    // to an object already seen for this value is skipped.
    std::vector<SeparationUse> uses;
    std::unordered_set<PdfObjectId, pdf::PdfObjectIdHash> visited;
    std::vector<std::pair<const PdfObject *, uint64_t>> stack{{&value, 0}};
    while (!stack.empty()) {
      auto [object, depth] = stack.back();
      stack.pop_back();
      VELT_TRY_VOID(check_depth(depth, limits_));
      // Following a reference does not add a level; only stepping into an array or dictionary
      // does.
      if (const PdfObjectId *reference = object->as_reference()) {
        if (!visited.insert(*reference).second)
          continue;
        VELT_TRY(const PdfObject *target,
                 resolve_optional(document_.objects, *object, max_depth_));
        if (!target)
          continue;
        object = target;
      }
      if (const PdfArray *array = object->as_array()) {
        auto family = family_of(*array);
        // Arrays with fewer than four items, or whose name does not resolve to a name, are not
        // collected, but their children are still walked.
        if (family && *family == "Separation" && array->size() >= 4) {
          VELT_TRY(const PdfObject *name, resolve_optional(document_.objects, (*array)[1],
                                                           max_depth_));
          if (auto bytes = name ? name->name_bytes() : std::nullopt)
            uses.push_back(SeparationUse{std::string(*bytes), &(*array)[2], &(*array)[3], depth});
        }
        for (auto it = array->rbegin(); it != array->rend(); ++it)
          stack.emplace_back(&*it, depth + 1);
      } else if (const pdf::PdfDictionary *dict = object->dictionary_like()) {
        const auto &entries = dict->entries();
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
          stack.emplace_back(&it->value, depth + 1);
      }
    }
    return uses;
  }

  // The first Separation met for a name sets the alternate and tint that every later use of the
  // name must match.
  Result<void> inspect_separation_consistency(const ContentExecutionSummary &execution) {
    std::unordered_map<const PdfObject *, std::vector<SeparationUse>> by_value;
    std::unordered_map<std::string, std::pair<const PdfObject *, const PdfObject *>> by_name;
    for (const SelectedColorSpace &selection : execution.selected_color_spaces) {
      // Collections are cached per value address, so a value selected again in another context is
      // not walked again.
      auto it = by_value.find(selection.value.get());
      if (it == by_value.end()) {
        VELT_TRY(std::vector<SeparationUse> uses, collect_separations(*selection.value));
        it = by_value.emplace(selection.value.get(), std::move(uses)).first;
      }
      for (const SeparationUse &use : it->second) {
        auto [stored, inserted] = by_name.try_emplace(use.name, use.alternate, use.tint);
        if (inserted)
          continue;
        // The compared items sit one level below their Separation array, hence depth + 1; the tint
        // is compared only when the alternates agree.
        VELT_TRY(bool same, comparer_.equivalent_pdf_objects(*stored->second.first,
                                                             *use.alternate, use.depth + 1));
        if (same) {
          VELT_TRY(same, comparer_.equivalent_pdf_objects(*stored->second.second, *use.tint,
                                                          use.depth + 1));
        }
        // Each disagreeing use is pushed, reduced only against the finding just before it.
        if (!same)
          inconsistent_separations_.push(RuleFailure{
              std::nullopt, format("Separation /{} has inconsistent alternate space or tint "
                                   "transform",
                                   unicode::utf8_lossy(use.name))});
      }
    }
    return {};
  }

  // Results come in ResourceKey order, not discovery order; the findings are moved out, so the map
  // is left with moved-from values.
  static std::vector<RuleFailure> values_of(std::map<ResourceKey, RuleFailure> &map) {
    std::vector<RuleFailure> out;
    out.reserve(map.size());
    for (auto &[key, finding] : map)
      out.push_back(std::move(finding));
    return out;
  }

  // Moves the collected state out, so it is called once, at the end of run.
  IccBasedSummary summary() {
    IccBasedSummary out;
    out.failures = values_of(failures_);
    out.failures_pdfa2 = values_of(failures_pdfa2_);
    out.component_failures = values_of(component_failures_);
    out.device_gray_context = std::move(device_gray_context_);
    out.device_rgb_context = std::move(device_rgb_context_);
    out.device_cmyk_context = std::move(device_cmyk_context_);
    out.device_gray_page = device_gray_page_;
    out.device_rgb_page = device_rgb_page_;
    out.device_cmyk_page = device_cmyk_page_;
    out.invalid_devicen_components = std::move(devicen_components_.tally);
    out.invalid_devicen_components_pdfa2 = std::move(devicen_components_pdfa2_.tally);
    out.invalid_devicen_colorants = std::move(devicen_colorants_.tally);
    out.inconsistent_separations = std::move(inconsistent_separations_.tally);
    return out;
  }

  const pdf::LoadedDocument &document_;
  const SafetyLimits &limits_;
  const uint64_t max_depth_;
  pdf::ObjectResolver resolver_;
  EquivalenceComparer comparer_;

  // Keys of profiles already inspected, so that later meetings of the same profile are skipped.
  std::set<ResourceKey> inspected_profiles_;
  // PDF/A-1 header findings, together with decode and length findings.
  std::map<ResourceKey, RuleFailure> failures_;
  // PDF/A-2 header findings only.
  std::map<ResourceKey, RuleFailure> failures_pdfa2_;
  // Findings where /N and the data colour space disagree, or where the profile could not be read.
  std::map<ResourceKey, RuleFailure> component_failures_;
  std::optional<std::string> device_gray_context_;
  std::optional<std::string> device_rgb_context_;
  std::optional<std::string> device_cmyk_context_;
  std::optional<uint32_t> device_gray_page_;
  std::optional<uint32_t> device_rgb_page_;
  std::optional<uint32_t> device_cmyk_page_;
  // The page of the selection being inspected (0: none, as for the content default gray).
  uint32_t selection_page_ = 0;
  ReducedList devicen_components_;
  ReducedList devicen_components_pdfa2_;
  ReducedList devicen_colorants_;
  ReducedList inconsistent_separations_;

  // Caches the colorant answer per names-array and attributes-dictionary addresses.
  std::map<std::pair<const void *, const void *>, bool> colorants_present_;
  // Maps each walked (value, context) address pair to the DeviceN findings its walk produced, for
  // replay.
  std::map<std::pair<const PdfObject *, const std::string *>, std::vector<DeviceNFinding>>
      walked_;
};

} // namespace

// A fresh inspector per call, so no memo or finding carries over between documents.
Result<IccBasedSummary> inspect(const pdf::LoadedDocument &document,
                                const ContentExecutionSummary &execution,
                                const SafetyLimits &limits) {
  Inspector inspector(document, limits);
  return inspector.run(execution);
}

} // namespace icc_based

// Reports each recorded device family that the output colour space does not cover: DeviceRGB needs
// "RGB ", DeviceCMYK needs "CMYK", and DeviceGray passes with any output colour space. With
// "CMYK", a DeviceRGB use is reported and DeviceGray is not.
void validate_device_color_spaces(ValidationProfile profile,
                                  const std::optional<std::string> &output_color_space,
                                  const IccBasedSummary &summary, ValidationFailures &failures) {
  const std::string name = profile_display(profile);
  // "the PDF/A-2b output colour space is RGB" (the ICC signature without its padding), or
  // "no PDF/A-2b output colour space is defined".
  auto against = [&]() -> std::string {
    if (!output_color_space)
      return format("no {} output colour space is defined", name);
    std::string_view space = *output_color_space;
    // The signature padding is dropped for the message only: "RGB " is shown as RGB.
    while (!space.empty() && space.back() == ' ')
      space.remove_suffix(1);
    return format("the {} output colour space is {}", name, space);
  };
  auto push = [&](std::string_view rule_id, std::string_view space, const std::string &context,
                  std::optional<uint32_t> page) {
    // Gives, for example, "DeviceRGB is selected in <context>, but the <profile> output colour
    // space is CMYK".
    ValidationFailure f =
        failure(rule_id, format("{} is selected in {}, but {}", space, context, against()),
                std::nullopt, FailureCategory::Conformance);
    // The page is the first page recorded for that family and stays unset for the content default
    // gray.
    f.page = page;
    failures.push(std::move(f));
  };
  if (summary.device_rgb_context && output_color_space != "RGB ")
    push("PDFA1B-DEVICE-RGB-001", "DeviceRGB", *summary.device_rgb_context,
         summary.device_rgb_page);
  if (summary.device_cmyk_context && output_color_space != "CMYK")
    push("PDFA1B-DEVICE-CMYK-001", "DeviceCMYK", *summary.device_cmyk_context,
         summary.device_cmyk_page);
  if (summary.device_gray_context && !output_color_space)
    push("PDFA1B-DEVICE-GRAY-001", "DeviceGray", *summary.device_gray_context,
         summary.device_gray_page);
}

} // namespace velt
