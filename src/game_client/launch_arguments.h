#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace yarvo::game {

// The page's launch choices. Every optional value may be absent; a value
// outside its list falls back to the default, never an error.
struct LaunchRequest {
  std::string preset{};
  std::optional<std::string> ticket{};
  std::optional<std::string> mode{};
  std::optional<std::string> diff{};
  std::optional<std::string> display{};
  std::optional<std::string> res{};
  std::optional<std::string> gfx{};
  std::optional<bool> vsync{};
  std::optional<bool> sound{};
  std::optional<std::string> lang{};
  std::optional<std::string> kind{};
  std::optional<std::string> tank{};
};

// The game's command line after its program name: start address, preset,
// settings override, adapter, window mode, size and, with sound off,
// "-nosound". `gpu_adapter` is the raw YARVO_GAME_GPU_ADAPTER value (null
// when unset). The error is the command error text of an unknown preset.
Result<std::vector<std::string>> game_launch_arguments(const LaunchRequest& request, const char* gpu_adapter);

// The "-graphicsadapter=" number: 0 to 15 from the variable, else -1.
int graphics_adapter_index(const char* value);

struct WindowSize {
  std::uint32_t width = 1600;
  std::uint32_t height = 900;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// "<width>x<height>" (or with "×"), inside 640x480 to 7680x4320; 1600x900
// for anything else.
WindowSize window_size(const std::optional<std::string>& res);

// 8 to 2048 bytes of letters, digits and "+-./=_~".
bool is_ticket_shape(std::string_view ticket);

}  // namespace yarvo::game
