#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yarvo {

// `folder` and `name` with exactly one "/" between them, however many the
// folder's text ends with: folders named by the environment are often
// written with a trailing slash. "" and "/" both give "/name".
std::string join_folder(std::string_view folder, std::string_view name);

// The names of a folder's entries ("." and ".." left out) in the order the
// system lists them; nothing when the folder cannot be opened. A read of the
// listing that fails (a damaged block of the folder, a network or user-space
// file system that cannot give one entry) is passed over and the listing
// goes on after it; it ends after a few failures in a row.
std::optional<std::vector<std::string>> folder_entry_names(const std::string& folder);

// The loop of folder_entry_names over any source of reads: `read_next` gives
// an entry's name, or nothing and sets `failed` for a failed read (left
// false at the end of the listing).
std::vector<std::string> collect_entry_names(
    const std::function<std::optional<std::string>(bool& failed)>& read_next);

}  // namespace yarvo
