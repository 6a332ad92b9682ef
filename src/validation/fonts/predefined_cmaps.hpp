#pragma once
// The predefined CMap resources carried inside the program: the 82 published texts, by exact
// name. A name read from a PDF is only compared bytewise with the table's names; it never
// reaches the file system.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velt::predefined_cmaps {

// The table's names in byte order.
[[nodiscard]] std::span<const std::string_view> names();
// The name is one of the table's, byte for byte.
[[nodiscard]] bool contains(std::string_view name);
// The complete text of the named CMap, decompressed now; absent for any other name.
[[nodiscard]] std::optional<std::string> get(std::string_view name);

} // namespace velt::predefined_cmaps
