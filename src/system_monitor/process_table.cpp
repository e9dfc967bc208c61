/*
 * Rebuilds the table of processes and threads from /proc at each refresh. ProcessTable::refresh
 * works out the time since the last call and hands the old entries to a Refresher, which walks the
 * numeric folders, moves each known entry out of the old map, updates it and puts it into a fresh
 * one. Entries left behind in the old map are dropped when the fresh map replaces it. Processor
 * share and disk traffic come from comparing new counters with those carried along in the moved
 * entry, so the old values must be used before they are overwritten.
 */
#include "src/system_monitor/process_table.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "support/folders.h"
#include "support/lines.h"
#include "support/read_file.h"

namespace yarvo::sysmon {

namespace {

struct Clocks {
  double ticks_per_second;
  std::uint64_t page_size;
  std::uint64_t boot_time;  // seconds since 1970
  double uptime;            // seconds
};

// The fields of /proc/<id>/stat that the table uses. The name sits between
// the first "(" and the last ")", since it may itself hold parentheses.
struct StatFields {
  std::string name;
  char state = '?';
  std::uint32_t ppid = 0;
  std::uint64_t ticks = 0;
  std::uint64_t thread_count = 1;
  std::uint64_t start_ticks = 0;
  std::uint64_t vsize = 0;
  std::uint64_t rss_pages = 0;
};

// Text without leading digits, or a number too large for 64 bits, gives 0, since from_chars leaves
// value untouched on failure.
std::uint64_t field_number(std::string_view field) {
  std::uint64_t value = 0;
  std::from_chars(field.data(), field.data() + field.size(), value);
  return value;
}

bool parse_stat(std::string_view text, StatFields& out) {
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
  // "42 (a) b) S 1" gives the name "a) b"; counting then goes on behind the last parenthesis, with
  // 'S' as field 3 and the parent 1 as field 4.
  out.name.assign(text.substr(open + 1, close - open - 1));
  std::string_view rest = text.substr(close + 1);
  // Fields counted from 3 (state) as in proc(5).
  int index = 2;
  while (!rest.empty()) {
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty()) break;
    const auto end = std::min(rest.find(' '), rest.size());
    const std::string_view field = rest.substr(0, end);
    rest.remove_prefix(end);
    ++index;
    switch (index) {
      case 3:
        out.state = field.empty() ? '?' : field.front();
        break;
      case 4:
        out.ppid = static_cast<std::uint32_t>(field_number(field));
        break;
      case 14:
        out.ticks = field_number(field);
        break;
      // Field 14 held the user time; the system time is added, so ticks covers both.
      case 15:
        out.ticks += field_number(field);
        break;
      case 20:
        out.thread_count = field_number(field);
        break;
      case 22:
        out.start_ticks = field_number(field);
        break;
      case 23:
        out.vsize = field_number(field);
        break;
      case 24:
        out.rss_pages = field_number(field);
        return true;
      default:
        break;
    }
  }
  // A line that stops before field 24 still counts as parsed once the state is there; the missing
  // fields keep their defaults.
  return index >= 3;
}

void read_io(const std::string& io_path, std::string& buffer, std::uint64_t& read, std::uint64_t& written) {
  // Both counters stay 0 when the io file cannot be read, as happens for another user's process
  // without the rights to see it.
  read = written = 0;
  if (!read_file_into(io_path.c_str(), buffer)) return;
  for (const auto line : split_lines(buffer)) {
    if (line.starts_with("read_bytes: ")) read = leading_decimal(line.substr(12));
    if (line.starts_with("write_bytes: ")) written = leading_decimal(line.substr(13));
  }
}

std::optional<std::uint32_t> real_uid(std::string_view status) {
  for (const auto line : split_lines(status)) {
    if (!line.starts_with("Uid:")) continue;
    std::string_view rest = line.substr(4);
    while (!rest.empty() && (rest.front() == '\t' || rest.front() == ' ')) rest.remove_prefix(1);
    // The line lists the real, effective, saved and file system uid in that order; only the first
    // is wanted.
    const auto end = std::min(rest.find_first_of("\t "), rest.size());
    return parse_u32(rest.substr(0, end));
  }
  return std::nullopt;
}

std::optional<std::string> read_link(const std::string& path) {
  char target[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. A target
  // longer than the buffer is cut at 4096 bytes.
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
  if (length <= 0) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(length));
}

std::vector<std::string> split_cmdline(std::string_view raw) {
  std::vector<std::string> args;
  // Each argument ends in a zero byte, so "ls" and "-l" come out without an empty argument after
  // them, while empty arguments in between are kept.
  while (!raw.empty()) {
    const auto end = raw.find('\0');
    args.emplace_back(raw.substr(0, end));
    if (end == std::string_view::npos) break;
    raw.remove_prefix(end + 1);
  }
  return args;
}

std::optional<std::uint32_t> numeric_name(const char* name) {
  if (*name < '0' || *name > '9') return std::nullopt;
  return parse_u32(name);
}

// Good for one run, since run moves fresh_ out. take_old sets seen_before_ for the entry that
// read_common handles next, so the two must be called in that order for each id.
class Refresher {
 public:
  Refresher(const SystemFiles& files, std::map<std::uint32_t, ProcessEntry>& old_entries, double seconds,
            Clocks clocks)
      : files_(files), old_(old_entries), seconds_(seconds), clocks_(clocks) {}

