#include "support/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace yarvo {
namespace {

TEST(Guarded, SerialisesAndPoisonsOnException) {
  Guarded<int> counter(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) ++**counter.lock();
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(**counter.lock(), 8000);

  EXPECT_THROW(
      {
        auto held = counter.lock();
        **held = -1;
        throw std::runtime_error("half-way");
      },
      std::runtime_error);
  EXPECT_TRUE(counter.poisoned());
  EXPECT_FALSE(counter.lock().has_value());
}

TEST(Guarded, ExceptionCaughtInsideDoesNotPoison) {
  Guarded<int> value(1);
  {
    auto held = value.lock();
    try {
      throw std::runtime_error("handled");
    } catch (const std::exception&) {
    }
  }
  try {
    throw std::runtime_error("outside any lock");
  } catch (const std::exception&) {
    auto held = value.lock();  // taken while unwinding is done: fine
    EXPECT_TRUE(held.has_value());
  }
  EXPECT_FALSE(value.poisoned());
}

}  // namespace
}  // namespace yarvo
