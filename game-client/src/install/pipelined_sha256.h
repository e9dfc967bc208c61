#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "game-client/src/install/sha256.h"

namespace yarvo::game {

// A SHA-256 fed on a helper thread, so that hashing runs while the caller
// receives, reads or writes the next block. The caller borrows a block with
// `next_block`, fills it, and hands it back with `submit`; the bytes are
// hashed in the order of the submits. A block is not lent again until it has
// been hashed, so the caller may go on reading a submitted block (to write
// it out) until it asks for the next one. Memory is at most `blocks` x
// `block_size`, whatever the amount hashed. Blocks are made as they are first
// needed and the helper starts with the second submit, so that a digest of
// one block (a small file) costs neither a thread nor a pool.
class PipelinedSha256 {
 public:
  explicit PipelinedSha256(std::size_t block_size, std::size_t blocks = 4);
  // Abandons what is still queued when the digest was not asked for.
  ~PipelinedSha256();
  PipelinedSha256(const PipelinedSha256&) = delete;
  PipelinedSha256& operator=(const PipelinedSha256&) = delete;

  // A free block of `block_size` bytes; waits while every block is queued.
  std::span<char> next_block();
  // Queues the first `count` bytes of the block last given by `next_block`.
  void submit(std::size_t count);
  // Waits for every queued block; the digest as 64 lower-case hexadecimal
  // digits. The object is spent.
  std::string finish_hex();

 private:
  struct Filled {
    std::size_t block;
    std::size_t count;
  };

  void hash_queued();
  void hash_inline();

  std::size_t block_size_;
  // A slot per block from the start, filled as blocks are made: the helper
  // reads a slot while the caller fills a later one.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t made_ = 0;
  std::size_t lent_ = 0;
  bool lending_ = false;
  std::size_t submits_ = 0;

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::size_t> free_;
  std::deque<Filled> filled_;
  bool closing_ = false;
  bool abandon_ = false;

  Sha256 digest_;
  std::thread hasher_;
};

}  // namespace yarvo::game
