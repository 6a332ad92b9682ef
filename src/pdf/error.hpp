#pragma once
// The reader's typed errors. Their messages appear in reports after
// "PDF parser rejected the input: ", so they are stable, lower-case and name the byte offset
// or the bound involved.
#include <cstdint>
#include <expected>
#include <string>

namespace velt::pdf {

enum class ReaderErrorCode : uint8_t {
  // The decoded output of a stream (or the total of a load) passed the caller's bound.
  DecodedOutputExceeded,
  // An indirect object did not parse at the offset the cross-reference data gives (strict mode).
  InvalidIndirectObject,
  // Other codes are added by the reader as it needs them.
  NoHeader,
  InvalidXref,
  InvalidObject,
  NestingTooDeep,
  TooManyObjects,
  DecodeFailed,
  UnsupportedFilter,
  InvalidContent,
  Encryption,
};

struct ReaderError {
  ReaderErrorCode code = ReaderErrorCode::InvalidObject;
  uint64_t value = 0;  // byte offset or bound, by code
  std::string detail;  // extra text, by code
  [[nodiscard]] std::string message() const;
  [[nodiscard]] bool is_decode_bound() const {
    return code == ReaderErrorCode::DecodedOutputExceeded;
  }
};

template <class T> using Result = std::expected<T, ReaderError>;

} // namespace velt::pdf
