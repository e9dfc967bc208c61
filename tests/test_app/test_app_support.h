#pragma once

// What the small shells of the end-to-end tests and the shell benchmarks
// share: the real bridge and window shell around a few rows of their own,
// driven by test pages that end by calling `report`. The plumbing is here;
// each shell keeps its rows, probes and windows.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.h"
#include "support/result.h"
#include "window-shell/engine/application.h"
#include "window-shell/engine/window.h"

namespace yarvo::testing {

// ---- Who a test shell is

// A test shell: the real window shell around the rows of one test or
// benchmark. Its `name` makes the identity its pages and menus read back:
// "terminal-test" is the identifier "io.yarvo.desktop.terminal-test" (which
// also names its data folders) and the app name "Yarvo-terminal-test".
struct TestApp {
  std::string name;
  std::string version = "1.0.0";
  shell::AccessTable access = {};
  std::span<const shell::AssetEntry> assets = {};  // must outlive the shell
  // Its own rows; false for a name it does not know (see AppConfig).
  std::function<bool(shell::CommandCall)> invoke = {};
  // Once the main loop runs: its states, servers and first windows.
  std::function<Result<Unit>(shell::AppHandle)> setup = {};
};

shell::AppConfig test_app_config(TestApp app);

// ---- What its pages may call

// Label patterns for a test's access table (a bad pattern is a bug in the test).
std::vector<shell::LabelPattern> labels(std::initializer_list<const char*> sources);

// The shell's own pages in windows whose labels match `windows`.
shell::AccessEntry local_pages(std::initializer_list<const char*> windows);
// The remote pages under the URL pattern `origin` (as "http://127.0.0.1:*")
// in those windows; a bad pattern ends the program.
shell::AccessEntry remote_pages(const std::string& origin, std::initializer_list<const char*> windows);

// Grants each key to the pages of `to`. A key the table grants already ends
// the program: the test's row would take the place of a command under test.
void grant(shell::AccessTable& table, std::initializer_list<const char*> keys,
           const std::vector<shell::AccessEntry>& to);

// ---- What it is told on its command line

// Flags that each take a value ("--assets DIR") and the words around them.
// A flag not in `flags`, or one without its value, ends the program with
// "usage: <program> <usage>" on standard error and status 2.
class CommandLine {
 public:
  CommandLine(int argc, char** argv, std::initializer_list<std::string_view> flags, std::string usage);

  // The flag's value (the last one given), or nothing.
  std::optional<std::string> value(std::string_view flag) const;
  std::string value_or(std::string_view flag, std::string fallback) const;
  // The value; when the flag is missing or empty, the usage line and status 2.
  std::string required(std::string_view flag) const;
  // What is not a flag or its value, in order.
  const std::vector<std::string>& words() const { return words_; }

  [[noreturn]] void usage_exit() const;

 private:
  std::string program_, usage_;
  std::vector<std::pair<std::string, std::string>> flags_;
  std::vector<std::string> words_;
};

// ---- What its pages report

// One line, flushed at once: the test reads the stream as it comes.
void print_line(std::FILE* stream, const std::string& line);

// The `result` a page gave its `report` call; null when it gave none.
Json reported_result(const shell::CommandCall& call);

// "REPORT <json>" and, from a shell whose windows each report,
// "REPORT <label> <json>": the lines the tests read.
std::string report_line(const Json& result);
std::string report_line(const std::string& label, const Json& result);

// The `report` row: prints "REPORT <json>" (the page's `result`), answers,
// and ends the shell.
void report_and_exit(shell::CommandCall& call, std::FILE* stream);

// The `report` row of a shell whose windows each report once: prints
// "REPORT <label> <json>", answers, and ends the shell once every window of
// `labels` has reported.
class WindowReports {
 public:
  explicit WindowReports(std::set<std::string> labels) : waiting_(std::move(labels)) {}
  void report(shell::CommandCall& call, std::FILE* stream);

 private:
  std::mutex mutex_;
  std::set<std::string> waiting_;
};

// ---- What it serves and shows

// The content type the shell serves a file of this name as.
std::string mime_of(const std::filesystem::path& file);

// A page or asset of a folder, brotli-compressed as the build packs them.
struct StoredAsset {
  std::string path, mime;
  std::vector<std::uint8_t> compressed;
  std::size_t size = 0;
};
// Every regular file of the folder, served at "/<name>".
std::vector<StoredAsset> load_assets(const std::filesystem::path& dir);
// Entries over the assets, which must outlive the shell.
std::vector<shell::AssetEntry> asset_entries(const std::vector<StoredAsset>& assets);
// The folder's files as a shell's assets, kept for the rest of the program.
std::span<const shell::AssetEntry> folder_assets(const std::filesystem::path& dir);

// Serves the folder's files by name over plain http on 127.0.0.1, on the
// main loop, for as long as the program runs; returns the port. An answer
// under /slow/ is held back for a second. Exits the program when it cannot
// listen.
unsigned serve_folder_over_http(const std::filesystem::path& dir);

// An ordinary window of that inner size.
shell::WindowOptions plain_window(std::string label, std::string title, shell::WindowContent content,
                                  shell::Size inner_size);
// The window "main", titled `title`, on the local /index.html.
shell::WindowOptions main_page(const std::string& title);
Result<shell::Window*> open_main_page(const shell::AppHandle& app, const std::string& title);

// Builds a window from a setup, whose error it becomes.
Result<Unit> open_window(const shell::AppHandle& app, shell::WindowOptions options);

// Builds the shell and runs it until it exits; a failed build ends the
// program as the real shell's does.
void run_test_app(shell::AppConfig config);

}  // namespace yarvo::testing
