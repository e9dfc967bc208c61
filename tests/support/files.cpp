/*
 * Reads and writes whole files as raw bytes; the script writer and the line wait are built on
 * these two.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>

#include "tests/support/waiting.h"

namespace yarvo::testing {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void write_script(const fs::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  // Replaces the mode with 0750, since a new file is not executable.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

bool wait_for_line(const fs::path& path, std::chrono::milliseconds limit) {
  return eventually(
      [&] {
        const std::string bytes = read_file(path);
        // A final newline shows that the last line is complete: "ab" keeps waiting, "ab\n" ends
        // it.
        return !bytes.empty() && bytes.back() == '\n';
      },
      limit);
}

}  // namespace yarvo::testing
