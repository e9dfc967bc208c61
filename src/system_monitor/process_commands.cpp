/*
 * Builds the process list as JSON and carries out requests to end a process or change its
 * niceness. Listing and killing share one guarded SysmonState and refresh its process table under
 * the lock, so either call moves the point from which the next one measures processor share and
 * disk traffic. Killing checks its target against the fresh table, gathers the descendants, then
 * signals them from the deepest level up. Changing the priority uses no table: it takes no lock
 * and runs the renice tool.
 */
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "src/system_monitor/system_monitor.h"
#include "support/lines.h"
#include "support/text.h"

namespace yarvo::sysmon {

std::string status_word(char state_letter) {
  switch (state_letter) {
    case 'R':
      return "running";
    case 'S':
    case 'I':
      return "sleeping";
    case 'T':
      return "stopped";
    case 'Z':
      return "zombie";
    case 'X':
    case 'x':
      return "dead";
    default:
      return "other";
  }
}

// A level not listed here, including an empty or misspelled one, gives 0 rather than an error.
int niceness_of_level(const std::string& level) {
  if (level == "high") return -10;
  if (level == "above") return -5;
  if (level == "below") return 5;
  if (level == "low" || level == "efficiency") return 15;
  return 0;
}

std::string display_name(const ProcessEntry& entry) {
  // The kernel cuts names to 15 bytes, so a shorter name is complete. The executable's file name
  // replaces a long one only if it begins with the same text: "systemd-journal" run from
  // systemd-journald becomes "systemd-journald", while a process that renamed itself keeps its own
  // name.
  if (entry.name.size() < 15 || !entry.exe) return entry.name;
  const std::filesystem::path exe(*entry.exe);
  if (!exe.has_filename()) return entry.name;
  std::string file_name = lossy_utf8(exe.filename().native());
  return file_name.starts_with(entry.name) ? file_name : entry.name;
}

std::vector<PasswdUser> read_users(const SystemFiles& files) {
  std::vector<PasswdUser> users;
  const auto text = files.read("/etc/passwd");
  if (!text) return users;
  for (const auto line : split_lines(*text)) {
    std::vector<std::string_view> fields;
    std::string_view rest = line;
    // Cuts off name, password, uid and gid. "root:x:0:0:root:/root:/bin/sh" yields "root" and 0; a
    // line with fewer fields, or with a uid or gid that does not parse, is skipped.
    for (int i = 0; i < 4; ++i) {
      const auto colon = rest.find(':');
      fields.push_back(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    if (fields.size() < 4) continue;
    const auto uid = parse_u32(fields[2]);
    if (!uid || !parse_u32(fields[3])) continue;
    users.push_back({std::string(fields[0]), *uid});
  }
  return users;
}

Json process_record_value(const ProcessEntry& entry, const std::vector<PasswdUser>& users,
                          float processor_count) {
  Json record = Json::object();
  record["pid"] = entry.pid;
  record["ppid"] = entry.ppid ? Json(*entry.ppid) : Json(nullptr);
  record["name"] = lossy_utf8(display_name(entry));
  // Turns a share of one processor into a share of the whole machine: 200 percent on 8 processors
  // becomes 25. The caller must pass a count above zero.
  const float share = entry.cpu_percent / processor_count;
  record["cpu"] = json_number(static_cast<double>(share));
  record["mem"] = entry.rss_bytes;
  record["vmem"] = entry.vsize_bytes;
  record["status"] = status_word(entry.state);
  record["start"] = entry.start_time;
  record["run"] = entry.run_time;
  Json user = nullptr;
  if (entry.uid) {
    // The first user with this uid wins when several share it; an unknown uid leaves the user
    // null.
    const auto it =
        std::find_if(users.begin(), users.end(), [&](const PasswdUser& u) { return u.uid == *entry.uid; });
    if (it != users.end()) user = lossy_utf8(it->name);
  }
  record["user"] = std::move(user);
  record["exe"] = entry.exe ? Json(lossy_utf8(*entry.exe)) : Json(nullptr);
  std::string cmd;
  for (std::size_t i = 0; i < entry.cmd.size(); ++i) {
    if (i) cmd += ' ';
    cmd += entry.cmd[i];
  }
  record["cmd"] = lossy_utf8(cmd);
  // Subtracting the smaller of the two keeps the unsigned result from wrapping when a counter
  // fell: 100 now after 300 before gives 100 - 100 = 0.
  record["read"] = entry.read_bytes - std::min(entry.read_bytes, entry.previous_read_bytes);
  record["written"] = entry.written_bytes - std::min(entry.written_bytes, entry.previous_written_bytes);
  return record;
}

Result<Json> sysmon_processes(const SysmonEnv& env, Guarded<SysmonState>& guarded) {
  auto held = guarded.lock();
  if (!held) return Err{"busy"};
  SysmonState& state = **held;
  state.processes.refresh(env.files, env.clock.monotonic());
  const auto users = read_users(env.files);
  // At least 1, so that process_record_value does not divide by zero while the processor list is
  // empty.
  const float processors = static_cast<float>(std::max<std::size_t>(state.processors.list().size(), 1));
  Json records = Json::array();
  for (const auto& [pid, entry] : state.processes.entries())
    if (!entry.is_thread) records.push_back(process_record_value(entry, users, processors));
  Json answer = Json::object();
  answer["processes"] = std::move(records);
  answer["self"] = env.self_pid;
  return answer;
}

Result<Json> sysmon_kill(const SysmonEnv& env, Guarded<SysmonState>& guarded, std::uint32_t pid, bool tree) {
  const std::uint32_t me = env.self_pid;
  auto held = guarded.lock();
  if (!held) return Err{"busy"};
  ProcessTable& table = (**held).processes;
  table.refresh(env.files, env.clock.monotonic());

  const ProcessEntry* own = table.find(me);
  const ProcessEntry* target = table.find(pid);
  // A signal to one of our own threads' ids reaches this whole program.
  const bool own_thread = target && target->is_thread && target->ppid == me;
  if (pid == me || pid < 5 || (own && own->ppid && pid == *own->ppid) || own_thread)
    return Err{"this process cannot be ended"};

  std::vector<std::uint32_t> targets{pid};
  if (tree) {
    std::unordered_set<std::uint32_t> listed{pid};
    // A breadth-first walk: targets grows while the loop runs, so children of children are reached
    // too, and listed keeps an id from entering twice. Skipping our own id also keeps our children
    // out, since it never becomes a parent here.
    for (std::size_t at = 0; at < targets.size(); ++at) {
      const std::uint32_t parent = targets[at];
      for (const auto& [id, entry] : table.entries()) {
        if (entry.ppid != parent || id == me || listed.contains(id)) continue;
        listed.insert(id);
        targets.push_back(id);
      }
    }
  }

  std::uint64_t ended = 0;
  // Going backwards signals descendants before their parents. SIGKILL is tried only when sending
  // SIGTERM fails, so ended counts signals that were accepted, not exits that were confirmed.
  for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
    if (!table.find(*it)) continue;
    if (env.signals.send(*it, SIGTERM) == 0 || env.signals.send(*it, SIGKILL) == 0) ++ended;
  }
  Json answer = Json::object();
  answer["ended"] = ended;
  answer["asked"] = targets.size();
  return answer;
}

Result<Json> sysmon_priority(const SysmonEnv& env, std::uint32_t pid, const std::string& level) {
  if (pid == env.self_pid || pid < 5) return Err{"not allowed"};
  const auto status = env.tools.run_and_wait(
      "renice", {"-n", std::to_string(niceness_of_level(level)), "-p", std::to_string(pid)});
  // WEXITSTATUS has a meaning only once WIFEXITED holds, so the order of these tests matters.
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    return Err{"could not change the priority (more rights needed)"};
  return Json(nullptr);
}

}  // namespace yarvo::sysmon
