#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/result.h"

// The file-manager commands. Each takes the build's compiled-in panel
// address first (its guard compares against it) and then the page's
// arguments; each answers a JSON value or the exact error text.
namespace yarvo::file_manager {

Result<Json> fm_roots(std::string_view panel_address);
Result<Json> fm_list(std::string_view panel_address, const std::string& path);
// The same answer as fm_list, already written as compact JSON text (the text
// to_compact_json gives for it): what the router sends the page, as a folder
// of 100k entries costs about 1.3 KB of JSON objects per entry to build and
// free.
Result<std::string> fm_list_compact_json(std::string_view panel_address, const std::string& path);
Result<Json> fm_props(std::string_view panel_address, const std::string& path);
// `limit` missing or null: 500.
Result<Json> fm_search(std::string_view panel_address, const std::string& root, const std::string& query,
                       std::optional<uint64_t> limit);
Result<Json> fm_preview(std::string_view panel_address, const std::string& path);

Result<Json> fm_copy(std::string_view panel_address, const std::vector<std::string>& sources,
                     const std::string& dest);
Result<Json> fm_move(std::string_view panel_address, const std::vector<std::string>& sources,
                     const std::string& dest);
Result<Json> fm_rename(std::string_view panel_address, const std::string& path, const std::string& name);
Result<Json> fm_new_file(std::string_view panel_address, const std::string& path);
Result<Json> fm_mkdir(std::string_view panel_address, const std::string& path);
Result<Json> fm_trash(std::string_view panel_address, const std::vector<std::string>& paths);
Result<Json> fm_open(std::string_view panel_address, const std::string& path);

}  // namespace yarvo::file_manager
