#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "game-client/src/install/file_handle.h"

namespace yarvo::game {

// Slow file-system chores that the run need not wait for, done in order on a
// thread of their own: deleting the staged parts of a joined file (freeing a
// large file's blocks, and discarding them where the disk asks for that,
// takes the file system a good while) and starting a joined file's write-back
// to the disk (which waits whenever the disk's queue is full). Nothing waits
// for them but a later part with the digest of a deleted one, which asks with
// `wait_for` first, and the end of the run: the destructor waits for every
// chore. Failures are ignored: a deletion's as where it is done in place, a
// write-back's because the flush that follows it is what makes the file
// durable, and reports.
class DiskChores {
 public:
  DiskChores() = default;
  ~DiskChores();
  DiskChores(const DiskChores&) = delete;
  DiskChores& operator=(const DiskChores&) = delete;

  void remove(std::vector<std::filesystem::path> paths);
  void start_write_back(std::shared_ptr<const FileHandle> file, off_t offset, off_t length);
  // Returns once `path` is not waiting to be removed any more.
  void wait_for(const std::filesystem::path& path);

 private:
  struct Chore {
    std::filesystem::path remove;  // empty for a write-back
    std::shared_ptr<const FileHandle> file;
    off_t offset = 0;
    off_t length = 0;
  };

  void add(Chore chore);
  void do_chores();
  static void carry_out(const Chore& chore);

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Chore> queued_;
  bool busy_ = false;  // the thread is carrying out `current_`
  Chore current_;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace yarvo::game
