// The terminal's figures through a real page, with the baselines measured in
// the same run:
//   a flood of 1 GiB of numbered lines to a page busy 3 s of every 3.4:
//     resident memory growth of the shell and of its web process over their
//     idle figures, and every line received in order;
//   cat of 128 MiB to an idle page against `script -qc cat` of the same file;
//   keystroke echo from a session running cat, against the bridge's own
//     round trip; and the same keystrokes while another session floods the
//     same page, against a goal of its own.
//
//   bench-terminal [flood|throughput|echo]   (all when none is named)

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/harness/page_asset.h"
#include "bench/harness/report.h"
#include "src/router/bind_terminal.h"
#include "src/setup/family_states.h"
#include "support/spawn.h"
#include "tests/test_app/test_app_support.h"
#include "window-shell/core/arguments.h"
#include "window-shell/engine/application.h"

namespace fs = std::filesystem;
using namespace yarvo;
using namespace yarvo::shell;
using bench::Goal;

namespace {

constexpr const char* kTerminalPanel = "https://service.test/app/terminal";
constexpr long kFloodLines = 67'108'864;      // 16 bytes each: 1 GiB
constexpr long kThroughputLines = 8'388'608;  // 128 MiB

constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><script>
const ipc = window.__YV_IPC;
const busy = ms => { const end = performance.now() + ms; while (performance.now() < end) {} };
const idle = ms => new Promise(resolve => setTimeout(resolve, ms));
const median = values => { const s = values.slice().sort((a, b) => a - b); return s[s.length >> 1]; };

// Per session: what its output events bring.
const sessions = new Map();
function session(id) {
  if (!sessions.has(id)) sessions.set(id, { mode: 'count', bytes: 0, carry: '', lines: 0, ok: true, exits: 0, exited: null, waiter: null });
  return sessions.get(id);
}
function checkLines(s, data) {
  const text = s.carry + data;
  let start = 0, end;
  while ((end = text.indexOf('\r\n', start)) >= 0) {
    s.lines++;
    if (s.ok && (end - start !== 15 || +text.substring(start, end) !== s.lines)) s.ok = false;
    start = end + 2;
  }
  s.carry = text.substring(start);
}
function exitOf(id) {
  const s = session(id);
  return s.exits ? Promise.resolve() : new Promise(resolve => { s.exited = resolve; });
}

async function flood(paths) {
  await ipc.invoke('watch_memory', { on: true });
  const started = performance.now();
  const id = (await ipc.invoke('pty_spawn', { shell: paths.flood })).id;
  session(id).mode = 'lines';
  let done = false;
  exitOf(id).then(() => { done = true; });
  while (!done) {
    busy(3000);
    await idle(400);
  }
  const memory = await ipc.invoke('watch_memory', { on: false });
  const s = session(id);
  return { lines: s.lines, ok: s.ok && s.carry === '' && s.exits === 1, seconds: (performance.now() - started) / 1000, memory };
}

async function throughput(paths) {
  const ours = [], script = [];
  let bytes = 0;
  for (let run = 0; run < 5; run++) {
    const started = performance.now();
    const id = (await ipc.invoke('pty_spawn', { shell: paths.cat })).id;
    await exitOf(id);
    ours.push((performance.now() - started) / 1000);
    bytes = session(id).bytes;
    await ipc.invoke('pty_kill', { id });
    script.push(await ipc.invoke('script_cat', {}));
  }
  return { bytes, ours: median(ours), script: median(script) };
}

// The page's clock is coarse (1 ms), so the shell times the calls as they
// arrive: a keystroke from its pty_write to the `seen` the page sends when
// its echo arrives (one hop from the page each, as the page would feel it),
// the bridge's round trip from one `noop` to the next.
async function echo(paths) {
  const id = (await ipc.invoke('pty_spawn', { shell: '/bin/cat' })).id;
  const s = session(id);
  s.mode = 'echo';
  await idle(300);
  const key = async () => {
    const echoed = new Promise(resolve => { s.waiter = resolve; });
    const written = ipc.invoke('pty_write', { id, data: 'k' });
    await echoed;
    ipc.invoke('seen', {});
    await written;
  };
  await ipc.invoke('timing', { on: false });
  for (let i = 0; i < 200; i++) { await key(); await ipc.invoke('noop', {}); }  // warm up
  await ipc.invoke('timing', { on: true, phase: 'quiet' });
  for (let batch = 0; batch < 20; batch++) {  // interleaved, so both meet the same machine
    for (let i = 0; i < 100; i++) await key();
    for (let i = 0; i < 101; i++) await ipc.invoke('noop', {});
    await ipc.invoke('batch_end', {});
  }
  await ipc.invoke('timing', { on: false });

  // The same keys while another session of the page floods it, faster than
  // the page takes it in (its output costs the page 1 ms per 10 kB, as a
  // terminal that draws it would), once the flood's window of events is on
  // its way.
  const flood = (await ipc.invoke('pty_spawn', { shell: paths.endless })).id;
  const f = session(flood);
  f.mode = 'draw';
  while (f.bytes < (16 << 20)) await idle(5);
  const started = performance.now(), before = f.bytes;
  await ipc.invoke('timing', { on: true, phase: 'flood' });
  for (let i = 0; i < 1000; i++) await key();
  await ipc.invoke('timing', { on: false });
  const flooded = { bytes: f.bytes - before, seconds: (performance.now() - started) / 1000 };
  await ipc.invoke('pty_kill', { id: flood });
  await ipc.invoke('pty_kill', { id });
  return { flood: flooded };
}

(async () => {
  await ipc.listen('pty-data', event => {
    const s = session(event.payload.id);
    const data = event.payload.data;
    s.bytes += data.length;
    if (s.mode === 'lines') checkLines(s, data);
    if (s.mode === 'draw') busy(data.length / 10000);
    if (s.mode === 'echo' && s.waiter && data.indexOf('k') >= 0) { const w = s.waiter; s.waiter = null; w(); }
  });
  await ipc.listen('pty-exit', event => {
    const s = session(event.payload.id);
    s.exits++;
    if (s.exited) s.exited();
  });
  const paths = await ipc.invoke('paths', {});
  await idle(2000);
  await ipc.invoke('idle_memory', {});
  const result = {};
  if (paths.phases.includes('flood')) result.flood = await flood(paths);
  if (paths.phases.includes('throughput')) result.throughput = await throughput(paths);
  if (paths.phases.includes('echo')) result.echo = await echo(paths);
  await ipc.invoke('report', { result });
})().catch(error => ipc.invoke('report', { result: { error: String(error && error.stack || error) } }));
</script>)HTML";

