#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Finally.h"

namespace veltor::platform {
namespace {

TEST(FinallyTest, TheActionRunsHoweverTheScopeEndsAndNeverHidesAFailureOnItsWay) {
  int Runs = 0;
  {
    const TFinally Count([&] { ++Runs; });
  }
  EXPECT_EQ(Runs, 1);

  // The action's own failure passes on when nothing else is on its way.
  EXPECT_THROW({ const TFinally Fail([] { throw std::logic_error("action"); }); },
               std::logic_error);

  // A failure on its way goes on alone; the action still ran.
  try {
    const TFinally Fail([&] {
      ++Runs;
      throw std::logic_error("action");
    });
    throw std::runtime_error("scope");
  } catch (const std::runtime_error& E) {
    EXPECT_STREQ(E.what(), "scope");
  }
  EXPECT_EQ(Runs, 2);
}

}  // namespace
}  // namespace veltor::platform