  std::map<std::uint32_t, ProcessEntry> run() {
    const std::string proc = files_.path("/proc");
    for (const std::string& name : folder_entry_names(proc).value_or(std::vector<std::string>{})) {
      const auto pid = numeric_name(name.c_str());
      if (!pid) continue;
      read_process(join_folder(proc, name), *pid);
    }
    return std::move(fresh_);
  }

 private:
  // Fills the readings that every refresh takes again; false when the entry
  // vanished meanwhile.
  bool read_common(const std::string& folder, ProcessEntry& entry, StatFields& stat) {
    if (!read_file_into((folder + "/stat").c_str(), buffer_) || !parse_stat(buffer_, stat)) return false;
    entry.name = stat.name;
    entry.state = stat.state;
    entry.vsize_bytes = stat.vsize;
    entry.rss_bytes = stat.rss_pages * clocks_.page_size;
    // The start is counted in ticks since boot: 90000 ticks at 100 per second are 900 seconds, so
    // an uptime of 1000 gives a run time of 100. The comparison below keeps a negative difference
    // from being converted to an unsigned number.
    const double started = static_cast<double>(stat.start_ticks) / clocks_.ticks_per_second;
    entry.start_time = clocks_.boot_time + static_cast<std::uint64_t>(started);
    entry.run_time = clocks_.uptime > started ? static_cast<std::uint64_t>(clocks_.uptime - started) : 0;
    // The earlier counters must be saved before read_io overwrites them.
    entry.previous_read_bytes = entry.read_bytes;
    entry.previous_written_bytes = entry.written_bytes;
    read_io(folder + "/io", buffer_, entry.read_bytes, entry.written_bytes);
    // A process seen for the first time has no earlier reading: no share,
    // and its disk traffic counts from here.
    if (seen_before_) {
      // 50 new ticks at 100 per second over 2 seconds are 0.5 / 2 * 100 = 25 percent of one
      // processor. A counter that went back counts as no ticks, and an interval of zero gives 0
      // percent.
      const double used = static_cast<double>(stat.ticks - std::min(stat.ticks, entry.cpu_ticks));
      entry.cpu_percent =
          seconds_ > 0 ? static_cast<float>(used / clocks_.ticks_per_second / seconds_ * 100.0) : 0.0f;
    } else {
      entry.cpu_percent = 0;
      entry.previous_read_bytes = entry.read_bytes;
      entry.previous_written_bytes = entry.written_bytes;
    }
    entry.cpu_ticks = stat.ticks;
    return true;
  }

