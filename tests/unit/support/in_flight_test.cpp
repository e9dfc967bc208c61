#include "support/in_flight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace yarvo {
namespace {

using namespace std::chrono_literals;

// The limits here are far longer than the test: a wait that ends ended for
// its reason, not for its limit.
TEST(InFlight, AWaitForRoomEndsWithRoomAtTheGiveUpOrAtItsLimit) {
  auto in_flight = InFlight::create(10);
  int asks = 0;
  EXPECT_TRUE(in_flight->wait_for_room(1h, [&] { return ++asks > 0; }));
  EXPECT_EQ(asks, 0) << "with room, nothing is asked";

  auto ran = in_flight->send(11);
  EXPECT_FALSE(in_flight->wait_for_room(
      1h, [&] { return ++asks == 3; }, 1ms));
  EXPECT_EQ(asks, 3) << "asked again at every poll, until it gives up";
  EXPECT_FALSE(in_flight->wait_for_room(5ms, nullptr));

  std::atomic<bool> asked{false};
  std::thread page([&] {
    while (!asked) std::this_thread::yield();
    ran();
  });
  EXPECT_TRUE(in_flight->wait_for_room(1h, [&] {
    asked = true;
    return false;
  }));
  page.join();
  EXPECT_EQ(in_flight->bytes(), 0u);
}

}  // namespace
}  // namespace yarvo
