#include "bench/plugins/watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace yarvo::bench {

Watchdog::Watchdog(std::chrono::seconds limit) : limit_(limit) {
  // It lives as long as the process, which ends by _Exit.
  std::thread([this] { watch(); }).detach();
}

void Watchdog::step(std::string what, std::function<void(double seconds)> missed_row) {
  std::lock_guard lock(mutex_);
  what_ = std::move(what);
  missed_row_ = std::move(missed_row);
  started_ = Clock::now();
}

void Watchdog::watch() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(mutex_);
    const auto spent = Clock::now() - started_;
    if (spent < limit_) continue;
    if (missed_row_) missed_row_(std::chrono::duration<double>(spent).count());
    std::printf("plugins: %s did not finish within %lld s; the benchmark ends here\n", what_.c_str(),
                static_cast<long long>(limit_.count()));
    (void)std::fflush(stdout);
    std::_Exit(1);
  }
}

}  // namespace yarvo::bench
