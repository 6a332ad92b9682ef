#pragma once
// Error propagation for functions returning std::expected.
//
//   VELT_TRY(auto dict, resolve(...));   // declares `dict`, or returns the error
//   VELT_TRY_VOID(check(...));           // for std::expected<void, E>
//
// The value is moved out of a uniquely named temporary so the macro can be used many times
// in one scope.
#include <expected>
#include <utility>

#define VELT_CONCAT_INNER(a, b) a##b
#define VELT_CONCAT(a, b) VELT_CONCAT_INNER(a, b)

#define VELT_TRY_IMPL(tmp, decl, expr)                                                             \
  auto tmp = (expr);                                                                               \
  if (!tmp.has_value())                                                                            \
    return std::unexpected(std::move(tmp).error());                                                \
  decl = std::move(*tmp)

#define VELT_TRY(decl, expr) VELT_TRY_IMPL(VELT_CONCAT(velt_try_, __COUNTER__), decl, expr)

// One statement, so it is safe as the body of an unbraced if or for.
#define VELT_TRY_VOID_IMPL(tmp, expr)                                                              \
  if (auto tmp = (expr); !tmp.has_value())                                                         \
  return std::unexpected(std::move(tmp).error())

#define VELT_TRY_VOID(expr) VELT_TRY_VOID_IMPL(VELT_CONCAT(velt_try_, __COUNTER__), expr)
