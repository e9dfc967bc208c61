#pragma once

// What the small shells of the end-to-end tests share: the real bridge and
// window shell around a few rows of their own, driven by test pages that end
// by calling `report`.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/result.h"
#include "window-shell/application.h"
#include "window-shell/window.h"

namespace yarvo::testing {

// Label patterns for a test's access table (a bad pattern is a bug in the test).
std::vector<shell::LabelPattern> labels(std::initializer_list<const char*> sources);

// One line, flushed at once: the test reads the stream as it comes.
void print_line(std::FILE* stream, const std::string& line);

// The `report` row: prints "REPORT <json>" (the page's `result`), answers,
// and ends the shell.
void report_and_exit(shell::CommandCall& call, std::FILE* stream);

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

// Serves the folder's files by name over plain http on 127.0.0.1, on the
// main loop, for as long as the program runs; returns the port. An answer
// under /slow/ is held back for a second. Exits the program when it cannot
// listen.
unsigned serve_folder_over_http(const std::filesystem::path& dir);

// The window "main", titled `title`, on the local /index.html.
Result<shell::Window*> open_main_page(shell::AppHandle app, const std::string& title);

// Builds the shell and runs it until it exits; a failed build ends the
// program as the real shell's does.
void run_test_app(shell::AppConfig config);

}  // namespace yarvo::testing
