#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "src/system_monitor/host_services.h"
#include "src/system_monitor/system_files.h"
#include "src/system_monitor/system_monitor.h"
#include "tests/support/recording_runner.h"

namespace yarvo::sysmon::testing {

// A fake system tree (proc, sys, etc, dev) under a temporary folder.
class FixtureRoot {
 public:
  FixtureRoot();
  const std::filesystem::path& dir() const { return dir_; }
  SystemFiles files() const { return SystemFiles(dir_.string()); }

  void write(const std::string& absolute, const std::string& content) const;
  void link(const std::string& absolute, const std::string& target) const;
  void mkdir(const std::string& absolute) const;
  void remove(const std::string& absolute) const;

  // A process folder under /proc (or a thread under /proc/<owner>/task).
  struct Proc {
    std::uint32_t pid = 0;
    std::string name{"proc"};
    char state = 'S';
    std::uint32_t ppid = 1;
    std::uint64_t ticks = 0;  // utime; stime stays 0
    std::uint64_t threads = 1;
    std::uint32_t uid = 1000;
    std::string exe{};                // no link when empty
    std::vector<std::string> args{};  // cmdline
    std::uint64_t read_bytes = 0, write_bytes = 0;
    std::uint64_t rss_pages = 10;
  };
  void add_process(const Proc& proc) const;
  void add_thread(std::uint32_t owner, const Proc& thread) const;
  void remove_process(std::uint32_t pid) const;

 private:
  void write_proc_files(const std::string& folder, const Proc& proc) const;
  std::filesystem::path dir_;
};

class FakeClock : public Clock {
 public:
  std::chrono::steady_clock::time_point monotonic() override { return now; }
  std::chrono::system_clock::time_point wall() override { return wall_now; }
  void advance(std::chrono::nanoseconds step) { now += step; }
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  std::chrono::system_clock::time_point wall_now{std::chrono::seconds(1'700'000'000)};
};

using yarvo::testing::RecordingRunner;

// Records signals; ids in `refuse_term` / `refuse_kill` fail those signals.
class RecordingSignals : public SignalSender {
 public:
  int send(std::uint32_t pid, int signal_number) override;
  std::vector<std::pair<std::uint32_t, int>> sent;
  std::vector<std::uint32_t> refuse_term, refuse_kill;
};

// An environment over a fixture with the fakes.
struct FakeEnv {
  FixtureRoot root;
  FakeClock clock;
  RecordingRunner tools;
  RecordingSignals signals;
  SysmonEnv env(std::uint32_t self_pid = 4242) {
    return SysmonEnv{root.files(), tools, signals, clock, self_pid};
  }
};

}  // namespace yarvo::sysmon::testing
