#pragma once
// The context of one validation when embedded PDF files may be validated inside it: how deep it
// is nested, the bytes it was given, the digests of the files on its path, and the budget that
// every validation of one call shares.
#include "validation/core/sha256.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velt {

// The running content totals of one call: bytes decoded (each indirect stream once, embedded
// PDF data included), bytes executed (every execution, cache hits included) and Form XObject
// executions.
struct ContentDecodeTotals {
  uint64_t decoded = 0;
  uint64_t executed = 0;
  uint64_t form_invocations = 0;
};

// What the validations of one call have used together. A nested validation adds to it and the
// caller's later stages continue from it, so attachments cannot multiply the limits.
struct ValidationBudget {
  ContentDecodeTotals content;
  uint64_t loaded_objects = 0;
  // Embedded files validated (each once, whatever names it).
  uint64_t nested_runs = 0;
};

// Lives on the stack of the validation it describes: a nested validation is a plain call on
// the same thread, and nothing of it survives the call.
class NestingContext {
public:
  // The root of a call, at depth 0 with a budget of its own. `path` seeds the digests of
  // containing files (tests); the entry points pass none.
  explicit NestingContext(std::span<const uint8_t> bytes, uint32_t depth = 0,
                          std::vector<Sha256Digest> path = {});
  NestingContext(const NestingContext &) = delete;
  NestingContext &operator=(const NestingContext &) = delete;

  [[nodiscard]] uint32_t depth() const { return depth_; }
  [[nodiscard]] std::span<const uint8_t> bytes() const { return bytes_; }
  [[nodiscard]] ValidationBudget &budget() { return *budget_; }

  // True when `digest` is that of this validation's input or of a file that contains it. The
  // input's own digest is taken at the first question: most files embed no PDF.
  [[nodiscard]] bool on_path(const Sha256Digest &digest);

  // The context of validating `bytes` (with `digest`), embedded in this validation's input:
  // one level deeper, sharing the budget.
  [[nodiscard]] NestingContext nested(std::span<const uint8_t> bytes, const Sha256Digest &digest);

private:
  NestingContext(std::span<const uint8_t> bytes, uint32_t depth, std::vector<Sha256Digest> path,
                 const Sha256Digest &digest, ValidationBudget &budget);

  uint32_t depth_ = 0;
  std::span<const uint8_t> bytes_;
  std::vector<Sha256Digest> path_; // the containing files, outermost first
  std::optional<Sha256Digest> digest_;
  ValidationBudget own_budget_;
  ValidationBudget *budget_;
};

} // namespace velt
