// Start-up of the shell against the least a program can do to show the same
// page (startup-bare-window), both from a fresh profile against the service
// stand-in: process start to the first window visible (the shell's splash),
// to the page shown (the shell's main window after the gate), and the
// resident memory of each process and its web processes when idle.
//
// Runs inside tests/fakes/in-netns under an X server (see ./run).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/harness/report.h"
#include "src/config/build_settings.h"
#include "support/json.h"
#include "support/spawn.h"
#include "tests/fakes/fake_service.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as the bare window prints

constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>panel</title>
<style>body{margin:0;background:#f4efe1;font:28px sans-serif}h1{margin:0;padding:40px;background:#1f6f4a;color:#fff}</style>
</head><body><h1>Simulation panel</h1><p>ready</p></body></html>)";

yarvo::Json routes() {
  return yarvo::Json::array({
      {{"method", "GET"},
       {"path", "/app/simulation*"},
       {"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
       {"body", kPage}},
      {{"method", "GET"},
       {"path", "/api/entitlements/me"},
       {"headers", {{"Content-Type", "application/json"}}},
       {"body", R"({"user":{"id":"u-1"}})"}},
  });
}

// A fresh HOME and XDG folders, so that neither program starts from caches.
std::vector<std::pair<std::string, std::string>> fresh_profile() {
  std::string pattern = (std::filesystem::temp_directory_path() / "yarvo-startup.XXXXXX").string();
  const std::filesystem::path root = ::mkdtemp(pattern.data());
  const auto home = root / "home";
  const auto runtime = root / "runtime";
  std::filesystem::create_directories(home / ".config");
  std::filesystem::create_directories(home / ".local/share");
  std::filesystem::create_directories(home / ".cache");
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  return {{"HOME", home.string()},
          {"XDG_CONFIG_HOME", (home / ".config").string()},
          {"XDG_DATA_HOME", (home / ".local/share").string()},
          {"XDG_CACHE_HOME", (home / ".cache").string()},
          {"XDG_RUNTIME_DIR", runtime.string()}};
}

struct Shown {
  int width = 0, height = 0;
};

// The viewable top-level windows of a process, by the pid GTK puts on them.
class WindowWatch {
 public:
  WindowWatch() : display_(XOpenDisplay(nullptr)) {
    if (display_) pid_atom_ = XInternAtom(display_, "_NET_WM_PID", False);
  }
  ~WindowWatch() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  std::vector<Shown> viewable(pid_t pid) {
    std::vector<Shown> found;
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count))
      return found;
    for (unsigned i = 0; i < count; ++i) {
      if (window_pid(children[i]) != pid) continue;
      XWindowAttributes attributes{};
      if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
        found.push_back({attributes.width, attributes.height});
    }
    if (children) XFree(children);
    return found;
  }

 private:
  long window_pid(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display_, window, pid_atom_, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data && items == 1 && format == 32)
      pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
  }

  Display* display_;
  Atom pid_atom_ = 0;
};

// Resident memory of the process and every descendant (its web processes).
double tree_rss_mib(pid_t top) {
  std::map<pid_t, pid_t> parent_of;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    parent_of[std::stoi(name)] = parent;
  }
  double kib = 0;
  for (const auto& [pid, parent] : parent_of) {
    bool inside = false;
    for (pid_t at = pid; at > 1; at = parent_of.count(at) ? parent_of[at] : 0) {
      if (at == top) {
        inside = true;
        break;
      }
    }
    if (!inside) continue;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) kib += std::atof(line.c_str() + 6);
    }
  }
  return kib / 1024;
}

