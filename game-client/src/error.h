#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace yarvo::game {

// The error of every game-client operation: a fixed code the page acts on
// ("manifest-invalid", "network", "io", ...) and a message for people.
struct GameError {
  std::string code;
  std::string message;
  friend bool operator==(const GameError&, const GameError&) = default;
};

template <class T>
using GameResult = Result<T, GameError>;

GameError game_error(std::string code, std::string message);

// "<step>: <system text>", code "disk-full" for ENOSPC (and a full quota),
// "io" otherwise.
GameError io_error(std::string_view step, int error_number);

// io_error with errno as it is now.
GameError io_error_now(std::string_view step);

}  // namespace yarvo::game
