#pragma once

// The rules of the window commands that need no window: size limits, labels
// of further windows, the same-host test and the operations of
// yarvo_window_ctl. Plain C++, shared by the commands and their tests.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"
#include "support/url.h"

namespace yarvo::window_commands {

// One dimension of a window size in logical pixels: the value taken when the
// page gives none, and the bounds a given value is held to.
struct DimensionRule {
  double when_absent;
  double lower;
  double upper;
};

inline constexpr DimensionRule kControlWidth{1280, 320, 7680};
inline constexpr DimensionRule kControlHeight{800, 240, 4320};
inline constexpr DimensionRule kOpenWidth{1280, 480, 7680};
inline constexpr DimensionRule kOpenHeight{800, 360, 4320};

// Raised to the lower bound first, then lowered to the upper one. NaN, which
// no JSON number can carry, ends on the lower bound rather than in a cast.
double clamp_dimension(std::optional<double> value, DimensionRule rule);

struct LogicalSize {
  double width = 0;
  double height = 0;
};
LogicalSize control_size(std::optional<double> width, std::optional<double> height);
LogicalSize open_window_size(std::optional<double> width, std::optional<double> height);

inline constexpr std::string_view kDefaultWindowLabel = "yarvo-game";
inline constexpr std::size_t kMaxWindowLabelLength = 48;

// Keeps ASCII letters, digits, "_" and "-" of the page's label, at most 48 of
// them; the default label when nothing is kept or none was given.
std::string sanitize_window_label(const std::optional<std::string>& label);

// The answers of the same-host test, which each command words its own way.
struct SameHostTexts {
  std::string_view no_panel;
  std::string_view bad_address;
  std::string_view foreign_host;
};
inline constexpr SameHostTexts kOpenWindowTexts{"yarvo_open_window: no panel address",
                                                "yarvo_open_window: bad address",
                                                "yarvo_open_window: foreign host refused"};
inline constexpr SameHostTexts kOpenAppWindowTexts{"yarvo_open_app_window: no panel address", "bad address",
                                                   "foreign host refused"};

struct SameHostAddresses {
  Url panel;
  Url target;
};

// Both addresses parsed, when `url` is an absolute https address whose host
// is the Panel address's host, byte for byte after the parser's
// normalisation. Port, path, query and fragment may differ.
Result<SameHostAddresses> check_same_host(std::string_view url, std::string_view panel_address,
                                          const SameHostTexts& texts);

// The operations of yarvo_window_ctl, named exactly as pages send them.
enum class WindowOp {
  Size,
  Close,
  Front,
  OnTop,
  NotOnTop,
  Framed,
  Frameless,
  Maximize,
  Minimize,
  Fullscreen
};
inline constexpr std::string_view kUnknownOp = "yarvo_window_ctl: unknown op";
std::optional<WindowOp> parse_window_op(std::string_view op);

// The one init script of a window opened by yarvo_open_window: the Panel
// address as a page global, then the desktop bridge.
std::string opened_window_script(const Url& panel, std::string_view desktop_bridge);

// What such a window shows for a load that failed or did not commit in
// time: `page`, the shell's offline page for further windows, with its
// "{{title}}" placeholders replaced by the window's title as HTML text. The
// title is the page's to choose and the page is committed at the window's
// own address, so none of it may be read as markup.
std::string opened_window_offline_page(std::string_view page, std::string_view title);

}  // namespace yarvo::window_commands
