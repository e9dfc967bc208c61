#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/system_monitor/system_files.h"

namespace yarvo::sysmon {

// One process or thread as read from /proc.
struct ProcessEntry {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> ppid;  // threads: the process they belong to
  std::string name;                   // the kernel's short name (at most 15 bytes)
  std::optional<std::string> exe;     // raw bytes of the link target
  std::vector<std::string> cmd;       // raw argument bytes
  std::uint64_t rss_bytes = 0;
  std::uint64_t vsize_bytes = 0;
  char state = '?';
  std::uint64_t start_time = 0;  // seconds since 1970
  std::uint64_t run_time = 0;    // seconds
  std::optional<std::uint32_t> uid;
  float cpu_percent = 0;  // of one processor, over the last two refreshes
  std::uint64_t cpu_ticks = 0;
  std::uint64_t read_bytes = 0, written_bytes = 0;
  std::uint64_t previous_read_bytes = 0, previous_written_bytes = 0;
  bool is_thread = false;
};

// The process table: every process and every thread of it (threads marked,
// with their process as parent), keyed by id. Processes first seen by a
// refresh are read in full (owner, command line, executable); known ones get
// their processor share, disk counters, memory and state again, and their
// executable only while it is still unknown.
class ProcessTable {
 public:
  void refresh(const SystemFiles& files, std::chrono::steady_clock::time_point now);

  const std::map<std::uint32_t, ProcessEntry>& entries() const { return entries_; }
  const ProcessEntry* find(std::uint32_t pid) const;
  std::size_t process_count() const;  // entries that are not threads

 private:
  std::map<std::uint32_t, ProcessEntry> entries_;
  std::optional<std::chrono::steady_clock::time_point> last_refresh_;
};

}  // namespace yarvo::sysmon
