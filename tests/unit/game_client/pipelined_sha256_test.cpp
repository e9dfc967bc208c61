#include "game-client/src/install/pipelined_sha256.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game-client/src/install/sha256.h"

namespace yarvo::game {
namespace {

std::string plain_sha(const std::string& bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

std::string some_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

TEST(PipelinedSha256, HashesTheSubmittedBytesInOrder) {
  struct Case {
    std::size_t block_size;
    std::size_t blocks;
    std::vector<std::size_t> counts;  // bytes put into each borrowed block
  };
  const std::vector<Case> cases = {
      {8, 4, {}},                                                 // nothing submitted: the empty digest
      {8, 4, {0, 0}},                                             // empty blocks
      {8, 4, {8}},                                                // one full block
      {8, 2, {3, 8, 1, 0, 5, 8, 8, 8, 2}},                        // more blocks than the pool, partly filled
      {1 << 20, 4, std::vector<std::size_t>(40, (1 << 20) - 7)},  // the pool reused many times
  };
  for (const Case& c : cases) {
    std::size_t total = 0;
    for (std::size_t count : c.counts) total += count;
    const std::string bytes = some_bytes(total);
    PipelinedSha256 digest(c.block_size, c.blocks);
    std::size_t at = 0;
    for (std::size_t count : c.counts) {
      const std::span<char> block = digest.next_block();
      ASSERT_EQ(block.size(), c.block_size);
      std::memcpy(block.data(), bytes.data() + at, count);
      digest.submit(count);
      at += count;
    }
    EXPECT_EQ(digest.finish_hex(), plain_sha(bytes)) << "case with " << c.counts.size() << " blocks";
  }
}

TEST(PipelinedSha256, ABlockBorrowedTwiceWithoutSubmitIsTheSameBlock) {
  // A read interrupted before any byte borrows its block again.
  PipelinedSha256 digest(16, 2);
  const std::span<char> first = digest.next_block();
  std::memcpy(first.data(), "abc", 3);
  const std::span<char> again = digest.next_block();
  EXPECT_EQ(again.data(), first.data());
  digest.submit(3);
  EXPECT_EQ(digest.finish_hex(), plain_sha("abc"));
}

TEST(PipelinedSha256, GivingUpWithBlocksQueuedEndsWithoutTheDigest) {
  // An install step that fails drops its digest mid-way; that must not hang.
  // The rounds run on a thread of their own so that a hang fails here, not
  // at the run's time-out; a hung thread is left behind for the exit to end.
  auto ended = std::make_shared<std::promise<void>>();
  std::future<void> rounds_done = ended->get_future();
  std::thread([ended] {
    for (int round = 0; round < 50; ++round) {
      PipelinedSha256 digest(1 << 16, 2);
      for (int i = 0; i < 5; ++i) {
        std::memset(digest.next_block().data(), i, 1 << 16);
        digest.submit(1 << 16);
      }
    }
    ended->set_value();
  }).detach();
  ASSERT_EQ(rounds_done.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "dropping a digest with blocks queued hangs";
}

}  // namespace
}  // namespace yarvo::game
