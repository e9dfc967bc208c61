#pragma once

// The window shell: one GTK main loop, windows by label with a web view each,
// the command bridge from page scripts to native commands behind the access
// check, window events, the asset scheme and the task pools.
//
// Threads: Application, Window and everything GTK live on the main thread.
// AppHandle, WindowHandle, Reply, StateRegistry, TaskPools and the EventSink
// may be used from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/event_sink.h"
#include "support/json.h"
#include "support/result.h"
#include "window-shell/core/access/access_table.h"
#include "window-shell/core/asset_table.h"
#include "window-shell/core/call_args.h"
#include "window-shell/core/reply.h"
#include "window-shell/core/state_registry.h"
#include "window-shell/engine/task_pools.h"
#include "window-shell/engine/window_options.h"

namespace yarvo::shell {

class AppCore;
class Window;
class AppHandle;
struct CommandCall;

// The scheme and host of local pages: "yarvo://localhost/<path>".
inline constexpr const char* kAssetScheme = "yarvo";
inline constexpr const char* kAssetOrigin = "yarvo://localhost";
// The page API global that the first init script of every window defines.
inline constexpr const char* kPageApiGlobal = "__YV_IPC";

struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows from the top
};

struct AppConfig {
  std::string identifier;  // "io.yarvo.desktop.simulation"
  std::string name;        // "Yarvo-simulation"
  std::string version;     // "1.0.0"
  AccessTable access;
  std::span<const AssetEntry> assets;
  std::optional<Icon> default_window_icon;
  bool developer_extras = false;  // web inspector and its toggle command
  // Called once on the main thread when the loop runs; an error stops the
  // process with "Failed to setup app: <error>" and status 101.
  std::function<Result<Unit>(AppHandle)> setup;
  // Gets every admitted call that is not a platform command. Returns false
  // for a name it does not know, after dropping the call unanswered; the
  // shell then rejects it with "Command <name> not found".
  std::function<bool(CommandCall)> invoke;
};

// A window reached from any thread. Requests go to the main loop and do
// nothing once the window is gone (a later window with the same label is a
// different window).
class WindowHandle {
 public:
  WindowHandle() = default;
  const std::string& label() const { return label_; }

  bool alive() const;
  // The address last committed in its web view (also same-document moves);
  // nothing when the window is gone or has committed nothing yet.
  std::optional<std::string> current_url() const;

  void evaluate_script(std::string script) const;
  void show() const;
  void focus() const;
  void close() const;
  // False when the window is gone; the load itself happens later.
  bool load(std::string url) const;
  // Window::show_page; false when the window is gone.
  bool show_page(OwnPage page) const;
  // Clears cookies, storage and caches of the window's web view; `done` gets
  // whether it worked (false when the window is gone), on the main thread.
  void clear_website_data(std::function<void(bool)> done = {}) const;

  // Runs `work` with the window on the main loop; fire and forget.
  void post(std::function<void(Window&)> work) const;
  // Runs `work` with the window on the main loop and waits for it (at once
  // when called on the main thread); an error when the window is gone.
  Result<Unit> run(std::function<void(Window&)> work) const;

 private:
  friend class AppCore;
  WindowHandle(std::weak_ptr<AppCore> core, std::uint64_t id, std::string label)
      : core_(std::move(core)), id_(id), label_(std::move(label)) {}
  std::weak_ptr<AppCore> core_;
  std::uint64_t id_ = 0;
  std::string label_;
};

class AppHandle {
 public:
  const std::string& identifier() const;
  const std::string& name() const;
  const std::string& version() const;
  StateRegistry& states() const;
  TaskPools& pools() const;
  // Window events to pages ("yarvo-game-progress", "pty-data", ...).
  EventSink& events() const;

  std::optional<WindowHandle> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;

  // Main thread only. An error when the label is taken or building fails.
  Result<Window*> build_window(WindowOptions options) const;
  // Main thread only; nullptr when there is no such window.
  Window* find_window(std::string_view label) const;

  // Ends the loop and the process with `code`; any thread.
  void exit(int code) const;

 private:
  friend class AppCore;
  friend class Application;
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  std::shared_ptr<AppCore> core_;
};

// One page call as the router gets it.
struct CommandCall {
  std::string name;
  CallArgs args;
  // The calling window's label, which its one web view carries too.
  std::string window_label;
  std::optional<std::string> page_url = {};  // the committed address of the calling page
  bool local_page = false;
  WindowHandle window = {};
  AppHandle app;
  Reply reply;
};

class Application {
 public:
  // Initialises GTK (without the process arguments, and as no unique
  // application, so a second instance starts), draws the invoke key and
  // registers the asset scheme. Errors: no display, no random bytes.
  static Result<Application> build(AppConfig config);

  AppHandle handle() const;
  // Runs the loop; calls the setup hook once it is ready. Ends the process
  // with the exit code when the loop ends (last window closed: 0).
  [[noreturn]] void run();

 private:
  explicit Application(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  std::shared_ptr<AppCore> core_;
};

// Writes "<message>" to standard error and ends the process with status 101.
[[noreturn]] void fatal_exit(const std::string& message);

}  // namespace yarvo::shell
