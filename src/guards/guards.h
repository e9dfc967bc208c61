#pragma once

// The shell trusts exactly one page: its own main window while that window
// shows a page of the panel's host over https. The gate and ready commands
// of that page report its progress; every other caller is refused.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/shell_flags.h"
#include "support/json.h"
#include "support/result.h"

namespace yarvo::guards {

// True only for the window labelled exactly "main" whose committed page is
// https on the Panel address's host (both as the URL parser normalises
// them; port, path and query are not compared). Asked afresh every call.
bool is_own_main_page(std::string_view window_label, const std::optional<std::string>& page_url,
                      std::string_view panel_address);

inline constexpr std::string_view kGateNotOwnPage = "gate: not the application's own page";
inline constexpr std::string_view kReadyNotOwnPage = "ready: not the application's own page";

// The window a gate command shows; its error is the page's answer.
using ShowWindow = std::function<Result<Unit>()>;

// yarvo_gate_open (open = true) and yarvo_gate_show (open = false): the Gate
// flag takes `open`, the Gate started flag becomes true, the calling window
// is shown. A refused caller changes nothing; a failed show keeps the flags.
Result<Json> yarvo_gate(bool open, bool own_page, core::ShellFlags& flags, const ShowWindow& show);

// The page is up: the Page-ready flag becomes true. Shows nothing itself.
Result<Json> yarvo_app_ready(bool own_page, core::ShellFlags& flags);

}  // namespace yarvo::guards
