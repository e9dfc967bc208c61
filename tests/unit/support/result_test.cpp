#include "support/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace yarvo {
namespace {

Result<int> number(bool ok) {
  if (!ok) return Err{"no number"};
  return 41;
}

Result<std::unique_ptr<int>> boxed(bool ok) {
  if (!ok) return Err{"no box"};
  return std::make_unique<int>(7);
}

// Counts how far it got, so that a test sees where a failure stopped it.
Result<int> add_one(bool ok, int& steps) {
  int value = YARVO_TRY(number(ok));
  ++steps;
  return value + 1;
}

Result<Unit> unbox(bool ok, int& out) {
  std::unique_ptr<int> box = YARVO_TRY(boxed(ok));  // a move-only value passes through
  out = *box;
  YARVO_TRY(Result<Unit>(Unit{}));
  return Unit{};
}

TEST(YarvoTry, GivesTheValueOrReturnsTheErrorAtOnce) {
  int steps = 0;
  Result<int> good = add_one(true, steps);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 42);
  EXPECT_EQ(steps, 1);

  Result<int> bad = add_one(false, steps);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "no number");
  EXPECT_EQ(steps, 1);

  int out = 0;
  ASSERT_TRUE(unbox(true, out));
  EXPECT_EQ(out, 7);
  Result<Unit> failed = unbox(false, out);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no box");
}

}  // namespace
}  // namespace yarvo
