#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace yarvo::fakes {

// What a fake tool does when called.
struct FakeToolAnswer {
  std::string stdout_text = {};
  std::string stderr_text = {};
  int exit_code = 0;
  double sleep_seconds = 0;  // before answering (a tool that hangs, for time limits)
  bool passthrough = false;  // run its arguments as a command (pkexec, setsid); exit with theirs
  int kill_signal = 0;       // end by this signal instead of exiting (a tool that crashes)
};

struct FakeToolCall {
  std::vector<std::string> argv;  // argv[0] is the tool's name
  std::string cwd;
};

// A folder of logging stand-ins (made by tests/fakes/make-fake-tools) for
// tools that change the machine or need root. Put path_first() in the
// child's PATH, or give it environment(); FakeToolsOnPath below puts them on
// this process's own PATH.
class FakeTools {
 public:
  // A fresh temp folder when none is given.
  explicit FakeTools(std::filesystem::path folder = {});

  // Writes the tool (once) and sets its answer (every time).
  Result<Unit> add(const std::string& tool, const FakeToolAnswer& answer = {});

  // Calls so far, oldest first (a call is logged before the tool answers).
  std::vector<FakeToolCall> calls(const std::string& tool) const;
  // Just the argument lists (without argv[0]).
  std::vector<std::vector<std::string>> arguments(const std::string& tool) const;
  // Forgets the calls so far.
  void clear_calls(const std::string& tool);

  const std::filesystem::path& folder() const { return folder_; }
  // "<folder>:$PATH".
  std::string path_first() const;
  // Our environment with PATH = path_first() and the given variables set.
  std::vector<std::string> environment(
      const std::vector<std::pair<std::string, std::string>>& set = {}) const;

 private:
  std::filesystem::path folder_;
};

// FakeTools first on this process's own PATH for the life of the object,
// with TMPDIR and HOME moved to fresh folders: for tests of code that runs
// tools itself, so that none reaches the real pkexec, apt-get, systemctl or
// xdg-open, nor the real temporary or home folder.
class FakeToolsOnPath : public FakeTools {
 public:
  FakeToolsOnPath();
  ~FakeToolsOnPath();
  FakeToolsOnPath(const FakeToolsOnPath&) = delete;
  FakeToolsOnPath& operator=(const FakeToolsOnPath&) = delete;

  // Only the fakes on PATH: a tool that was not added cannot be found.
  void only_fakes_on_path();

  const std::filesystem::path& tmp() const { return tmp_; }
  const std::filesystem::path& home() const { return home_; }

 private:
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::filesystem::path tmp_, home_;
  std::vector<Saved> saved_;
};

}  // namespace yarvo::fakes
