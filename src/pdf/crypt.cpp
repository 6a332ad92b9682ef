#include "pdf/crypt.hpp"

// Placeholder until the standard security handler lands: no handler opens any file, so
// encrypted files load with their objects as written.
namespace velt::pdf {

Result<std::optional<SecurityHandler>>
SecurityHandler::from_trailer(const PdfDictionary &, const std::map<PdfObjectId, PdfObject> &,
                              const LoadOptions &) {
  return std::optional<SecurityHandler>();
}

void SecurityHandler::decrypt_object(PdfObject &, PdfObjectId) const {}

} // namespace velt::pdf
