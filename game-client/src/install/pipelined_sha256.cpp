#include "game-client/src/install/pipelined_sha256.h"

#include <algorithm>

namespace yarvo::game {

PipelinedSha256::PipelinedSha256(std::size_t block_size, std::size_t blocks)
    : blocks_(std::max<std::size_t>(blocks, 2), std::vector<char>(block_size)) {
  for (std::size_t index = blocks_.size(); index > 0; --index) free_.push_back(index - 1);
  hasher_ = std::thread([this] { hash_queued(); });
}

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
    return blocks_[lent_];
  }
  changed_.wait(guard, [this] { return !free_.empty(); });
  lent_ = free_.back();
  free_.pop_back();
  lending_ = true;
  return blocks_[lent_];
}

void PipelinedSha256::submit(std::size_t count) {
  {
    std::lock_guard guard(lock_);
    if (!lending_) return;
    lending_ = false;
    filled_.push_back(Filled{lent_, std::min(count, blocks_[lent_].size())});
  }
  changed_.notify_all();
}

std::string PipelinedSha256::finish_hex() {
  {
    std::lock_guard guard(lock_);
    closing_ = true;
  }
  changed_.notify_all();
  hasher_.join();
  return digest_.finish_hex();
}

void PipelinedSha256::hash_queued() {
  std::unique_lock guard(lock_);
  while (true) {
    changed_.wait(guard, [this] { return abandon_ || closing_ || !filled_.empty(); });
    if (abandon_) return;
    if (filled_.empty()) return;  // closing, and everything is hashed
    const Filled next = filled_.front();
    filled_.pop_front();
    guard.unlock();
    digest_.update(std::span<const char>(blocks_[next.block].data(), next.count));
    guard.lock();
    free_.push_back(next.block);
    changed_.notify_all();
  }
}

}  // namespace yarvo::game
