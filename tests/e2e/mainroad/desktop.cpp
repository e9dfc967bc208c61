#include "tests/e2e/mainroad/desktop.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/spawn.h"
#include "tests/support/environment.h"
#include "tests/support/waiting.h"

namespace yarvo::desktop {

using namespace std::chrono_literals;

namespace {

using testing::eventually;

// Runs a tool with our environment (or the given one); its stdout, or
// nothing when it cannot start, fails or hangs.
std::optional<std::string> tool_output(std::vector<std::string> argv,
                                       std::optional<std::vector<std::string>> env = std::nullopt) {
  SpawnOptions options;
  options.argv = std::move(argv);
  options.env = std::move(env);
  auto run = run_capture(std::move(options), 20s);
  if (!run || run->timed_out || !WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0)
    return std::nullopt;
  return run->stdout_bytes;
}

}  // namespace

// Xvfb servers started at the same moment in other network namespaces can
// race for a display number: the loser exits with "server already running"
// before it writes one. A fresh start picks another number.
Result<std::unique_ptr<PrivateDisplay>> PrivateDisplay::start() {
  constexpr int kAttempts = 5;
  Result<std::unique_ptr<PrivateDisplay>> display = Err{"Xvfb was not started"};
  for (int attempt = 0; attempt < kAttempts && !display; ++attempt) display = start_once();
  return display;
}

Result<std::unique_ptr<PrivateDisplay>> PrivateDisplay::start_once() {
  SpawnOptions options;
  // -displayfd: the server picks a free number and writes it when it is ready.
  options.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"};
  options.stdout_stream = ChildStream::Pipe;
  options.new_process_group = true;
  auto child = spawn_child(options);
  if (!child) return Err{"Xvfb: " + child.error()};
  std::unique_ptr<PrivateDisplay> display(new PrivateDisplay);
  display->pid_ = child->pid;
  std::string number;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd ready{child->stdout_fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[64];
    const ssize_t got = ::read(child->stdout_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    number.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(child->stdout_fd);
  const auto line_end = number.find('\n');
  if (line_end == std::string::npos || line_end == 0) return Err{"Xvfb did not say its display number"};
  display->name_ = ":" + number.substr(0, line_end);
  return display;
}

PrivateDisplay::~PrivateDisplay() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  (void)wait_child(pid_);
}

std::vector<Window> visible_windows(pid_t pid) {
  std::vector<Window> windows;
  auto ids = tool_output({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
  if (!ids) return windows;
  std::istringstream lines(*ids);
  for (std::string id; std::getline(lines, id);) {
    if (id.empty()) continue;
    auto geometry = tool_output({"xdotool", "getwindowgeometry", "--shell", id});
    if (!geometry) continue;
    Window window{id};
    std::istringstream values(*geometry);
    for (std::string line; std::getline(values, line);) {
      if (line.rfind("WIDTH=", 0) == 0) window.width = std::atoi(line.c_str() + 6);
      if (line.rfind("HEIGHT=", 0) == 0) window.height = std::atoi(line.c_str() + 7);
    }
    windows.push_back(window);
  }
  return windows;
}

std::optional<Window> wait_for_window(pid_t pid, const std::function<bool(const Window&)>& fits,
                                      std::chrono::milliseconds limit) {
  std::optional<Window> found;
  eventually(
      [&] {
        for (const Window& window : visible_windows(pid)) {
          if (fits(window)) {
            found = window;
            return true;
          }
        }
        return false;
      },
      limit, 50ms);
  return found;
}

void focus(const Window& window) {
  (void)tool_output({"xdotool", "windowfocus", window.id});
  // No window manager runs here, so the focus is ours to set and to check.
  eventually(
      [&] {
        auto focused = tool_output({"xdotool", "getwindowfocus"});
        return focused && focused->find(window.id) == 0;
      },
      3s, 50ms);
}

void type_text(const std::string& text) { (void)tool_output({"xdotool", "type", "--delay", "20", text}); }

void press_key(const std::string& key_name) { (void)tool_output({"xdotool", "key", key_name}); }

void click(const Window& window, int x, int y) {
  (void)tool_output(
      {"xdotool", "mousemove", "--window", window.id, std::to_string(x), std::to_string(y), "click", "1"});
}

Screenshot screenshot(const Window& window, const std::string& name, std::chrono::milliseconds limit) {
  const std::filesystem::path folder = YARVO_ARTIFACTS_DIR;
  std::filesystem::create_directories(folder);
  const auto path = folder / (name + ".png");
  const bool painted = eventually(
      [&] {
        // The grab shows what is on screen there: without a window manager
        // nothing keeps the always-on-top splash, or the window looked at,
        // above the others, so it is raised first.
        (void)tool_output({"xdotool", "windowraise", window.id});
        if (!tool_output({"import", "-window", window.id, "png:" + path.string()})) return false;
        auto spread = tool_output({"identify", "-format", "%[fx:standard_deviation]", path.string()});
        return spread && std::atof(spread->c_str()) > 0.01;
      },
      limit, 50ms);
  return {path, painted};
}

std::vector<pid_t> children_running(pid_t parent, const std::string& executable) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", error)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) {
      std::error_code link_error;
      const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", link_error);
      if (!link_error && std::filesystem::equivalent(exe, executable, link_error)) found.push_back(child);
    }
  }
  return found;
}

}  // namespace yarvo::desktop
