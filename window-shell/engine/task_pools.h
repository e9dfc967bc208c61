#pragma once

// Where commands run off the page's dispatch: a worker pool for async
// commands, a separate blocking pool for the blocking ones (so a slow keyring
// or network call never starves the workers), and the main loop.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace yarvo::shell {

class ThreadPool {
 public:
  ThreadPool(std::string name, std::size_t threads);
  // Finishes queued work, then joins. The last owner of the shell may let go
  // inside a work item, so this can run on one of the pool's own threads:
  // that thread is left to finish on its own instead of joining itself.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> work);

 private:
  // Shared with the threads, so that a thread outliving the pool object
  // still has its queue.
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> work;
    bool stopping = false;
  };
  static void run(const std::shared_ptr<Queue>& queue);

  std::string name_;
  std::size_t size_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::vector<std::thread> threads_;  // started on first use, under queue_->mutex
};

class TaskPools {
 public:
  TaskPools();
  ~TaskPools();

  // An async command's task; `work` may be move-only (it may own a call).
  template <class F>
  void spawn(F work) {
    auto shared = std::make_shared<F>(std::move(work));
    workers_.post([shared] { (*shared)(); });
  }

  // A task whose body blocks (the keyring, the network, an installer): on
  // the blocking pool, so that it never holds a worker.
  template <class F>
  void spawn_blocking(F work) {
    auto shared = std::make_shared<F>(std::move(work));
    blocking_.post([shared] { (*shared)(); });
  }

  // Runs `work` on the main loop: at once when called there, otherwise as
  // soon as the loop is free.
  static void on_main(std::function<void()> work);
  template <class F>
  static void on_main_owning(F work) {
    auto shared = std::make_shared<F>(std::move(work));
    on_main([shared] { (*shared)(); });
  }
  // Always queued behind what the main loop is doing now.
  static void on_main_later(std::function<void()> work);
  static bool on_main_thread();

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

}  // namespace yarvo::shell
