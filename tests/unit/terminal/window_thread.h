#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/event_sink.h"

namespace yarvo::terminal::testing {

// Stands in for the window thread: runs posted tasks one by one, in order,
// and can be held busy.
class WindowThread {
 public:
  WindowThread() : thread_([this] { run(); }) {}
  ~WindowThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      held_ = false;
    }
    changed_.notify_all();
    thread_.join();
  }

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }
  std::function<void(std::function<void()>)> poster() {
    return [this](std::function<void()> task) { post(std::move(task)); };
  }
  void hold(bool busy) {
    {
      std::lock_guard lock(mutex_);
      held_ = busy;
    }
    changed_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || (!held_ && !tasks_.empty()); });
      if (stopping_) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool held_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// Records every event sent to all windows.
class RecordingSink : public EventSink {
 public:
  struct Event {
    std::string name;
    OrderedJson payload;
  };

  void emit_to(const std::string&, const std::string& event, const OrderedJson& payload) override {
    emit_all(event, payload);
  }
  void emit_all(const std::string& event, const OrderedJson& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({event, payload});
    }
    changed_.notify_all();
  }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits (up to the limit) until the recorded events satisfy `done`.
  template <class Predicate>
  bool wait_until(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(events_); });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace yarvo::terminal::testing
