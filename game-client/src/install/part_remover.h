#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace yarvo::game {

// Deletes the staged parts of joined files on a thread of its own: freeing a
// large file's blocks (and discarding them, where the disk asks for that)
// takes the file system a good while, and nothing needs to wait for it but a
// later part with the same digest, which asks with `wait_for` first. Failures
// are ignored, as they are for the parts' removal in place. The destructor
// waits until every path given has been dealt with.
class StagedPartRemover {
 public:
  StagedPartRemover() = default;
  ~StagedPartRemover();
  StagedPartRemover(const StagedPartRemover&) = delete;
  StagedPartRemover& operator=(const StagedPartRemover&) = delete;

  void remove(std::vector<std::filesystem::path> paths);
  // Returns once `path` is not waiting to be removed any more.
  void wait_for(const std::filesystem::path& path);

 private:
  void remove_queued();

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::filesystem::path> queued_;
  bool removing_ = false;  // the thread holds a path taken from the queue
  std::filesystem::path current_;
  bool closing_ = false;
  std::thread remover_;
};

}  // namespace yarvo::game
