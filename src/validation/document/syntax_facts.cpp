/*
 * Computes per-value object-limit findings and hex-string facts from parse events, while keeping
 * only a reduced copy of the value. The parser calls begin, key, scalar and end in document order.
 * frames_ tracks the open containers, and keys_ with null_values_ hold the keys of every open
 * dictionary in one shared stack, so end can count distinct non-null keys. Top-level entries with
 * a kept key are copied into reduced: scalars directly, and containers through a RawTreeBuilder
 * capture that receives every nested event until its container closes.
 */
#include "validation/document/syntax_facts.hpp"

#include <cmath>
#include <unordered_map>

namespace velt {

namespace {

// Saturates at UINT32_MAX instead of wrapping back to zero.
void bump(uint32_t &counter) {
  if (counter != UINT32_MAX)
    ++counter;
}

} // namespace

// True when any member differs from a default-constructed RawValueFindings.
bool RawValueFindings::any() const { return *this != RawValueFindings{}; }

// Linear search over the twelve kept names; the match is exact and case-sensitive.
bool is_kept_key(std::string_view key) {
  static constexpr std::string_view kKept[] = {"Length", "Type", "Linearized", "L",
                                               "ID",     "Prev", "XRefStm",    "Size",
                                               "Index",  "Root", "Encrypt",    "Info"};
  for (std::string_view k : kKept)
    if (k == key)
      return true;
  return false;
}

// capture_key_ and capture_ are not cleared here; begin overwrites both before the next capture
// starts.
void RawFactsSink::reset() {
  findings = {};
  has_odd_hex_string = false;
  has_non_hex_character = false;
  reduced.reset();
  frames_.clear();
  keys_.clear();
  null_values_.clear();
  capturing_ = false;
  capture_depth_ = 0;
  pending_top_kept_ = false;
}

// Each counter grows at most once per scalar. For example, a real 40000.0 exceeds kMaxReal but not
// kMaxRealPdfA2, so only out_of_range_reals grows. 1e-40 is finite, nonzero and below
// kMinNonzeroRealPdfA2, so only underflow_reals_pdfa_2 grows. A 40000-byte string bumps
// overlong_strings_pdfa_2 only.
void RawFactsSink::account(const RawValue &value) {
  using namespace raw_limits;
  if (const RawInteger *integer = value.as<RawInteger>()) {
    if (integer->saturated || integer->value < kMinInteger || integer->value > kMaxInteger)
      bump(findings.out_of_range_integers);
  } else if (const RawReal *real = value.as<RawReal>()) {
    const double v = real->value;
    const bool finite = std::isfinite(v);
    if (!finite || std::fabs(v) > kMaxReal)
      bump(findings.out_of_range_reals);
    if (!finite || std::fabs(v) > kMaxRealPdfA2)
      bump(findings.out_of_range_reals_pdfa_2);
    if (finite && v != 0.0 && std::fabs(v) < kMinNonzeroRealPdfA2)
      bump(findings.underflow_reals_pdfa_2);
  } else if (const RawString *string = value.as<RawString>()) {
    if (string->decoded_length > kMaxString)
      bump(findings.overlong_strings);
    if (string->decoded_length > kMaxStringPdfA2)
      bump(findings.overlong_strings_pdfa_2);
    if (string->is_hex && string->hex_count % 2 != 0)
      has_odd_hex_string = true;
    if (!string->contains_only_hex)
      has_non_hex_character = true;
  } else if (const RawName *name = value.as<RawName>()) {
    if (name->bytes.size() > kMaxName)
      bump(findings.overlong_names);
  }
}

void RawFactsSink::scalar(RawValue &&value, std::size_t) {
  account(value);
  if (frames_.empty()) {
    reduced = std::move(value);
    return;
  }
  const Frame &frame = frames_.back();
  // Records whether the value of this dictionary's latest key is the null object. The size test
  // skips a dictionary that has no key yet.
  if (frame.kind == RawContainer::Dictionary && null_values_.size() > frame.keys_begin)
    null_values_.back() = value.is<RawNull>();
  if (capturing_) {
    capture_.scalar(std::move(value), 0);
    return;
  }
  // A scalar under a kept top-level key goes straight into reduced; values of other keys are only
  // accounted.
  if (frames_.size() == 1 && pending_top_kept_) {
    pending_top_kept_ = false;
    std::get<RawDictionary>(reduced->value)
        .entries.push_back({std::move(pending_top_key_), std::move(value)});
  }
}

void RawFactsSink::begin(RawContainer kind) {
  if (frames_.empty()) {
    if (kind == RawContainer::Array)
      reduced = RawValue{RawArray{}};
    else
      reduced = RawValue{RawDictionary{}};
  } else {
    const Frame &frame = frames_.back();
    if (frame.kind == RawContainer::Dictionary && null_values_.size() > frame.keys_begin)
      null_values_.back() = false;
    if (capturing_) {
      capture_.begin(kind);
    } else if (frames_.size() == 1 && pending_top_kept_) {
      pending_top_kept_ = false;
      capturing_ = true;
      // Once this container is pushed, frames_ holds two entries, so end closes the capture when
      // it sees that depth again.
      capture_depth_ = frames_.size() + 1;
      capture_key_ = std::move(pending_top_key_);
      capture_ = RawTreeBuilder{};
      capture_.begin(kind);
    }
  }
  frames_.push_back({kind, keys_.size()});
}

void RawFactsSink::key(std::string &&name) {
  if (name.size() > raw_limits::kMaxName)
    bump(findings.overlong_names);
  if (frames_.size() == 1) {
    pending_top_kept_ = is_kept_key(name);
    if (pending_top_kept_)
      pending_top_key_ = name;
  }
  if (capturing_)
    capture_.key(std::string(name));
  keys_.push_back(std::move(name));
  null_values_.push_back(0);
}

void RawFactsSink::end(RawContainer kind, std::size_t count) {
  // Decided before the pop, while frames_ still includes the closing container. The frame is
  // copied because pop_back would leave a reference dangling.
  const bool closes_capture = capturing_ && frames_.size() == capture_depth_;
  const Frame frame = frames_.back();
  frames_.pop_back();
  if (kind == RawContainer::Array && count > raw_limits::kMaxArray)
    bump(findings.oversized_arrays);
  // For example, 4100 entries in which 10 keys repeat and two last values are null give 4088
  // distinct non-null keys, so no finding is recorded.
  if (kind == RawContainer::Dictionary && count > raw_limits::kMaxDictionary) {
    // Distinct keys whose last value is not null: a repeated key counts once, the last value
    // deciding. Hashing keeps this linear in the number of entries.
    std::unordered_map<std::string_view, bool> last_is_null;
    last_is_null.reserve(keys_.size() - frame.keys_begin);
    for (std::size_t i = frame.keys_begin; i < keys_.size(); ++i)
      last_is_null[keys_[i]] = null_values_[i] != 0;
    std::size_t distinct = 0;
    for (const auto &[key, is_null] : last_is_null)
      if (!is_null)
        ++distinct;
    if (distinct > raw_limits::kMaxDictionary)
      bump(findings.oversized_dictionaries);
  }
  // Only dictionaries push keys, so only they trim the shared stacks back to where they began.
  if (kind == RawContainer::Dictionary) {
    keys_.resize(frame.keys_begin);
    null_values_.resize(frame.keys_begin);
  }
  if (capturing_) {
    capture_.end(kind, count);
    // The builder has just closed its outermost container, so its result holds the whole captured
    // value.
    if (closes_capture) {
      capturing_ = false;
      std::get<RawDictionary>(reduced->value)
          .entries.push_back({std::move(capture_key_), std::move(*capture_.result)});
    }
  }
}

} // namespace velt
