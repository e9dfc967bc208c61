// The process list with 2,000 extra sleeping processes against `ps -eLo`
// reading the same table, and the median time of one snapshot.
#include <signal.h>

#include <cstdio>
#include <vector>

#include "bench/harness/report.h"
#include "src/system_monitor/system_monitor.h"
#include "support/spawn.h"

using namespace yarvo;

int main() {
  constexpr int kSleepers = 2000;
  std::vector<pid_t> sleepers;
  sleepers.reserve(kSleepers);
  for (int i = 0; i < kSleepers; ++i) {
    SpawnOptions options;
    options.argv = {"sleep", "600"};
    auto child = spawn_child(options);
    if (!child) {
      std::fprintf(stderr, "sysmon bench: could not start sleeper %d: %s\n", i, child.error().c_str());
      break;
    }
    sleepers.push_back(child->pid);
  }

  auto env = sysmon::system_sysmon_env();
  Guarded<sysmon::SysmonState> state(env.files, env.clock);
  std::size_t sink = 0;

  SpawnOptions ps;
  ps.argv = {"ps", "-eLo", "pid,ppid,lwp,comm,rss,vsz,stat,lstart,etimes,user,pcpu,args"};
  const double ps_seconds = bench::median_seconds(7, [&] {
    auto out = run_capture(ps);
    if (out) sink += out->stdout_bytes.size();
  });
  const double list_seconds = bench::median_seconds(7, [&] {
    auto answer = sysmon::sysmon_processes(env, state);
    if (answer) sink += to_compact_json(*answer).size();
  });
  const double snapshot_seconds = bench::median_seconds(101, [&] {
    auto answer = sysmon::sysmon_snapshot(env, state);
    if (answer) sink += to_compact_json(*answer).size();
  });

  for (const pid_t pid : sleepers) ::kill(pid, SIGKILL);
  for (const pid_t pid : sleepers) (void)wait_child(pid);

  bool ok = static_cast<int>(sleepers.size()) == kSleepers;
  ok &= bench::report("sysmon.processes_vs_ps", list_seconds / ps_seconds, "x", bench::Goal::AtMost, 1.5);
  ok &= bench::report("sysmon.snapshot_median", snapshot_seconds * 1000, "ms", bench::Goal::AtMost, 5);
  return sink == 0 ? 2 : (ok ? 0 : 1);
}
