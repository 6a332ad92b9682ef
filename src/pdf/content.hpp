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
// waiting for their operator at the end of the bytes are no error: `ContentReader::next` leaves
// them in the operation it returns false for, so that the streams of a /Contents array can pass
// them on to the next stream (ISO 32000-1, 7.8.2); `decode_content` drops them.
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

  // Reads the next operation into `operation`, reusing its storage (the way to read a whole
  // stream without an allocation per operation). False at the end of the bytes, with the
  // operands that no operator took left in `operation.operands`. After an error the reader is
  // done and returns false.
  [[nodiscard]] Result<bool> next(ContentOperation &operation);

  // Operands written before these bytes (at the end of the previous stream of a /Contents
  // array): they come first in the next operation.
  void carry_operands(std::vector<PdfObject> operands) { carried_ = std::move(operands); }

  // The next operation, or nullopt at the end of the bytes. After an error the reader is done
  // and returns nullopt.
  [[nodiscard]] Result<std::optional<ContentOperation>> next();

private:
  // Inline image after "BI" (the lexer is right after it); `operation` holds the operands
  // written before it.
  [[nodiscard]] Result<bool> inline_image(std::size_t bi_start, ContentOperation &operation);
  // One operand of an inline image dictionary, starting at `first`.
  [[nodiscard]] Result<PdfObject> operand(const Token &first);
  // One array or dictionary operand starting at `start` (nested ones on an explicit stack);
  // `position_` ends after it.
  [[nodiscard]] Result<PdfObject> compound_operand(std::size_t start);
  enum class Scalar : uint8_t { Value, Operator, Broken };
  [[nodiscard]] Scalar scan_scalar(std::size_t &i, PdfObject::Value &value) const;
  [[nodiscard]] std::size_t regular_end(std::size_t i) const;
  [[nodiscard]] std::string name_bytes(std::size_t start, std::size_t end) const;
  [[nodiscard]] ReaderError fail(std::size_t offset, std::string detail,
                                 ContentOperation &operation);

  struct Frame {
    bool is_dictionary = false;
    PdfArray array;
    PdfDictionary dictionary;
    std::optional<std::string> key; // a dictionary key waiting for its value
  };

  std::span<const uint8_t> bytes_;
  std::size_t position_ = 0;
  // Arrays, dictionaries and inline image dictionaries are read through the lexer; everything
  // else is read directly from the bytes.
  Lexer lexer_;
  std::size_t max_depth_;
  std::vector<Frame> frames_; // reused by every array or dictionary operand
  std::vector<PdfObject> carried_;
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