struct Figures {
  double first_window_ms = -1;  // the shell's splash; the bare window itself
  double page_shown_ms = -1;    // the shell's main window; the bare window's page loaded
  double idle_rss_mib = -1;
};

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::optional<Figures> measure(const yarvo::fakes::FakeService& service, WindowWatch& watch,
                               std::vector<std::string> argv, bool shell) {
  auto set = fresh_profile();
  set.emplace_back("YARVO_SHARED_SIGNIN", "0");
  yarvo::SpawnOptions options;
  options.argv = std::move(argv);
  options.env = service.environment(set);
  options.stdout_stream = yarvo::ChildStream::Pipe;
  options.new_process_group = true;
  const auto start = Clock::now();
  auto child = yarvo::spawn_child(options);
  if (!child) {
    std::fprintf(stderr, "startup: %s\n", child.error().c_str());
    return std::nullopt;
  }
  Figures figures;
  std::string out;
  const auto limit = start + 60s;
  while (Clock::now() < limit && figures.page_shown_ms < 0) {
    for (const Shown& window : watch.viewable(child->pid)) {
      const bool splash = window.width == 640 && window.height == 400;
      if (figures.first_window_ms < 0 && (!shell || splash)) figures.first_window_ms = since(start);
      if (shell && !splash && window.width >= 900) figures.page_shown_ms = since(start);
    }
    pollfd readable{child->stdout_fd, POLLIN, 0};
    if (!shell && ::poll(&readable, 1, 0) > 0) {
      char buffer[256];
      const ssize_t got = ::read(child->stdout_fd, buffer, sizeof buffer);
      if (got > 0) out.append(buffer, static_cast<std::size_t>(got));
      const auto at = out.find("loaded ");
      if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
        const auto loaded = Clock::time_point(std::chrono::nanoseconds(std::stoll(out.substr(at + 7))));
        figures.page_shown_ms = std::chrono::duration<double, std::milli>(loaded - start).count();
      }
    }
    std::this_thread::sleep_for(2ms);
  }
  if (figures.page_shown_ms >= 0) {
    // Idle: the page is up and nothing else is asked of either program.
    std::this_thread::sleep_for(4s);
    figures.idle_rss_mib = tree_rss_mib(child->pid);
  }
  ::kill(-child->pid, SIGKILL);
  (void)yarvo::wait_child(child->pid);
  ::close(child->stdout_fd);
  if (figures.first_window_ms < 0 || figures.page_shown_ms < 0) {
    std::fprintf(stderr, "startup: %s showed no %s within 60 s\n", options.argv[0].c_str(),
                 figures.first_window_ms < 0 ? "window" : "page");
    return std::nullopt;
  }
  return figures;
}

std::string label(const char* what, double ours, double bare, const char* unit) {
  char text[256];
  std::snprintf(text, sizeof text, "startup: %s (%.0f %s vs bare web view %.0f %s)", what, ours, unit, bare,
                unit);
  return text;
}

}  // namespace

int main() {
  using yarvo::bench::Goal;
  WindowWatch watch;
  if (!watch.ok()) {
    std::fprintf(stderr, "startup: no X display\n");
    return 1;
  }
  auto service = yarvo::fakes::FakeService::start(routes());
  if (!service.ok()) {
    std::fprintf(stderr, "startup: %s\n", service.error().c_str());
    return 1;
  }
  const std::string panel(yarvo::config::kPanelAddress);
  // One start of each first, not counted, so that the one measured run of
  // either finds the libraries and the stand-in equally warm.
  (void)measure(**service, watch, {YARVO_SHELL_BINARY, panel}, true);
  (void)measure(**service, watch, {YARVO_BARE_WINDOW, panel}, false);
  const auto shell = measure(**service, watch, {YARVO_SHELL_BINARY, panel}, true);
  const auto bare = measure(**service, watch, {YARVO_BARE_WINDOW, panel}, false);
  if (!shell || !bare) return 1;

  bool ok = true;
  ok &= yarvo::bench::report(
      label("process start to splash visible", shell->first_window_ms, bare->first_window_ms, "ms"),
      shell->first_window_ms / bare->first_window_ms, "x", Goal::AtMost, 1.5);
  ok &= yarvo::bench::report(
      label("process start to main window shown", shell->page_shown_ms, bare->page_shown_ms, "ms"),
      shell->page_shown_ms / bare->page_shown_ms, "x", Goal::AtMost, 1.5);
  ok &= yarvo::bench::report(
      label("idle resident memory with web processes", shell->idle_rss_mib, bare->idle_rss_mib, "MiB"),
      shell->idle_rss_mib / bare->idle_rss_mib, "x", Goal::AtMost, 1.5);
  return ok ? 0 : 1;
}