struct Settings {
  fs::path work;
  std::vector<std::string> phases;
  long flood_lines = kFloodLines;
};

Settings& settings() {
  static Settings value;
  return value;
}

std::string program(const std::string& name, const std::string& command) {
  const fs::path path = settings().work / name;
  std::ofstream(path) << "#!/bin/sh\nexec " << command << "\n";
  fs::permissions(path, fs::perms(0755));
  return path.native();
}

// ---- resident memory of the shell and its web process

long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The web processes this shell started (the engine's children of that name).
std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == self && line.compare(open + 1, close - open - 1, "WebKitWebProces") == 0)
      found.push_back(std::stoi(name));
  }
  return found;
}

long web_rss_kib() {
  long kib = 0;
  for (pid_t pid : web_processes()) kib += rss_kib(pid);
  return kib;
}

// Arrival times of the echo phase's calls.
struct Arrival {
  std::string phase, name;
  double ms;
};

struct Timing {
  std::mutex mutex;
  bool on = false;
  std::string phase;
  std::vector<Arrival> arrivals;
};

Timing& timing() {
  static Timing value;
  return value;
}

void note_arrival(const std::string& name) {
  std::lock_guard lock(timing().mutex);
  if (!timing().on) return;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  timing().arrivals.push_back({timing().phase, name, ms});
}

struct EchoFigures {
  std::vector<double> keys, trips;
};

