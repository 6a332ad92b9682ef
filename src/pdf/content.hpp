#pragma once
// Content streams (ISO 32000-1, 7.8.2) decoded into operations: each operator with the operands
// written before it, in stream order.
//
// Inline images: "BI <key value pairs> ID <data> EI" becomes one operation "BI" whose single
// operand is the image dictionary (keys as written, abbreviations included) and whose
// `inline_image` locates the data; no "ID" or "EI" operations follow. The data is skipped up to
// the first "EI" that has white space before it and white space, a delimiter or the end after
// it. A "BI" that is not followed by key/value pairs and "ID" (what is left where a caller cut an
// image out of the stream) is an operation "BI" of its own, and decoding goes on right after it:
// nothing of the rest of the stream is lost. Image data without an "EI" runs to the end of the
// bytes and ends the run without an error (nothing after it could be lost).
//
// A syntax error ends the run: the operations before it are kept and the error is an
// `InvalidContent` with the byte offset in `value` and the cause in `detail`. Operands still
// waiting for their operator at the end of the bytes are dropped without an error.
#include "pdf/error.hpp"
#include "pdf/lexer.hpp"
#include "pdf/object.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velt::pdf {

struct InlineImageData {
  std::size_t offset = 0; // position of the first data byte in the content bytes
  std::size_t length = 0;
};

struct ContentOperation {
  std::string operator_name; // the operator's bytes as written ("Tj", "BI", "d0", ...)
  std::vector<PdfObject> operands;
  std::size_t offset = 0; // position of the operator in the content bytes
  // For an inline image (BI ... ID ... EI): where its data is. Absent for every other
  // operation, a bare "BI" included.
  std::optional<InlineImageData> inline_image;
};

// More operands than any operator takes (the most is scn with 32 colorants and a name) by far;
// a run of operands longer than this is a syntax error instead of a memory sink.
inline constexpr std::size_t kMaxContentOperands = 4096;

// Reads one operation at a time, so that a caller can execute a stream without holding all of
// its operations.
class ContentReader {
public:
  // max_depth bounds the nesting of arrays and dictionaries in operands (and kMaxNestingCeiling
  // bounds it whatever is passed).
  explicit ContentReader(std::span<const uint8_t> bytes, uint64_t max_depth = kMaxNestingCeiling);

  // The next operation, or nullopt at the end of the bytes. After an error the reader is done
  // and returns nullopt.
  [[nodiscard]] Result<std::optional<ContentOperation>> next();

private:
  [[nodiscard]] Result<std::optional<ContentOperation>> inline_image(const Token &bi);
  // One operand starting at `first` (arrays and dictionaries on an explicit stack).
  [[nodiscard]] Result<PdfObject> operand(const Token &first);
  [[nodiscard]] ReaderError fail(std::size_t offset, std::string detail);
  [[nodiscard]] std::vector<PdfObject> take_operands();

  std::span<const uint8_t> bytes_;
  Lexer lexer_;
  std::size_t max_depth_;
  std::vector<PdfObject> operands_;
  bool done_ = false;
};

struct ContentDecodeResult {
  std::vector<ContentOperation> operations; // all of them, or those before `error`
  std::optional<ReaderError> error;
};

[[nodiscard]] ContentDecodeResult decode_content_partial(std::span<const uint8_t> bytes,
                                                         uint64_t max_depth = kMaxNestingCeiling);

// All operations, or the error that ended the run.
[[nodiscard]] Result<std::vector<ContentOperation>>
decode_content(std::span<const uint8_t> bytes, uint64_t max_depth = kMaxNestingCeiling);

} // namespace velt::pdf
