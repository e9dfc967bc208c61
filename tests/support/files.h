#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace yarvo::testing {

// The file's bytes; "" when it is missing or cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes the bytes in place of what was there, making the parent folders first.
void write_file(const std::filesystem::path& path, const std::string& bytes);

// An executable shell script with this body.
void write_script(const std::filesystem::path& path, const std::string& body);

// Polls until the file holds one or more whole lines (a child started
// without a handle writes one when it has run); false after the limit.
bool wait_for_line(const std::filesystem::path& path,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace yarvo::testing
