#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/event_sink.h"

namespace yarvo::terminal::testing {

// Stands in for the pages: takes the events sent to them and runs them one
// by one, in order, on a thread of its own, reporting each one run as the
// engine does. It can be held busy, as a page whose script is running.
class PageStandIn : public EventSink {
 public:
  struct Event {
    std::string name;
    OrderedJson payload;
  };

  PageStandIn() : thread_([this] { run(); }) {}
  ~PageStandIn() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void emit_to(const std::string&, const std::string& event, const OrderedJson& payload) override {
    emit_all_then(event, payload, {});
  }
  void emit_all(const std::string& event, const OrderedJson& payload) override {
    emit_all_then(event, payload, {});
  }
  void emit_to_then(const std::string&, const std::string& event, const OrderedJson& payload,
                    std::function<void()> ran) override {
    emit_all_then(event, payload, std::move(ran));
  }
  void emit_all_then(const std::string& event, const OrderedJson& payload,
                     std::function<void()> ran) override {
    {
      std::lock_guard lock(mutex_);
      sent_.push_back({event, payload});
      waiting_.push_back({{event, payload}, std::move(ran)});
    }
    changed_.notify_all();
  }

  void hold(bool busy) {
    {
      std::lock_guard lock(mutex_);
      held_ = busy;
    }
    changed_.notify_all();
  }

  // The events the pages have run, in order.
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return ran_;
  }
  // Every event sent, run or not.
  std::vector<Event> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  // Waits (up to the limit) until the events run satisfy `done`.
  template <class Predicate>
  bool wait_until(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(ran_); });
  }
  // The same for the events sent.
  template <class Predicate>
  bool wait_until_sent(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(sent_); });
  }

 private:
  struct Waiting {
    Event event;
    std::function<void()> ran;
  };

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || (!held_ && !waiting_.empty()); });
      if (stopping_) return;
      Waiting next = std::move(waiting_.front());
      waiting_.pop_front();
      ran_.push_back(std::move(next.event));
      lock.unlock();
      changed_.notify_all();
      if (next.ran) next.ran();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Waiting> waiting_;
  std::vector<Event> sent_, ran_;
  bool held_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace yarvo::terminal::testing
