/*
 * Turns a ReaderError into its report text: `code` picks the phrase, most phrases embed `value` as
 * a byte offset or bound, and a non-empty `detail` follows after a colon.
 */
#include "pdf/error.hpp"

namespace velt::pdf {

// The texts are stable: they appear in reports after "PDF parser rejected the input: ".
std::string ReaderError::message() const {
  const std::string n = std::to_string(value);
  std::string base;
  switch (code) {
  // These two codes return at once, so their text never carries `detail`.
  case ReaderErrorCode::DecodedOutputExceeded:
    return "decoded output exceeded " + n + " bytes";
  case ReaderErrorCode::InvalidIndirectObject:
    return "invalid indirect object at byte offset " + n;
  case ReaderErrorCode::NoHeader:
    base = "no %PDF- header in the first " + n + " bytes";
    break;
  case ReaderErrorCode::InvalidXref:
    base = "invalid cross-reference data at byte offset " + n;
    break;
  case ReaderErrorCode::InvalidObject:
    base = "invalid object at byte offset " + n;
    break;
  case ReaderErrorCode::NestingTooDeep:
    base = "objects nested deeper than " + n + " levels";
    break;
  case ReaderErrorCode::TooManyObjects:
    base = "more than " + n + " objects";
    break;
  case ReaderErrorCode::DecodeFailed:
    base = "stream could not be decoded";
    break;
  case ReaderErrorCode::UnsupportedFilter:
    base = "unsupported filter";
    break;
  case ReaderErrorCode::InvalidContent:
    base = "invalid content stream at byte offset " + n;
    break;
  case ReaderErrorCode::Encryption:
    base = "unsupported encryption";
    break;
  }
  // For example, InvalidObject with value 120 and detail "bad key" gives "invalid object at byte
  // offset 120: bad key".
  if (!detail.empty())
    base += ": " + detail;
  return base;
}

} // namespace velt::pdf
