#pragma once
// The two error enumerations of the library and their display texts. Errors end a validation;
// malformed PDF structures are never errors but rule findings.
#include "pdf/error.hpp"
#include "validation/core/profile.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace velt {

struct PdfError {
  enum class Kind : uint8_t {
    InputTooLarge,
    Parse,
    TooManyObjects,
    ReferenceDepth,
    UnexpectedObject,
    XmpDecodeLimit,
    IccDecodeLimit,
    ContentDecodeLimit,
    TotalContentDecodeLimit,
    TotalDecodedStreamLimit,
    FormInvocationLimit,
    TableSpanLimit,
    TableGridLimit,
    UnicodeCmapMappingLimit,
    FontDecodeLimit,
    XfaDecodeLimit,
    EmbeddedFileDecodeLimit,
  };

  Kind kind = Kind::Parse;
  // Numeric payload, by kind: actual/limit (InputTooLarge, TooManyObjects, TableSpanLimit,
  // UnicodeCmapMappingLimit), the limit (ReferenceDepth and the decode/invocation limits),
  // rows/columns/max_rows/max_columns/max_cells (TableGridLimit).
  uint64_t a = 0, b = 0, c = 0, d = 0, e = 0;
  // Text payload: the static text of UnexpectedObject, the reader's message of the
  // XMP/ICC decode limits.
  std::string text;
  // The boxed reader error of Parse.
  std::shared_ptr<const pdf::ReaderError> reader;

  static PdfError input_too_large(uint64_t actual, uint64_t limit) {
    return {Kind::InputTooLarge, actual, limit};
  }
  static PdfError parse(pdf::ReaderError e) {
    PdfError r{Kind::Parse};
    r.reader = std::make_shared<const pdf::ReaderError>(std::move(e));
    return r;
  }
  static PdfError too_many_objects(uint64_t actual, uint64_t limit) {
    return {Kind::TooManyObjects, actual, limit};
  }
  static PdfError reference_depth(uint64_t depth) { return {Kind::ReferenceDepth, depth}; }
  static PdfError unexpected_object(std::string what) {
    PdfError r{Kind::UnexpectedObject};
    r.text = std::move(what);
    return r;
  }
  static PdfError with_text(Kind k, std::string text) {
    PdfError r{k};
    r.text = std::move(text);
    return r;
  }
  static PdfError with_limit(Kind k, uint64_t limit) { return {k, limit}; }
  static PdfError table_span(uint64_t actual, uint64_t limit) {
    return {Kind::TableSpanLimit, actual, limit};
  }
  static PdfError table_grid(uint64_t rows, uint64_t columns, uint64_t max_rows,
                             uint64_t max_columns, uint64_t max_cells) {
    return {Kind::TableGridLimit, rows, columns, max_rows, max_columns, max_cells};
  }
  static PdfError unicode_cmap_mappings(uint64_t actual, uint64_t limit) {
    return {Kind::UnicodeCmapMappingLimit, actual, limit};
  }

  [[nodiscard]] bool is_safety_limit() const;
  // The SafetyLimits field whose bound this error crossed ("max_form_invocations"), or empty
  // for an error that is no safety limit.
  [[nodiscard]] std::string_view limit_name() const;
  // The display text; a safety limit's ends with the field that raises it.
  [[nodiscard]] std::string message() const;

private:
  [[nodiscard]] std::string bare_message() const;
};

template <class T> using Result = std::expected<T, PdfError>;

enum class ValidationErrorKind : uint8_t { InputIo = 0, Parser = 1, SafetyLimit = 2, Profile = 3 };

struct ValidationError {
  enum class Variant : uint8_t {
    InputIo,
    Pdf,
    MissingProfileDeclaration,
    InvalidProfileDeclaration,
    SeveralProfileDeclarations,
  };
  Variant variant = Variant::Pdf;
  std::error_code io;          // InputIo
  PdfError pdf;                // Pdf
  std::string declaration;     // InvalidProfileDeclaration
  // SeveralProfileDeclarations: each declared profile, PDF/A first.
  std::vector<ValidationProfile> declared;

  static ValidationError input_io(std::error_code ec) {
    ValidationError e{Variant::InputIo};
    e.io = ec;
    return e;
  }
  static ValidationError from_pdf(PdfError p) {
    ValidationError e{Variant::Pdf};
    e.pdf = std::move(p);
    return e;
  }
  static ValidationError missing_profile_declaration() {
    return ValidationError{Variant::MissingProfileDeclaration};
  }
  static ValidationError invalid_profile_declaration(std::string text) {
    ValidationError e{Variant::InvalidProfileDeclaration};
    e.declaration = std::move(text);
    return e;
  }
  // A document may declare PDF/A and PDF/UA together; a call that validates one profile cannot
  // choose between them.
  static ValidationError several_profile_declarations(std::vector<ValidationProfile> profiles) {
    ValidationError e{Variant::SeveralProfileDeclarations};
    e.declared = std::move(profiles);
    return e;
  }

  [[nodiscard]] ValidationErrorKind kind() const;
  // The operating system's text of an InputIo error, e.g. "No such file or directory".
  [[nodiscard]] std::string io_message() const;
  [[nodiscard]] std::string message() const;
};

template <class T> using ValidationResult = std::expected<T, ValidationError>;

} // namespace velt