  ProcessEntry take_old(std::uint32_t pid) {
    const auto it = old_.find(pid);
    seen_before_ = it != old_.end();
    if (!seen_before_) {
      ProcessEntry entry;
      entry.pid = pid;
      return entry;
    }
    ProcessEntry entry = std::move(it->second);
    old_.erase(it);
    return entry;
  }

  void read_process(const std::string& folder, std::uint32_t pid) {
    ProcessEntry entry = take_old(pid);
    const bool first_sight = !seen_before_;
    StatFields stat;
    if (!read_common(folder, entry, stat)) return;
    entry.ppid = stat.ppid == 0 ? std::nullopt : std::optional<std::uint32_t>(stat.ppid);
    if (first_sight) {
      if (read_file_into((folder + "/status").c_str(), buffer_)) entry.uid = real_uid(buffer_);
      if (read_file_into((folder + "/cmdline").c_str(), buffer_)) entry.cmd = split_cmdline(buffer_);
    }
    // Tried again at later refreshes while the link has not been readable, unlike the owner and
    // command line, which are read at first sight only.
    if (!entry.exe) entry.exe = read_link(folder + "/exe");
    // References into a std::map survive the insertion of other keys, so read_threads can use this
    // one while it adds threads to the same map.
    const ProcessEntry& process = fresh_.emplace(pid, std::move(entry)).first->second;
    if (stat.thread_count > 1) read_threads(folder, process);
  }

  void read_threads(const std::string& folder, const ProcessEntry& process) {
    const std::string tasks = folder + "/task";
    const auto names = folder_entry_names(tasks);
    if (!names) return;
    std::vector<std::uint32_t> ids;
    // The main thread has the id of its process, which is already in the table, so it is skipped.
    for (const std::string& name : *names)
      if (const auto tid = numeric_name(name.c_str()); tid && *tid != process.pid) ids.push_back(*tid);
    for (const auto tid : ids) {
      ProcessEntry thread = take_old(tid);
      StatFields stat;
      if (!read_common(tasks + "/" + std::to_string(tid), thread, stat)) continue;
      // Replaces the parent that stat would name by the owning process; sysmon_kill relies on this
      // to recognise our own threads.
      thread.ppid = process.pid;
      thread.is_thread = true;
      thread.uid = process.uid;
      thread.exe = process.exe;
      thread.cmd = process.cmd;
      fresh_.insert_or_assign(tid, std::move(thread));
    }
  }

  const SystemFiles& files_;
  std::map<std::uint32_t, ProcessEntry>& old_;
  std::map<std::uint32_t, ProcessEntry> fresh_;
  double seconds_;
  Clocks clocks_;
  std::string buffer_;
  bool seen_before_ = false;
};

Clocks read_clocks(const SystemFiles& files) {
  Clocks clocks{};
  const long ticks = ::sysconf(_SC_CLK_TCK);
  clocks.ticks_per_second = ticks > 0 ? static_cast<double>(ticks) : 100.0;
  const long page = ::sysconf(_SC_PAGESIZE);
  clocks.page_size = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  // An unreadable uptime becomes 0, which read_common turns into a run time of 0.
  clocks.uptime = read_uptime(files).value_or(0);
  clocks.boot_time = read_kernel_stat(files).boot_time;
  return clocks;
}

}  // namespace

void ProcessTable::refresh(const SystemFiles& files, std::chrono::steady_clock::time_point now) {
  // The first refresh has no interval, so processor shares are 0 until the second.
  const double seconds = last_refresh_ ? std::chrono::duration<double>(now - *last_refresh_).count() : 0.0;
  last_refresh_ = now;
  entries_ = Refresher(files, entries_, seconds, read_clocks(files)).run();
}

// The pointer holds until the next refresh, which replaces the whole map.
const ProcessEntry* ProcessTable::find(std::uint32_t pid) const {
  const auto it = entries_.find(pid);
  return it == entries_.end() ? nullptr : &it->second;
}

std::size_t ProcessTable::process_count() const {
  return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(),
                                                [](const auto& item) { return !item.second.is_thread; }));
}

}  // namespace yarvo::sysmon
