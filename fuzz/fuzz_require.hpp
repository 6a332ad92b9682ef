// The fuzz targets' check: a broken invariant stops the run where libFuzzer records the input.
#pragma once

namespace velt_fuzz {

inline void require(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

} // namespace velt_fuzz
