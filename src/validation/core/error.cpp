/*
 * Classifies the library's errors and renders their display texts. is_safety_limit splits PdfError
 * kinds into crossed configurable bounds and genuine parse or type failures. limit_name maps each
 * bound to the SafetyLimits field that raises it, and message appends that field to bare_message
 * as a hint. ValidationError::kind maps each variant to the public error kind; Pdf errors are
 * routed by is_safety_limit, so the same parse kind can land in either category.
 * ValidationError::message renders each variant, joining several declared profiles into one
 * sentence.
 */
#include "validation/core/error.hpp"

#include "validation/core/format.hpp"

namespace velt {

// A Parse error counts as a limit only when its boxed reader error reports a decode bound; without
// a reader it is a plain parse failure.
bool PdfError::is_safety_limit() const {
  switch (kind) {
  case Kind::InputTooLarge:
  case Kind::TooManyObjects:
  case Kind::ReferenceDepth:
  case Kind::XmpDecodeLimit:
  case Kind::IccDecodeLimit:
  case Kind::ContentDecodeLimit:
  case Kind::TotalContentDecodeLimit:
  case Kind::TotalDecodedStreamLimit:
  case Kind::FormInvocationLimit:
  case Kind::TableSpanLimit:
  case Kind::TableGridLimit:
  case Kind::UnicodeCmapMappingLimit:
  case Kind::FontDecodeLimit:
  case Kind::XfaDecodeLimit:
  case Kind::EmbeddedFileDecodeLimit:
    return true;
  case Kind::UnexpectedObject:
    return false;
  case Kind::Parse:
    return reader && reader->is_decode_bound();
  }
  // Reached only for a value outside the enumerators, which is then treated as no limit.
  return false;
}

// Every per-stream decode kind shares one field, and both total kinds share another, so this
// mapping is many-to-one.
std::string_view PdfError::limit_name() const {
  switch (kind) {
  case Kind::InputTooLarge:
    return "max_input_size";
  case Kind::TooManyObjects:
    return "max_object_count";
  case Kind::ReferenceDepth:
    return "max_reference_depth";
  case Kind::XmpDecodeLimit:
  case Kind::IccDecodeLimit:
  case Kind::ContentDecodeLimit:
  case Kind::FontDecodeLimit:
  case Kind::XfaDecodeLimit:
  case Kind::EmbeddedFileDecodeLimit:
    return "max_decoded_stream_size";
  case Kind::TotalContentDecodeLimit:
  case Kind::TotalDecodedStreamLimit:
    return "max_total_decoded_content_size";
  case Kind::FormInvocationLimit:
    return "max_form_invocations";
  case Kind::TableSpanLimit:
    return "max_table_span";
  case Kind::TableGridLimit:
    // The first bound the grid crossed, in the order the message names them.
    if (a > c)
      return "max_table_grid_rows";
    // Rows were within bounds, so the columns are compared against their own maximum next.
    if (b > d)
      return "max_table_grid_columns";
    // Neither dimension crossed its maximum, so the cell product did. For example, 100x50 with
    // maxima 200 rows, 100 columns and 4000 cells: 5000 cells exceed 4000.
    return "max_table_grid_cells";
  case Kind::UnicodeCmapMappingLimit:
    return "max_unicode_cmap_mappings";
  case Kind::Parse:
    // The reader's decompressed-output bound is the decoded size of one stream.
    return is_safety_limit() ? "max_decoded_stream_size" : "";
  case Kind::UnexpectedObject:
    return "";
  }
  return "";
}

// For example, FormInvocationLimit with a = 1000 reads "Form XObject invocations exceed the
// configured limit of 1000 (raise it with max_form_invocations)". UnexpectedObject and non-limit
// Parse errors get no suffix.
std::string PdfError::message() const {
  std::string text = bare_message();
  if (const std::string_view limit = limit_name(); !limit.empty())
    text += format(" (raise it with {})", limit);
  return text;
}

std::string PdfError::bare_message() const {
  switch (kind) {
  case Kind::InputTooLarge:
    return format("input is {} bytes, exceeding the {}-byte limit", a, b);
  case Kind::Parse:
    // Without a reader error the text ends right after the colon and space.
    return format("PDF parser rejected the input: {}", reader ? reader->message() : std::string());
  case Kind::TooManyObjects:
    return format("PDF contains {} objects, exceeding the {}-object limit", a, b);
  case Kind::ReferenceDepth:
    return format("reference chain exceeds the configured depth of {}", a);
  case Kind::UnexpectedObject:
    return format("required object has an unexpected type: {}", text);
  case Kind::XmpDecodeLimit:
    return format("XMP metadata stream exceeds the decoded-size limit: {}", text);
  case Kind::IccDecodeLimit:
    return format("ICC profile stream exceeds the decoded-size limit: {}", text);
  case Kind::ContentDecodeLimit:
    return format("a content stream exceeds the decoded-size limit of {} bytes", a);
  case Kind::TotalContentDecodeLimit:
    return format("content streams exceed the total decoded-size limit of {} bytes", a);
  case Kind::TotalDecodedStreamLimit:
    return format("decoded content and retained font streams exceed the total decoded-size "
                  "limit of {} bytes",
                  a);
  case Kind::FormInvocationLimit:
    return format("Form XObject invocations exceed the configured limit of {}", a);
  case Kind::TableSpanLimit:
    return format("table cell span {} exceeds the configured {} span limit", a, b);
  case Kind::TableGridLimit:
    // a and b are the actual rows and columns; c, d and e are the configured row, column and cell
    // maxima.
    return format("table grid dimensions {}x{} violate configured limits: at most {} rows, {} "
                  "columns, and {} cells",
                  a, b, c, d, e);
  case Kind::UnicodeCmapMappingLimit:
    return format("ToUnicode CMap expands to {} mappings, exceeding the configured {}-mapping "
                  "limit",
                  a, b);
  case Kind::FontDecodeLimit:
    return format("embedded font program exceeds the decoded-size limit of {} bytes", a);
  case Kind::XfaDecodeLimit:
    return format("an XFA stream exceeds the decoded-size limit of {} bytes", a);
  case Kind::EmbeddedFileDecodeLimit:
    return format("an embedded file exceeds the decoded-size limit of {} bytes", a);
  }
  return {};
}

ValidationErrorKind ValidationError::kind() const {
  switch (variant) {
  case Variant::InputIo:
    return ValidationErrorKind::InputIo;
  case Variant::MissingProfileDeclaration:
  case Variant::InvalidProfileDeclaration:
  case Variant::SeveralProfileDeclarations:
    return ValidationErrorKind::Profile;
  case Variant::Pdf:
    // Every Pdf error that is not a safety limit, UnexpectedObject included, is reported as a
    // parser error.
    return pdf.is_safety_limit() ? ValidationErrorKind::SafetyLimit : ValidationErrorKind::Parser;
  }
  return ValidationErrorKind::Parser;
}

std::string ValidationError::io_message() const {
  // std::system_category().message is thread-safe, unlike strerror.
  return std::system_category().message(io.value());
}

std::string ValidationError::message() const {
  switch (variant) {
  case Variant::InputIo:
    return format("could not read input: {}", io_message());
  case Variant::Pdf:
    return pdf.message();
  case Variant::MissingProfileDeclaration:
    return "document does not declare a PDF/A or PDF/UA validation profile; an explicit profile "
           "is required";
  case Variant::InvalidProfileDeclaration:
    return format("document has an invalid validation profile declaration: {}", declaration);
  case Variant::SeveralProfileDeclarations: {
    std::string names;
    // The first name has no separator, the last gets " and " and the others get ", ". For example,
    // two profiles read "X and Y" and three read "X, Y and Z".
    for (std::size_t i = 0; i < declared.size(); ++i)
      names += (i == 0 ? "" : i + 1 == declared.size() ? " and " : ", ") +
               profile_display(declared[i]);
    return format("document declares {}; give one of them as the profile, or call "
                  "validate_declared for a report in each",
                  names);
  }
  }
  return {};
}

} // namespace velt