EchoFigures echo_figures(const std::string& phase) {
  std::lock_guard lock(timing().mutex);
  EchoFigures figures;
  const auto& a = timing().arrivals;
  for (std::size_t i = 0; i + 1 < a.size(); ++i) {
    if (a[i].phase != phase || a[i + 1].phase != phase) continue;
    if (a[i].name == "pty_write" && a[i + 1].name == "seen") figures.keys.push_back(a[i + 1].ms - a[i].ms);
    if (a[i].name == "noop" && a[i + 1].name == "noop") figures.trips.push_back(a[i + 1].ms - a[i].ms);
  }
  return figures;
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1,
                         static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

struct Memory {
  std::mutex mutex;
  long idle_shell = 0, idle_web = 0, peak_shell = 0, peak_web = 0;
  std::atomic<bool> watching{false};
};

Memory& memory() {
  static Memory value;
  return value;
}

void watch_memory() {
  std::thread([] {
    while (memory().watching) {
      const long shell = rss_kib(::getpid()), web = web_rss_kib();
      {
        std::lock_guard lock(memory().mutex);
        memory().peak_shell = std::max(memory().peak_shell, shell);
        memory().peak_web = std::max(memory().peak_web, web);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }).detach();
}

// ---- the page's calls

double script_cat_seconds() {
  SpawnOptions options;
  options.argv = {"script", "-qc", "cat '" + (settings().work / "lines.txt").native() + "'", "/dev/null"};
  return bench::seconds_of([&] {
    auto child = spawn_child(options);
    if (!child || !wait_child(child->pid)) {
      (void)std::fprintf(stderr, "terminal bench: cannot run script\n");
      std::_Exit(2);
    }
  });
}

bool print_results(const Json& r) {
  if (r.contains("error")) {
    std::printf("terminal bench: the page failed: %s\n", r["error"].dump().c_str());
    return false;
  }
  bool ok = true;
  char name[200];
  if (r.contains("flood")) {
    const Json& f = r["flood"];
    const double total = static_cast<double>(settings().flood_lines);
    (void)std::snprintf(name, sizeof name, "terminal.flood_1GiB_busy_page_lines_in_order (%.0f s)",
                        f["seconds"].get<double>());
    ok &= bench::report(name, f["ok"].get<bool>() ? f["lines"].get<double>() : 0, "lines", Goal::AtLeast,
                        total);
    const Json& m = f["memory"];
    (void)std::snprintf(name, sizeof name, "terminal.flood_1GiB_busy_page_shell_rss_growth (idle %.0f MiB)",
                        m["idle_shell"].get<double>() / 1024);
    ok &= bench::report(name, (m["peak_shell"].get<double>() - m["idle_shell"].get<double>()) / 1024, "MiB",
                        Goal::AtMost, 64);
    (void)std::snprintf(name, sizeof name,
                        "terminal.flood_1GiB_busy_page_web_process_rss_growth (idle %.0f MiB)",
                        m["idle_web"].get<double>() / 1024);
    ok &= bench::report(name, (m["peak_web"].get<double>() - m["idle_web"].get<double>()) / 1024, "MiB",
                        Goal::AtMost, 128);
  }
  if (r.contains("throughput")) {
    const Json& t = r["throughput"];
    const double mb = t["bytes"].get<double>() / 1e6;
    const double ours = t["ours"], script = t["script"];
    (void)std::snprintf(name, sizeof name,
                        "terminal.pty_cat_128MiB_idle_page_throughput_vs_script (%.0f vs %.0f MB/s)",
                        mb / ours, static_cast<double>(kThroughputLines * 17) / 1e6 / script);
    ok &= t["bytes"].get<double>() >= static_cast<double>(kThroughputLines * 17);
    ok &= bench::report(name, script / ours, "x", Goal::AtLeast, 0.8);
  }
  if (r.contains("echo")) {
    const EchoFigures figures = echo_figures("quiet");
    const double trip = bench::median(figures.trips);
    const double quiet_p99 = percentile(figures.keys, 0.99);
    (void)std::snprintf(name, sizeof name,
                        "terminal.keystroke_echo_p50 (%zu keys, p99 %.2f ms, bridge round trip p50 %.3f ms)",
                        figures.keys.size(), quiet_p99, trip);
    ok &= figures.keys.size() == 2000 && figures.trips.size() == 2000;
    ok &= bench::report(name, bench::median(figures.keys), "ms", Goal::AtMost, 2 * trip + 0.5);

    // A session that writes little is not held behind another's backlog.
    const EchoFigures flooded = echo_figures("flood");
    const Json& f = r["echo"]["flood"];
    (void)std::snprintf(
        name, sizeof name,
        "terminal.keystroke_echo_p99_while_another_session_floods_the_page (%zu keys, p50 %.2f ms, "
        "flood %.0f MB/s into the page; no flood: p99 %.2f ms)",
        flooded.keys.size(), bench::median(flooded.keys),
        f["bytes"].get<double>() / 1e6 / f["seconds"].get<double>(), quiet_p99);
    ok &= flooded.keys.size() == 1000;
    ok &= bench::report(name, percentile(flooded.keys, 0.99), "ms", Goal::AtMost, 15);
  }
  return ok;
}

const router::Router& terminal_router() {
  static const router::Router router = router::terminal_panel_router(kTerminalPanel);
  return router;
}

bool route(CommandCall call) {
  const std::string& name = call.name;
  note_arrival(name);
  if (name.rfind("pty_", 0) == 0) return terminal_router()(std::move(call));
  if (name == "noop" || name == "seen" || name == "batch_end") {
    call.reply.resolve(nullptr);
  } else if (name == "timing") {
    const auto given = arg<bool>(call, "on");
    const auto phase = opt_arg<std::string>(call, "phase");
    std::lock_guard lock(timing().mutex);
    timing().on = given && *given;
    if (phase && *phase) timing().phase = **phase;
    call.reply.resolve(nullptr);
  } else if (name == "paths") {
    Json phases = Json::array();
    for (const auto& phase : settings().phases) phases.push_back(phase);
    call.reply.resolve(
        Json{{"flood", program("flood", "seq -f '%015.0f' 1 " + std::to_string(settings().flood_lines))},
             {"cat", program("cat", "cat '" + (settings().work / "lines.txt").native() + "'")},
             {"endless", program("endless", "seq -f '%015.0f' 1 1000000000000")},
             {"phases", phases}});
  } else if (name == "idle_memory") {
    std::lock_guard lock(memory().mutex);
    memory().idle_shell = memory().peak_shell = rss_kib(::getpid());
    memory().idle_web = memory().peak_web = web_rss_kib();
    call.reply.resolve(nullptr);
  } else if (name == "watch_memory") {
    const auto given = arg<bool>(call, "on");
    const bool on = given && *given;
    if (on && !memory().watching.exchange(true)) watch_memory();
    if (!on) memory().watching = false;
    std::lock_guard lock(memory().mutex);
    call.reply.resolve(Json{{"idle_shell", memory().idle_shell},
                            {"idle_web", memory().idle_web},
                            {"peak_shell", memory().peak_shell},
                            {"peak_web", memory().peak_web}});
  } else if (name == "script_cat") {
    std::thread([reply = std::move(call.reply)]() mutable { reply.resolve(script_cat_seconds()); }).detach();
  } else if (name == "report") {
    const Json result = testing::reported_result(call);
    call.reply.resolve(nullptr);
    const bool ok = print_results(result);
    fs::remove_all(settings().work);
    (void)std::fflush(stdout);
    std::_Exit(ok ? 0 : 1);
  } else {
    return false;
  }
  return true;
}

void write_lines(const fs::path& file, long count) {
  std::ofstream out(file, std::ios::binary);
  std::string block;
  char line[32];
  for (long n = 1; n <= count; ++n) {
    (void)std::snprintf(line, sizeof line, "%015ld\n", n);
    block += line;
    if (block.size() >= (1 << 20)) {
      out << block;
      block.clear();
    }
  }
  out << block;
}

}  // namespace

int main(int argc, char** argv) {
  const testing::CommandLine line(argc, argv, {"--flood-lines"},
                                  "[--flood-lines N] [flood|throughput|echo]...");
  // A shorter flood, for trying things out.
  if (const auto lines = line.value("--flood-lines")) settings().flood_lines = std::atol(lines->c_str());
  for (const auto& phase : line.words()) {
    if (phase != "flood" && phase != "throughput" && phase != "echo") line.usage_exit();
    settings().phases.push_back(phase);
  }
  if (settings().phases.empty()) settings().phases = {"flood", "throughput", "echo"};
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/yarvo-bench-terminal-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  settings().work = pattern;
  write_lines(settings().work / "lines.txt", kThroughputLines);

  AccessTable access;
  testing::grant(access,
                 {"pty_spawn", "pty_write", "pty_kill", "noop", "seen", "batch_end", "timing", "paths",
                  "idle_memory", "watch_memory", "script_cat", "report", "plugin:event|listen"},
                 {testing::local_pages({"main"})});
  testing::run_test_app(testing::test_app_config({
      .name = "bench-terminal",
      .access = std::move(access),
      .assets = bench::single_page_assets(kPage),
      .invoke = route,
      .setup =
          [](const AppHandle& app) {
            setup::register_terminal_state(app.states(), kTerminalPanel);
            return testing::open_window(app, testing::main_page("terminal bench"));
          },
  }));
}
