/*
 * Turns the page's launch choices into the game's command line. game_launch_arguments looks up the
 * preset, the one choice whose unknown value is an error, and then joins the start address, the
 * quality settings, the adapter and the window size. Other choices are matched against fixed lists
 * or parsed strictly, and fall back to a default. The functions keep no state, so they can be
 * called in any order.
 */
#include "src/game_client/launch_arguments.h"

#include <algorithm>
#include <array>
#include <limits>

#include "src/game_client/status.h"
#include "support/text.h"

namespace yarvo::game {

namespace {

// One preset's row: the level given to all groups of kScalabilityGroups, the resolution quality
// set apart from them, and whether a shading quality entry is added.
struct Quality {
  std::string_view preset;
  int scalability_level;
  int resolution_quality;
  bool shading_override;
};

// "high" and "max" share level 3 and resolution 100; only the shading entry tells them apart. The
// array size must follow the rows, since an unfilled row would have an empty preset name that an
// empty request matches.
constexpr std::array<Quality, 6> kQualityTable{{
    {"min", 0, 50, false},
    {"low", 1, 70, false},
    {"medium", 2, 85, false},
    {"high", 3, 100, false},
    {"max", 3, 100, true},
    {"movie", 4, 100, false},
}};

// Resolution and shading quality are not listed here because settings_override writes them with
// values of their own.
constexpr std::array<std::string_view, 9> kScalabilityGroups{
    "sg.ViewDistanceQuality", "sg.AntiAliasingQuality", "sg.ShadowQuality",  "sg.GlobalIlluminationQuality",
    "sg.ReflectionQuality",   "sg.PostProcessQuality",  "sg.TextureQuality", "sg.EffectsQuality",
    "sg.FoliageQuality"};

// The value when it is one of `allowed` (exact bytes), else the first entry.
std::string pick(const std::optional<std::string>& value, std::initializer_list<std::string_view> allowed) {
  // The order of a list matters, as its first entry is the default: with "normal", "easy", "hard",
  // both an absent value and "Hard" give "normal".
  if (value && std::find(allowed.begin(), allowed.end(), *value) != allowed.end()) return *value;
  return std::string(*allowed.begin());
}

// Decimal digits up to `limit`; nothing for an empty text, another
// character or an overflow.
std::optional<std::uint64_t> parse_digits(std::string_view digits, std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the value at or below the limit, so the next multiplication
    // by ten cannot overflow 64 bits with the 32-bit limits used here.
    if (value > limit) return std::nullopt;
  }
  return value;
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  const auto magnitude = parse_digits(text, limit);
  if (!magnitude) return std::nullopt;
  // Negated in 64 bits, because a magnitude of 2147483648 does not fit in 32 signed bits.
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*magnitude)
                                            : static_cast<std::int64_t>(*magnitude));
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // Only a plus sign is taken off; a minus sign reaches parse_digits and is refused there as a
  // non-digit.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto value = parse_digits(text, std::numeric_limits<std::uint32_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// Request text gets in only when it equals a list entry, so a value holding "?" or a space cannot
// add options to the address.
std::string start_address(const LaunchRequest& request) {
  return "/Game/Stream/Maps/L_StreamRange?game=/Script/YarvoBattle.YarvoStreamGameMode"
         "?mode=" +
         pick(request.mode, {"hangar", "quick", "range", "earth"}) +
         "?diff=" + pick(request.diff, {"normal", "easy", "hard"}) +
         "?type=" + pick(request.kind, {"realistic", "arcade", "sim"}) +
         "?tank=" + pick(request.tank, {"karrar", "zulfiqar3", "m1a1", "leopard2a7"}) +
         "?gfx=" + pick(request.gfx, {"high", "min", "low", "medium", "max", "movie"}) +
         "?vsync=" + (request.vsync.value_or(false) ? "1" : "0") +
         "?lang=" + pick(request.lang, {"fa", "en", "ar", "tr", "de"});
}

// Builds one argument with comma-separated entries. For "low" that is nine groups at level 1 and
// then resolution quality 70, with no shading entry.
std::string settings_override(const Quality& quality) {
  std::string items;
  for (std::string_view group : kScalabilityGroups) {
    items +=
        "[ScalabilityGroups]:" + std::string(group) + "=" + std::to_string(quality.scalability_level) + ",";
  }
  items += "[ScalabilityGroups]:sg.ResolutionQuality=" + std::to_string(quality.resolution_quality);
  if (quality.shading_override) items += ",[ScalabilityGroups]:sg.ShadingQuality=3";
  return "-ini:GameUserSettings:" + items;
}

}  // namespace

// "7" and " 7 " give 7; "16", "-2", "abc" and an unset variable give -1.
int graphics_adapter_index(const char* value) {
  if (!value || !is_valid_utf8(value)) return -1;
  const auto number = parse_i32(trim_unicode(value));
  return number && *number >= 0 && *number <= 15 ? *number : -1;
}

WindowSize window_size(const std::optional<std::string>& res) {
  if (!res) return {};
  std::string text;
  // The sign takes more than one byte in UTF-8, so the loop compares and skips it as a whole and
  // copies other bytes unchanged.
  constexpr std::string_view kTimes = "\u00d7";
  for (std::size_t at = 0; at < res->size();) {
    if (std::string_view(*res).substr(at, kTimes.size()) == kTimes) {
      text += 'x';
      at += kTimes.size();
    } else {
      text += (*res)[at++];
    }
  }
  // Splits at the first "x"; a second one stays in the height and fails to parse, so "1920x1080x2"
  // gives the default size.
  const auto split = text.find('x');
  if (split == std::string::npos) return {};
  const std::string_view whole(text);
  const auto width = parse_u32(trim_unicode(whole.substr(0, split)));
  const auto height = parse_u32(trim_unicode(whole.substr(split + 1)));
  // The two sides stand or fall together: "1920x400" gives 1600x900, not 1920x900.
  if (!width || !height || *width < 640 || *width > 7680 || *height < 480 || *height > 4320) return {};
  return WindowSize{*width, *height};
}

bool is_ticket_shape(std::string_view ticket) {
  if (ticket.size() < 8 || ticket.size() > 2048) return false;
  return std::all_of(ticket.begin(), ticket.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("+-./=_~").find(c) != std::string_view::npos;
  });
}

Result<std::vector<std::string>> game_launch_arguments(const LaunchRequest& request,
                                                       const char* gpu_adapter) {
  const auto quality = std::find_if(kQualityTable.begin(), kQualityTable.end(),
                                    [&](const Quality& row) { return row.preset == request.preset; });
  if (quality == kQualityTable.end()) {
    return Err{game_error_json("preset-unknown", "unknown preset: " + request.preset)};
  }
  const WindowSize size = window_size(request.res);
  // The game receives these in this order, start address first. Any display choice but "full", an
  // absent one included, means windowed.
  std::vector<std::string> arguments{
      start_address(request),
      "-YarvoPreset=" + request.preset,
      settings_override(*quality),
      "-graphicsadapter=" + std::to_string(graphics_adapter_index(gpu_adapter)),
      request.display == "full" ? "-fullscreen" : "-windowed",
      "-ResX=" + std::to_string(size.width),
      "-ResY=" + std::to_string(size.height),
  };
  // True only for a value that is present and false; an absent choice keeps the sound on.
  if (request.sound == false) arguments.emplace_back("-nosound");
  return arguments;
}

}  // namespace yarvo::game
