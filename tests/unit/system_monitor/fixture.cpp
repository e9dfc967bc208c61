#include "tests/unit/system_monitor/fixture.h"

#include <signal.h>

#include <fstream>

#include "tests/support/environment.h"

namespace yarvo::sysmon::testing {

FixtureRoot::FixtureRoot() : dir_(yarvo::testing::make_temp_dir("sysmon-fixture")) {
  // The readings every state creation takes; tests overwrite what they need.
  write("/proc/stat", "cpu  0 0 0 0 0 0 0 0\ncpu0 0 0 0 0 0 0 0 0\nbtime 1700000000\n");
  write("/proc/uptime", "5000.00 1000.00\n");
  mkdir("/sys/class/net");
}

void FixtureRoot::write(const std::string& absolute, const std::string& content) const {
  const auto path = dir_ / absolute.substr(1);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void FixtureRoot::link(const std::string& absolute, const std::string& target) const {
  const auto path = dir_ / absolute.substr(1);
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::remove(path);
  std::filesystem::create_symlink(target, path);
}

void FixtureRoot::mkdir(const std::string& absolute) const {
  std::filesystem::create_directories(dir_ / absolute.substr(1));
}

void FixtureRoot::remove(const std::string& absolute) const {
  std::filesystem::remove_all(dir_ / absolute.substr(1));
}

void FixtureRoot::write_proc_files(const std::string& folder, const Proc& p) const {
  // Fields 3..24 of proc(5): state ppid pgrp session tty tpgid flags minflt
  // cminflt majflt cmajflt utime stime cutime cstime priority nice
  // num_threads itrealvalue starttime vsize rss.
  write(folder + "/stat", std::to_string(p.pid) + " (" + p.name + ") " + p.state + " " +
                              std::to_string(p.ppid) + " 1 1 0 -1 0 0 0 0 0 " + std::to_string(p.ticks) +
                              " 0 0 0 20 0 " + std::to_string(p.threads) + " 0 100 1000000 " +
                              std::to_string(p.rss_pages) + " 0 0\n");
  write(folder + "/io", "rchar: 1\nwchar: 1\nread_bytes: " + std::to_string(p.read_bytes) +
                            "\nwrite_bytes: " + std::to_string(p.write_bytes) + "\n");
  write(folder + "/status",
        "Name:\t" + p.name + "\nUid:\t" + std::to_string(p.uid) + "\t" + std::to_string(p.uid) + "\t0\t0\n");
  std::string cmdline;
  for (const auto& arg : p.args) cmdline += arg + '\0';
  write(folder + "/cmdline", cmdline);
  if (!p.exe.empty()) link(folder + "/exe", p.exe);
}

void FixtureRoot::add_process(const Proc& proc) const {
  write_proc_files("/proc/" + std::to_string(proc.pid), proc);
}

void FixtureRoot::add_thread(std::uint32_t owner, const Proc& thread) const {
  write_proc_files("/proc/" + std::to_string(owner) + "/task/" + std::to_string(thread.pid), thread);
}

void FixtureRoot::remove_process(std::uint32_t pid) const { remove("/proc/" + std::to_string(pid)); }

int RecordingSignals::send(std::uint32_t pid, int signal_number) {
  sent.emplace_back(pid, signal_number);
  const auto& refused = signal_number == SIGTERM ? refuse_term : refuse_kill;
  return std::find(refused.begin(), refused.end(), pid) == refused.end() ? 0 : EPERM;
}

}  // namespace yarvo::sysmon::testing
