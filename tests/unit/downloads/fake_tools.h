#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace yarvo::testing {

// A folder of stand-in tools put first on PATH for the life of the object,
// with TMPDIR and HOME moved to fresh folders, so that no test reaches the
// real pkexec, apt-get, systemctl or xdg-open, nor the real temp folder.
class FakeTools {
 public:
  FakeTools();
  ~FakeTools();
  FakeTools(const FakeTools&) = delete;
  FakeTools& operator=(const FakeTools&) = delete;

  // A tool that logs each call as one line (its name and arguments, tab
  // separated), runs `body` (sh) and exits with `exit_status`.
  void add(const std::string& name, int exit_status = 0, const std::string& body = "");
  // Only the fakes on PATH: a tool that was not added cannot be found.
  void only_fakes_on_path();

  // The logged calls of one tool: each call's arguments.
  std::vector<std::vector<std::string>> calls(const std::string& name) const;

  const std::filesystem::path& bin() const { return bin_; }
  const std::filesystem::path& tmp() const { return tmp_; }
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path log() const { return bin_ / "calls.log"; }

 private:
  std::filesystem::path bin_, tmp_, home_;
  std::string old_path_, old_tmpdir_, old_home_;
  bool had_tmpdir_ = false, had_home_ = false;
};

// Writes an executable script (shebang sh).
void write_script(const std::filesystem::path& path, const std::string& body);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Polls until the file holds one or more whole lines (children started without a
// handle); false after the limit.
bool wait_for_file(const std::filesystem::path& path, std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace yarvo::testing
