/*
 * Builds the error values that game-client operations return, choosing the code from an errno
 * number where there is one.
 */
#include "game-client/src/error.h"

#include <cerrno>

#include "support/os_error.h"

namespace yarvo::game {

GameError game_error(std::string code, std::string message) {
  return GameError{std::move(code), std::move(message)};
}

GameError io_error(std::string_view step, int error_number) {
  const bool full = error_number == ENOSPC || error_number == EDQUOT;
  return GameError{full ? "disk-full" : "io", std::string(step) + ": " + os_error_text(error_number)};
}

// Call it right after the failing call, since later library calls may overwrite errno.
GameError io_error_now(std::string_view step) { return io_error(step, errno); }

}  // namespace yarvo::game
