#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yarvo::shell {

// What a window shows: a local page of the asset table (by its path, e.g.
// "splash.html") or a remote address loaded live.
struct WindowContent {
  enum class Kind { Local, Remote };
  Kind kind = Kind::Local;
  std::string target;

  static WindowContent local(std::string path) { return {Kind::Local, std::move(path)}; }
  static WindowContent remote(std::string url) { return {Kind::Remote, std::move(url)}; }
};

// A page of the window's owner, shown without asking the network: its
// markup, committed at `address` as though it had been loaded from there
// (its scripts, the init scripts and the access check all see that address).
struct OwnPage {
  std::string html;
  std::string address;
};

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct Size {
  int width = 0;
  int height = 0;
};

// The attributes of a new window; sizes are logical pixels. Every default is
// an ordinary visible, focused, framed, resizable window.
struct WindowOptions {
  std::string label;
  WindowContent content;
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_inner_size;
  bool resizable = true;
  bool decorations = true;
  bool keep_above = false;
  bool skip_taskbar = false;
  bool centered = false;
  bool maximized = false;
  bool visible = true;
  bool focused = true;
  std::optional<Rgba> background;  // of the window and its web view
  // Run at document start in the top frame of every page the window loads,
  // in this order, after the page API.
  std::vector<std::string> init_scripts;
  // Shown whenever a load of the top frame fails, in place of the engine's
  // own error page. A load that was cancelled (replaced by another, stopped,
  // turned into a download) is no failure.
  std::optional<OwnPage> failed_load_page;
  // A load of the top frame that has not committed within this time is
  // given up, as a failed load: `failed_load_page` takes its place (without
  // one, the load is only stopped). The time runs again from the start of
  // each new load; same-document moves are no load.
  std::optional<std::chrono::milliseconds> commit_time_limit;
};

// What native listeners of a window hear (never events emitted by pages).
struct WindowEvent {
  enum class Kind { Focused, CloseRequested, Destroyed };
  Kind kind;
  bool focused = false;  // for Focused
};

}  // namespace yarvo::shell
