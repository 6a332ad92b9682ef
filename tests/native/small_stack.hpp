#pragma once
// Runs test work on a thread with the smallest stack a host may give a caller, so that hostile
// nesting shows up as a crash in the test rather than on a user's thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

namespace velt::test_support {

// The sanitizer build's redzones make every frame several times larger, so there the same
// depth gets a proportionally larger stack.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kSmallStack = std::size_t{4} << 20;
#else
inline constexpr std::size_t kSmallStack = std::size_t{1} << 20;
#endif

template <class F> void on_small_stack(F &work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kSmallStack);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void *p) -> void * {
                  (*static_cast<F *>(p))();
                  return nullptr;
                },
                &work),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

} // namespace velt::test_support
