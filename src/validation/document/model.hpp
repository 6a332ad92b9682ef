#pragma once
// The normalised summary of a loaded document, and the loading that produces it.
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "validation/core/error.hpp"
#include "validation/core/limits.hpp"
#include "validation/xmp/metadata.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace velt {

using pdf::LoadedDocument;
using pdf::PdfDictionary;
using pdf::PdfObject;
using pdf::PdfObjectId;

// Selected Info dictionary entries as text, keyed by the entry's name.
struct DocumentMetadata {
  std::map<std::string, std::string> values;
};

struct CatalogMetadataStream {
  bool present = false;
  bool is_stream = false;
  bool type_is_metadata = false;
  bool subtype_is_xml = false;
  bool has_filter = false;
};

struct IccHeader {
  std::string device_class; // 4 characters
  std::string color_space;  // 4 characters
  uint8_t version_major = 0;
  uint8_t version_minor = 0;

  [[nodiscard]] static std::optional<IccHeader> parse(std::span<const uint8_t> bytes);
  [[nodiscard]] bool conforms_to_pdfa_1_input_profile() const;
  [[nodiscard]] bool conforms_to_pdfa_2_input_profile() const;
};

struct OutputIntentSummary {
  std::optional<PdfObjectId> object_id;
  bool is_dictionary_based = false;
  bool subtype_present = false;
  std::optional<std::string> subtype;
  bool dest_output_profile_present = false;
  bool dest_output_profile_ref_present = false;
  std::optional<PdfObjectId> dest_output_profile_id;
  bool dest_output_profile_is_stream = false;
  std::optional<IccHeader> dest_output_profile_header;
  std::optional<std::string> dest_output_profile_decode_error;
};

struct OutputIntentsSummary {
  std::vector<OutputIntentSummary> entries;
  bool present = false;
  bool is_array = false;
};

struct FontSummary {
  uint64_t total = 0;
  uint64_t embedded = 0;
};

struct PdfDocument {
  std::string version;
  bool encrypted = false;
  std::optional<uint64_t> encryption_permissions;
  std::optional<PdfObjectId> encryption_dictionary_object;
  bool encrypted_content_unavailable = false;
  std::optional<PdfObjectId> catalog_reference;
  bool catalog_present = false;
  uint64_t page_count = 0;
  std::vector<std::string> trailer_keys;
  std::optional<std::vector<std::string>> trailer_id;
  DocumentMetadata info;
  std::optional<PdfObjectId> info_object;
  std::optional<XmpMetadata> xmp;
  std::optional<PdfObjectId> xmp_object;
  std::optional<std::string> xmp_parse_error;
  CatalogMetadataStream catalog_metadata;
  OutputIntentsSummary output_intents_summary;
  FontSummary fonts;
  uint64_t object_count = 0;
};

struct Catalog {
  const PdfDictionary *dictionary = nullptr; // borrowed from the loaded document
  std::optional<PdfObjectId> object_id;
};

// A page leaf: reached through a reference, or written inline in a Kids array (a non-owning
// handle: the loaded document outlives every inspection).
struct PageEntry {
  std::optional<PdfObjectId> id;             // Indirect
  const PdfDictionary *dictionary = nullptr; // always set: the page dictionary
  [[nodiscard]] bool is_direct() const { return !id.has_value(); }
};

// The canonical text of a PDF value, as failure messages show it.
[[nodiscard]] std::string canonical_object_string(const PdfObject &object);
// A PDF text string: UTF-16BE with BOM, UTF-8 with BOM, or PDFDocEncoding.
[[nodiscard]] std::string decode_canonical_pdf_string(std::string_view bytes);
// Each byte as the character of the same code point (ISO 8859-1 reading).
[[nodiscard]] std::string signature(std::string_view bytes);
// A real as the reader holds it: 6 decimals of the exact binary value, ties to even, trailing
// zeros stripped down to one digit after the point.
[[nodiscard]] std::string canonical_real(float value);

[[nodiscard]] Result<std::optional<Catalog>> resolve_catalog(const LoadedDocument &document,
                                                             const SafetyLimits &limits);
[[nodiscard]] Result<std::vector<PageEntry>>
collect_pages(const LoadedDocument &document, const PdfDictionary &catalog,
              const SafetyLimits &limits);

[[nodiscard]] Result<PdfDocument> normalize(const LoadedDocument &document,
                                            const std::optional<Catalog> &catalog,
                                            const std::vector<PageEntry> &pages,
                                            const SafetyLimits &limits, bool font_summary);

} // namespace velt
