/*
 * Turns what a page sends into values the window commands can act on: bounded sizes, a restricted
 * label, a pair of parsed addresses, an operation, and the script and offline page of a new
 * window. The functions share no state and touch no window; input they cannot use ends in a
 * default, an error text or an empty optional.
 */
#include "src/window_commands/window_rules.h"

#include <array>
#include <cmath>
#include <utility>

#include "src/core/script_literal.h"

namespace yarvo::window_commands {

double clamp_dimension(std::optional<double> value, DimensionRule rule) {
  if (!value) return rule.when_absent;
  // NaN compares false with both bounds, so without this line it would come out unclamped.
  if (std::isnan(*value)) return rule.lower;
  double clamped = *value < rule.lower ? rule.lower : *value;
  if (clamped > rule.upper) clamped = rule.upper;
  return clamped;
}

LogicalSize control_size(std::optional<double> width, std::optional<double> height) {
  return {clamp_dimension(width, kControlWidth), clamp_dimension(height, kControlHeight)};
}

LogicalSize open_window_size(std::optional<double> width, std::optional<double> height) {
  return {clamp_dimension(width, kOpenWidth), clamp_dimension(height, kOpenHeight)};
}

namespace {
bool label_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
}  // namespace

std::string sanitize_window_label(const std::optional<std::string>& label) {
  std::string kept;
  if (label) {
    // Bytes of a multi-byte UTF-8 character are never ASCII, so walking bytes
    // drops whole characters.
    for (char c : *label) {
      // The limit counts kept characters, not those read. Different labels can end up equal: "a b"
      // and "ab" both give "ab", and yarvo_open_window then brings the existing window to the
      // front.
      if (kept.size() == kMaxWindowLabelLength) break;
      if (label_character(c)) kept.push_back(c);
    }
  }
  return kept.empty() ? std::string(kDefaultWindowLabel) : kept;
}

Result<SameHostAddresses> check_same_host(std::string_view url, std::string_view panel_address,
                                          const SameHostTexts& texts) {
  auto panel = parse_url(panel_address);
  if (!panel) return Err{std::string(texts.no_panel)};
  auto target = parse_url(url);
  if (!target) return Err{std::string(texts.bad_address)};
  // A missing target host is ruled out on its own, since two absent hosts would compare equal.
  if (target->scheme != "https" || !target->host || target->host != panel->host) {
    return Err{std::string(texts.foreign_host)};
  }
  return SameHostAddresses{std::move(*panel), std::move(*target)};
}

std::optional<WindowOp> parse_window_op(std::string_view op) {
  static constexpr std::array<std::pair<std::string_view, WindowOp>, 10> kOps{{
      {"size", WindowOp::Size},
      {"close", WindowOp::Close},
      {"front", WindowOp::Front},
      {"ontop", WindowOp::OnTop},
      {"notontop", WindowOp::NotOnTop},
      {"framed", WindowOp::Framed},
      {"frameless", WindowOp::Frameless},
      {"maximize", WindowOp::Maximize},
      {"minimize", WindowOp::Minimize},
      {"fullscreen", WindowOp::Fullscreen},
  }};
  for (const auto& [name, value] : kOps) {
    // The match is exact and case-sensitive, so "Size" finds nothing.
    if (name == op) return value;
  }
  return std::nullopt;
}

std::string opened_window_script(const Url& panel, std::string_view desktop_bridge) {
  // The assignment comes before the bridge, so the global is already set when the bridge's code
  // runs.
  std::string script = "window.__YV_PANEL_URL=" + core::script_string_literal(panel.href()) + ";\n";
  script.append(desktop_bridge);
  return script;
}

namespace {
std::string html_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Each input character is looked at once, so the ampersand of an entity just added is not
  // escaped again.
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}
}  // namespace

std::string opened_window_offline_page(std::string_view page, std::string_view title) {
  static constexpr std::string_view kTitlePlaceholder = "{{title}}";
  const std::string title_text = html_text(title);
  std::string filled;
  filled.reserve(page.size() + 2 * title_text.size());
  // The search runs over the page and resumes behind each placeholder, never over the filled text,
  // so a title that itself contains "{{title}}" is not expanded again.
  for (std::size_t at = 0;;) {
    const std::size_t found = page.find(kTitlePlaceholder, at);
    filled.append(page.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
    if (found == std::string_view::npos) return filled;
    filled += title_text;
    at = found + kTitlePlaceholder.size();
  }
}

}  // namespace yarvo::window_commands
