/*
 * Scripts the answers of fake command-line tools through files in one folder and reads back how
 * the tools were called. A tool's program is made by the make-fake-tools script, its answer sits
 * beside it in files named after the tool plus a suffix, and its calls are parsed afresh from its
 * JSON-lines log. FakeToolsOnPath puts the same folder first on this process's PATH, moves TMPDIR
 * and HOME, and puts all three back in its destructor.
 */
#include "tests/fakes/fake_tools.h"

#include <cstdlib>
#include <sstream>

#include "support/spawn.h"
#include "tests/fakes/fake_daemon.h"
#include "tests/fakes/logs.h"
#include "tests/support/environment.h"

namespace yarvo::fakes {

namespace {

// When `wanted` is false the file is deleted, so an earlier add() leaves none of its answer
// behind; a file that is already absent is no error.
void set_or_remove(const std::filesystem::path& path, bool wanted, const std::string& bytes) {
  std::error_code ignored;
  if (wanted) {
    write_file_atomically(path, bytes);
  } else {
    std::filesystem::remove(path, ignored);
  }
}

}  // namespace

FakeTools::FakeTools(std::filesystem::path folder)
    : folder_(folder.empty() ? testing::make_temp_dir("fake-tools") : std::move(folder)) {
  std::filesystem::create_directories(folder_);
}

Result<Unit> FakeTools::add(const std::string& tool, const FakeToolAnswer& answer) {
  const auto base = folder_ / tool;
  if (!std::filesystem::exists(base)) {
    SpawnOptions options;
    options.argv = {(testing::source_dir() / "tests/fakes/make-fake-tools").string(), folder_.string(), tool};
    // Its own PATH: ours may hold nothing but the fakes.
    options.env = environment_with({}, {{"PATH", "/usr/local/bin:/usr/bin:/bin"}});
    options.stderr_stream = ChildStream::Pipe;
    auto made = run_capture(options);
    if (!made) return Err{made.error()};
    if (made->wait_status != 0) return Err{"make-fake-tools failed: " + made->stderr_bytes};
  }
  // += appends without a separator: for the tool apt-get, ".out" gives <folder>/apt-get.out, where
  // / would give a path below apt-get.
  auto with = [&](const char* suffix) {
    auto path = base;
    path += suffix;
    return path;
  };
  std::ostringstream sleep;
  sleep << answer.sleep_seconds;
  set_or_remove(with(".out"), !answer.stdout_text.empty(), answer.stdout_text);
  set_or_remove(with(".err"), !answer.stderr_text.empty(), answer.stderr_text);
  set_or_remove(with(".exit"), answer.exit_code != 0, std::to_string(answer.exit_code));
  set_or_remove(with(".sleep"), answer.sleep_seconds > 0, sleep.str());
  set_or_remove(with(".passthrough"), answer.passthrough, "");
  set_or_remove(with(".signal"), answer.kill_signal != 0, std::to_string(answer.kill_signal));
  return Unit{};
}

std::vector<FakeToolCall> FakeTools::calls(const std::string& tool) const {
  std::vector<FakeToolCall> calls;
  // A missing log reads as no calls, so this also works right after clear_calls().
  for (const auto& record : read_json_lines(folder_ / (tool + ".log"))) {
    FakeToolCall call;
    call.argv = record.value("argv", std::vector<std::string>{});
    call.cwd = record.value("cwd", "");
    calls.push_back(std::move(call));
  }
  return calls;
}

std::vector<std::vector<std::string>> FakeTools::arguments(const std::string& tool) const {
  std::vector<std::vector<std::string>> lists;
  for (auto& call : calls(tool)) {
    // An empty argv is left alone, since erasing from an empty vector is undefined; the call still
    // adds an empty list, so there is one list per call.
    if (!call.argv.empty()) call.argv.erase(call.argv.begin());
    lists.push_back(std::move(call.argv));
  }
  return lists;
}

void FakeTools::clear_calls(const std::string& tool) {
  std::error_code ignored;
  std::filesystem::remove(folder_ / (tool + ".log"), ignored);
}

std::string FakeTools::path_first() const {
  const char* path = std::getenv("PATH");
  return folder_.string() + ":" + (path ? path : "/usr/bin:/bin");
}

std::vector<std::string> FakeTools::environment(
    const std::vector<std::pair<std::string, std::string>>& set) const {
  auto all = set;
  all.insert(all.begin(), {"PATH", path_first()});
  return environment_with({}, all);
}

namespace {

// Keeps an unset variable apart from one set to empty text, so the destructor can unset the one
// and restore the other.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

FakeToolsOnPath::FakeToolsOnPath()
    : tmp_(testing::make_temp_dir("fake-tmp")), home_(testing::make_temp_dir("fake-home")) {
  // Saved as copies before the first setenv, which would replace the values to be restored.
  for (const char* name : {"PATH", "TMPDIR", "HOME"}) saved_.push_back({name, variable(name)});
  ::setenv("PATH", path_first().c_str(), 1);
  ::setenv("TMPDIR", tmp_.c_str(), 1);
  ::setenv("HOME", home_.c_str(), 1);
}

FakeToolsOnPath::~FakeToolsOnPath() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
}

void FakeToolsOnPath::only_fakes_on_path() { ::setenv("PATH", folder().c_str(), 1); }

}  // namespace yarvo::fakes
