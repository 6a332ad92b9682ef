#pragma once
// Shared pieces of the file-structure, stream and object-limit rules.
//
// Some of these rules also read what the content pass records about content streams (hexadecimal
// strings, inline-image filters, out-of-range operands) straight from its summary.
#include "validation/content/content_support.hpp"
#include "validation/core/report.hpp"

#include <optional>
#include <string>
#include <vector>

