/*
 * Hashes blocks on a helper thread while the caller fills others. Block numbers circulate:
 * next_block lends one from the free list, submit queues it as filled, and the helper hashes it
 * and puts it back on the free list. With fewer than two submits no helper exists, and finish_hex
 * hashes on the caller's thread.
 */
#include "game-client/src/install/pipelined_sha256.h"

#include <algorithm>

namespace yarvo::game {

// At least two blocks, because the helper starts only with the second submit: with a single block,
// the second next_block would wait for ever.
PipelinedSha256::PipelinedSha256(std::size_t block_size, std::size_t blocks)
    : block_size_(block_size), blocks_(std::max<std::size_t>(blocks, 2)) {}

PipelinedSha256::~PipelinedSha256() {
  if (!hasher_.joinable()) return;
  {
    std::lock_guard guard(lock_);
    closing_ = true;
    abandon_ = true;
  }
  changed_.notify_all();
  hasher_.join();
}

std::span<char> PipelinedSha256::next_block() {
  std::unique_lock guard(lock_);
  if (lending_) {
    // The block lent before was not submitted: lend it again.
    return {blocks_[lent_].get(), block_size_};
  }
  // A hashed block is reused before another is allocated, so a fast helper keeps the pool small.
  if (free_.empty() && made_ < blocks_.size()) {
    // Not zeroed: the caller fills what it submits.
    blocks_[made_].reset(new char[block_size_]);
    free_.push_back(made_++);
  }
  changed_.wait(guard, [this] { return !free_.empty(); });
  lent_ = free_.back();
  free_.pop_back();
  lending_ = true;
  return {blocks_[lent_].get(), block_size_};
}

void PipelinedSha256::submit(std::size_t count) {
  {
    std::lock_guard guard(lock_);
    if (!lending_) return;
    lending_ = false;
    filled_.push_back(Filled{lent_, std::min(count, block_size_)});
  }
  // Until the second block there is nothing to overlap with: the first
  // waits in the queue.
  if (++submits_ == 2) hasher_ = std::thread([this] { hash_queued(); });
  changed_.notify_all();
}

std::string PipelinedSha256::finish_hex() {
  if (hasher_.joinable()) {
    {
      std::lock_guard guard(lock_);
      closing_ = true;
    }
    changed_.notify_all();
    // After the join the digest belongs to this thread alone, so it can be finished without the
    // lock.
    hasher_.join();
  } else {
    hash_inline();
  }
  return digest_.finish_hex();
}

void PipelinedSha256::hash_inline() {
  for (const Filled& next : filled_)
    digest_.update(std::span<const char>(blocks_[next.block].get(), next.count));
  filled_.clear();
}

void PipelinedSha256::hash_queued() {
  std::unique_lock guard(lock_);
  while (true) {
    changed_.wait(guard, [this] { return abandon_ || closing_ || !filled_.empty(); });
    // Tested before the queue, so that destruction leaves the remaining blocks unhashed, whereas
    // finish_hex has them all hashed.
    if (abandon_) return;
    if (filled_.empty()) return;  // closing, and everything is hashed
    const Filled next = filled_.front();
    filled_.pop_front();
    guard.unlock();
    digest_.update(std::span<const char>(blocks_[next.block].get(), next.count));
    guard.lock();
    free_.push_back(next.block);
    changed_.notify_all();
  }
}

}  // namespace yarvo::game
