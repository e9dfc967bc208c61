#include "src/window_commands/window_rules.h"

#include <array>
#include <cmath>
#include <utility>

#include "src/core/script_literal.h"

namespace yarvo::window_commands {

double clamp_dimension(std::optional<double> value, DimensionRule rule) {
  if (!value) return rule.when_absent;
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
    if (name == op) return value;
  }
  return std::nullopt;
}

std::string opened_window_script(const Url& panel, std::string_view desktop_bridge) {
  std::string script = "window.__YV_PANEL_URL=" + core::script_string_literal(panel.href()) + ";\n";
  script.append(desktop_bridge);
  return script;
}

}  // namespace yarvo::window_commands
