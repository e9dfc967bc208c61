/*
 * Stands shell scripts in for real tools and reads back how they were called. The constructor
 * saves PATH, TMPDIR and HOME before pointing them at fresh folders, and the destructor puts the
 * saved values back. Scripts made by add() append to one shared log in the bin folder, which
 * calls() later splits by tool name. The environment belongs to the whole process, so two objects
 * must end in the reverse order of their creation.
 */
#include "tests/unit/downloads/fake_tools.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/environment.h"

namespace yarvo::testing {

namespace fs = std::filesystem;

namespace {

// Inside single quotes sh expands nothing, so just the quote itself needs care: it's becomes
// 'it'\''s'.
std::string single_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// An unset variable and an empty one both return "", so `present` is what tells them apart.
std::string env_or(const char* name, bool& present) {
  const char* value = std::getenv(name);
  present = value != nullptr;
  return value ? value : "";
}

}  // namespace

FakeTools::FakeTools()
    : bin_(make_temp_dir("fake-bin")), tmp_(make_temp_dir("fake-tmp")), home_(make_temp_dir("fake-home")) {
  bool had_path = false;
  old_path_ = env_or("PATH", had_path);
  old_tmpdir_ = env_or("TMPDIR", had_tmpdir_);
  old_home_ = env_or("HOME", had_home_);
  ::setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
  ::setenv("TMPDIR", tmp_.c_str(), 1);
  ::setenv("HOME", home_.c_str(), 1);
}

FakeTools::~FakeTools() {
  ::setenv("PATH", old_path_.c_str(), 1);
  // Unset rather than set to "", because programs may treat an empty TMPDIR differently from a
  // missing one.
  if (had_tmpdir_) {
    ::setenv("TMPDIR", old_tmpdir_.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  if (had_home_) {
    ::setenv("HOME", old_home_.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

// The log line is written before `body` runs, so a body that exits early is still logged. A tool t
// called with `a b` logs "t\ta\tb".
void FakeTools::add(const std::string& name, int exit_status, const std::string& body) {
  // Builtins only: the tool must work with nothing but the fakes on PATH.
  write_script(bin_ / name, "{ printf '%s' " + single_quoted(name) +
                                "; for a in \"$@\"; do printf '\\t%s' \"$a\"; done; printf '\\n'; } >> " +
                                single_quoted(log().string()) + "\n" + body + "\nexit " +
                                std::to_string(exit_status));
}

void FakeTools::only_fakes_on_path() { ::setenv("PATH", bin_.c_str(), 1); }

// Tabs and newlines are the separators, so logged arguments must hold neither. With no log yet,
// read_file gives "" and the result is empty.
std::vector<std::vector<std::string>> FakeTools::calls(const std::string& name) const {
  std::vector<std::vector<std::string>> found;
  std::istringstream lines(read_file(log()));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    if (fields.empty() || fields.front() != name) continue;
    fields.erase(fields.begin());
    found.push_back(std::move(fields));
  }
  return found;
}

void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A last byte of '\n' shows that the writer finished its line, so a half-written one is not taken
// for the answer.
bool wait_for_file(const fs::path& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string bytes = read_file(path);
    if (!bytes.empty() && bytes.back() == '\n') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace yarvo::testing
