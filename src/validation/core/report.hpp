#pragma once
// The records that carry findings to the caller, the report, and its text and JSON renderings.
#include "pdf/object.hpp"
#include "validation/core/profile.hpp"
#include "validation/document/model.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velt {

using pdf::PdfObjectId;

// One finding of an inspection, before a rule id is attached to it. `page` (1-based) is set
// when the finding concerns content, an annotation or another object of one page.
struct RuleFailure {
  std::optional<PdfObjectId> object_id;
  std::string description;
  std::optional<uint32_t> page;
  friend bool operator==(const RuleFailure &, const RuleFailure &) = default;
};

enum class FailureCategory : uint8_t { Metadata = 0, Conformance = 1 };

[[nodiscard]] std::string_view category_display(FailureCategory c); // "Metadata"
[[nodiscard]] std::string_view category_code(FailureCategory c);    // "metadata"

struct ValidationFailure {
  std::string rule_id;
  std::string message;
  std::optional<PdfObjectId> object_id;
  FailureCategory category = FailureCategory::Conformance;
  std::optional<uint32_t> page; // 1-based

  // "[RULE] Category: message (object N G)"
  [[nodiscard]] std::string display() const;
};

struct ValidationCounts {
  uint64_t total = 0;
  uint64_t passed = 0;
  uint64_t failed = 0;
};

struct ValidationCheckCounts {
  uint64_t failed = 0;
};

struct ValidationReport {
  std::optional<std::string> source; // valid UTF-8 (invalid bytes replaced)
  ValidationProfile profile = ValidationProfile::PdfA1b;
  bool is_compliant = true;
  ValidationCounts rules;
  ValidationCheckCounts checks;
  PdfDocument document;
  std::vector<ValidationFailure> failures;

  [[nodiscard]] std::string display() const;
  [[nodiscard]] std::string to_json() const;
};

} // namespace velt
