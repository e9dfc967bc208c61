#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "src/terminal/pty_event_relay.h"
#include "support/guarded.h"
#include "support/json.h"
#include "support/result.h"

// Shells on pseudo-terminals for the Terminal panel (the router runs these
// commands only there, by their panel in the command table); the session
// commands take the shared terminal state.
namespace yarvo::terminal {

// One shell on its pseudo-terminal. Closing the master side (when the
// session is dropped) is what lets the shell's terminal hang up.
class PtySession {
 public:
  PtySession(int master_fd, pid_t child) : master_fd_(master_fd), child_(child) {}
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  int master_fd() const { return master_fd_; }
  pid_t child() const { return child_; }

 private:
  int master_fd_;
  pid_t child_;
};

struct TerminalState {
  std::unordered_map<uint32_t, std::unique_ptr<PtySession>> sessions;
  uint32_t last_id = 0;  // the last id given out
  // How long pty_write waits for a shell that does not take its input.
  std::chrono::milliseconds write_time_limit{2000};
};

using SharedTerminalState = Guarded<TerminalState>;

struct PtySpawnRequest {
  std::optional<std::string> shell = std::nullopt;
  std::optional<std::string> cwd = std::nullopt;
  std::optional<uint16_t> cols = std::nullopt;
  std::optional<uint16_t> rows = std::nullopt;
};

// {shells: [{id, name, path}]}
Result<Json> pty_shells();

// {id, shell}. The session's output goes to `events` as "pty-data" and,
// once, "pty-exit".
Result<Json> pty_spawn(SharedTerminalState& state, const std::shared_ptr<PtyEventRelay>& events,
                       const PtySpawnRequest& request);

Result<Json> pty_write(SharedTerminalState& state, uint32_t id, const std::string& data);
Result<Json> pty_resize(SharedTerminalState& state, uint32_t id, uint16_t cols, uint16_t rows);
Result<Json> pty_kill(SharedTerminalState& state, uint32_t id);

// pty_shells from its inputs: SHELL (nullopt when unset or not text) and the
// text of /etc/shells (empty when unreadable).
Json shell_entries_from(const std::optional<std::string>& shell_variable, std::string_view etc_shells);

}  // namespace yarvo::terminal
