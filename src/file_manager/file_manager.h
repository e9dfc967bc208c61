#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/result.h"

// The file-manager commands. Each takes the page's arguments and answers a
// JSON value or the exact error text; the router runs them only in the File
// Manager panel (their panel in the command table).
namespace yarvo::file_manager {

Result<Json> fm_roots();
Result<Json> fm_list(const std::string& path);
// The same answer as fm_list, already written as compact JSON text (the text
// to_compact_json gives for it): what the router sends the page, as a folder
// of 100k entries costs about 1.3 KB of JSON objects per entry to build and
// free.
Result<std::string> fm_list_compact_json(const std::string& path);
Result<Json> fm_props(const std::string& path);
// At most `limit` results (a page that gives none gets the command table's
// default).
Result<Json> fm_search(const std::string& root, const std::string& query, uint64_t limit);
Result<Json> fm_preview(const std::string& path);

Result<Json> fm_copy(const std::vector<std::string>& sources, const std::string& dest);
Result<Json> fm_move(const std::vector<std::string>& sources, const std::string& dest);
Result<Json> fm_rename(const std::string& path, const std::string& name);
Result<Json> fm_new_file(const std::string& path);
Result<Json> fm_mkdir(const std::string& path);
Result<Json> fm_trash(const std::vector<std::string>& paths);
Result<Json> fm_open(const std::string& path);

}  // namespace yarvo::file_manager
