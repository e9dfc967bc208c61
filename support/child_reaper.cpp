// The one thread that reaps the children nobody waits for. It waits on a
// pidfd per child with poll, so that a hundred openers and speech processes
// cost one thread rather than a hundred, and it waits for each child by its
// own pid: never waitpid(-1), which would take children that others wait for.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "support/file_descriptor.h"
#include "support/spawn.h"

namespace yarvo {

namespace {

class ChildReaper {
 public:
  // False when the reaper cannot take the child: no pidfd for it, or no
  // thread to be had.
  bool watch(pid_t pid, std::function<void()>& on_exit) {
    FileDescriptor pidfd(open_child_pidfd(pid));
    if (!pidfd.valid()) return false;
    {
      std::lock_guard lock(mutex_);
      if (!started_ && !start()) return false;
      incoming_.push_back({pid, std::move(pidfd), std::move(on_exit)});
    }
    const std::uint64_t one = 1;
    while (::write(wake_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    return true;
  }

 private:
  struct Watched {
    pid_t pid;
    FileDescriptor pidfd;
    std::function<void()> on_exit;
  };

  // Under mutex_.
  bool start() {
    wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_.valid()) return false;
    try {
      std::thread([this] { run(); }).detach();
    } catch (const std::system_error&) {
      wake_.reset();
      return false;
    }
    started_ = true;
    return true;
  }

  [[noreturn]] void run() {
    std::vector<Watched> watched;
    std::vector<pollfd> waits;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        for (auto& child : incoming_) watched.push_back(std::move(child));
        incoming_.clear();
      }
      waits.assign(1, pollfd{wake_.get(), POLLIN, 0});
      for (const auto& child : watched) waits.push_back({child.pidfd.get(), POLLIN, 0});
      if (::poll(waits.data(), waits.size(), -1) < 0) continue;
      if (waits[0].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_.get(), &count, sizeof count);
      }
      // From the back, so that erasing keeps the earlier indices in step
      // with their waits.
      for (std::size_t i = watched.size(); i-- > 0;) {
        if (waits[i + 1].revents == 0) continue;
        int status = 0;
        pid_t done;
        while ((done = ::waitpid(watched[i].pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (done == 0) continue;
        // Reaped, or not ours to wait for any more: either way it is gone.
        Watched ended = std::move(watched[i]);
        watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
        ended.pidfd.reset();
        if (ended.on_exit) {
          try {
            ended.on_exit();
          } catch (...) {
            // The reaper goes on for the other children.
          }
        }
      }
    }
  }

  std::mutex mutex_;
  bool started_ = false;
  FileDescriptor wake_;
  std::vector<Watched> incoming_;
};

ChildReaper& reaper() {
  // Never destroyed: its thread waits for as long as the process lives.
  static ChildReaper* const instance = new ChildReaper;
  return *instance;
}

}  // namespace

bool reap_in_background(pid_t pid, std::function<void()> on_exit) {
  if (pid <= 0) return false;
  if (reaper().watch(pid, on_exit)) return true;
  // No pidfd (too many open files, say): a waiting thread of its own.
  try {
    std::thread([pid, on_exit = std::move(on_exit)] {
      (void)wait_child(pid);
      if (on_exit) on_exit();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    // No thread to be had: a zombie is left, which is better than blocking
    // the caller on a child that may run for hours.
    return false;
  }
}

}  // namespace yarvo
