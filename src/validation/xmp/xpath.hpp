#pragma once
// The XPath 1.0 syntax check behind the "xpath" XMP value type.
//
// A recursive descent over the XPath 1.0 expression grammar, after a tokenizer that applies
// the grammar's lexical disambiguation (operator names against name tests, `*` as multiply or
// wildcard, node types and axis names against function names). Variables and any function name
// are accepted; nothing is ever evaluated.
#include <cstddef>
#include <string_view>

namespace velt::xml {

// Deeper nesting of parentheses, predicates, unary minus and argument lists makes an
// expression fail to parse, so hostile values cannot exhaust the stack.
inline constexpr std::size_t kMaxXPathNesting = 256;

// Whether `expression` (UTF-8) is an XPath 1.0 Expr.
[[nodiscard]] bool is_xpath_expression(std::string_view expression);

} // namespace velt::xml
