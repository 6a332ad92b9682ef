#pragma once
// The normalised summary of a loaded document.
#include "pdf/object.hpp"

#include <cstdint>
#include <string>

namespace velt {

struct PdfDocument {
  std::string version;
  bool encrypted = false;
  uint64_t page_count = 0;
  uint64_t object_count = 0;
};

} // namespace velt
