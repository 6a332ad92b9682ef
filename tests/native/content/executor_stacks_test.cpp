/*
 * Checks MarkedContentStack and GraphicsStack against plain vectors that act as models, using long
 * random runs of pushes and pops from fixed seeds. After every step, each query on the stack must
 * give the same answer as a direct scan or lookup in its model. A pop on an empty stack must leave
 * both the stack and the caller's state unchanged. A separate flood test pushes one entry a
 * million times and requires its flag to last until the final pop.
 */
#include "validation/content/content_executor.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace velt {
namespace {

// The stacks keep runs and counts; every answer must equal a scan over the plain list of open
// entries, whatever the order of pushes and pops.
struct Open {
  // The entry as it was pushed; the model keeps its own copy and never reads back from the stack.
  MarkedContent entry;
  // Set only for entries that carry an mcid, so has_language_mcid can be compared with a scan of
  // this flag.
  bool language;
};

// Bits 0 to 2 set the three flags, bit 3 gives an mcid and bit 4 picks its value; for example, 25
// (binary 11001) yields an artifact with mcid 1 that is marked as tagged.
MarkedContent entry_from(uint32_t bits) {
  MarkedContent e;
  e.is_artifact = bits & 1;
  e.lang_present = bits & 2;
  e.actual_text_present = bits & 4;
  if (bits & 8)
    e.mcid = (bits >> 4) & 1;
  e.is_tagged_content = e.mcid.has_value();
  return e;
}

// Recomputes each answer by scanning the whole model, which costs linear time but cannot share a
// bug with the stack's runs and counts.
void expect_same(const MarkedContentStack &stack, const std::vector<Open> &model) {
  auto any = [&](auto test) {
    for (const Open &o : model)
      if (test(o))
        return true;
    return false;
  };
  // Size is asserted rather than expected, because every later comparison is meaningless once the
  // lengths differ.
  ASSERT_EQ(stack.size(), model.size());
  EXPECT_EQ(stack.empty(), model.empty());
  EXPECT_EQ(stack.has_artifact(), any([](const Open &o) { return o.entry.is_artifact; }));
  EXPECT_EQ(stack.has_tagged_content(),
            any([](const Open &o) { return o.entry.is_tagged_content; }));
  EXPECT_EQ(stack.has_lang(), any([](const Open &o) { return o.entry.lang_present; }));
  EXPECT_EQ(stack.has_actual_text(),
            any([](const Open &o) { return o.entry.actual_text_present; }));
  EXPECT_EQ(stack.has_language_mcid(), any([](const Open &o) { return o.language; }));
  // The last model entry with an mcid wins, so the value is the innermost one, or empty when no
  // open entry has an mcid.
  std::optional<int64_t> innermost;
  for (const Open &o : model)
    if (o.entry.mcid)
      innermost = o.entry.mcid;
  EXPECT_EQ(stack.innermost_mcid(), innermost);
}

TEST(MarkedContentStack, AnswersEqualAScanOfTheOpenEntries) {
  std::mt19937 random(7);
  MarkedContentStack stack;
  std::vector<Open> model;
  for (int step = 0; step < 20000; ++step) {
    // Few distinct entries, so that runs of equal ones form and break often.
    if (random() % 5 < 3) {
      const uint32_t bits = random() % 32;
      // The language flag can only be set when bit 3 gives the entry an mcid.
      const bool language = (bits & 8) && random() % 2;
      stack.push(entry_from(bits), language);
      model.push_back(Open{entry_from(bits), language});
    } else {
      stack.pop(); // on an empty stack nothing happens
      if (!model.empty())
        model.pop_back();
    }
    expect_same(stack, model);
    // The step number is reported only on the first mismatch, so one bad step does not produce
    // thousands of follow-on failures.
    if (HasFailure())
      FAIL() << "at step " << step;
  }
}

// All million pushes are equal, so the stack must still report the artifact after 999999 pops and
// must drop it only on the last pop.
TEST(MarkedContentStack, AFloodOfOneEntryIsOneRun) {
  MarkedContentStack stack;
  MarkedContent artifact;
  artifact.is_artifact = true;
  for (int i = 0; i < 1000000; ++i)
    stack.push(artifact, false);
  EXPECT_EQ(stack.size(), 1000000u);
  for (int i = 0; i < 999999; ++i)
    stack.pop();
  EXPECT_TRUE(stack.has_artifact());
  stack.pop();
  EXPECT_FALSE(stack.has_artifact());
  EXPECT_TRUE(stack.empty());
}

TEST(GraphicsStack, PopsTheStatesInReverseOrder) {
  std::mt19937 random(11);
  GraphicsStack stack;
  std::vector<GraphicsState> model;
  GraphicsState current;
  for (int step = 0; step < 20000; ++step) {
    if (random() % 5 < 3) {
      current.rendering_mode = random() % 3;
      current.stroking_pattern = random() % 2;
      stack.push(current);
      model.push_back(current);
    } else {
      // Starting from current lets the test see whether pop wrote to its argument when it had
      // nothing to return.
      GraphicsState popped = current;
      const bool had = stack.pop(popped);
      ASSERT_EQ(had, !model.empty());
      if (had) {
        EXPECT_EQ(popped, model.back());
        model.pop_back();
      } else {
        EXPECT_EQ(popped, current); // unchanged on an empty stack
      }
    }
    ASSERT_EQ(stack.size(), model.size());
  }
}

} // namespace
} // namespace velt
