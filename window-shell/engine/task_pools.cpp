/*
 * Runs queued work on pool threads and hands work to the GLib main loop. Posting puts a function
 * on the pool's queue and wakes one thread, which takes it in order and calls it. The queue's
 * mutex guards the work, the stop flag and the starting of threads.
 */
#include "window-shell/engine/task_pools.h"

#include <glib.h>

#include <algorithm>

namespace yarvo::shell {

ThreadPool::ThreadPool(std::string name, std::size_t threads) : name_(std::move(name)), size_(threads) {}

ThreadPool::~ThreadPool() {
  std::vector<std::thread> threads;
  {
    // The flag changes under the mutex, so a thread about to wait cannot miss it. The joins below
    // happen without the lock, which the threads need to drain the queue.
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
    threads.swap(threads_);
  }
  queue_->ready.notify_all();
  for (auto& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

void ThreadPool::post(std::function<void()> work) {
  {
    std::lock_guard lock(queue_->mutex);
    // Threads start on first use, so a shell that never runs an async
    // command pays for none.
    if (threads_.empty()) {
      // Each thread holds the queue, not the pool, so a detached one never touches a destroyed
      // object.
      for (std::size_t i = 0; i < size_; ++i) threads_.emplace_back([queue = queue_] { run(queue); });
    }
    queue_->work.push_back(std::move(work));
  }
  queue_->ready.notify_one();
}

void ThreadPool::run(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(queue->mutex);
      queue->ready.wait(lock, [&] { return queue->stopping || !queue->work.empty(); });
      // Stopping alone does not end the loop: with three items left, all three still run before
      // the threads return.
      if (queue->work.empty()) return;
      work = std::move(queue->work.front());
      queue->work.pop_front();
    }
    // Called with the lock released, so the work may itself post to this pool.
    work();
  }
}

// hardware_concurrency() may return 0 when the count is unknown; there are then two workers.
TaskPools::TaskPools()
    : workers_("worker", std::max(2u, std::thread::hardware_concurrency())), blocking_("blocking", 32) {}

TaskPools::~TaskPools() = default;

namespace {
gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // One run per source; GLib then calls destroy_work, which frees the function.
  return G_SOURCE_REMOVE;
}
void destroy_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void TaskPools::on_main(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once,
                             new std::function<void()>(std::move(work)), destroy_work);
}

void TaskPools::on_main_later(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(work)), destroy_work);
}

bool TaskPools::on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

}  // namespace yarvo::shell
