#pragma once

// Reading whole files into memory.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <limits>
#include <string>

#include "support/result.h"

namespace yarvo {

inline constexpr std::size_t kNoReadLimit = std::numeric_limits<std::size_t>::max();

// Appends what is left of `fd` up to its end. Fails with the system's text,
// or once more than `limit` bytes have come (no more than one byte past the
// limit is read).
Result<Unit> read_to_end(int fd, std::string& out, std::size_t limit = kNoReadLimit);

struct ReadFileOptions {
  // The folder a relative path is opened in.
  int folder = AT_FDCWD;
  // Added to O_RDONLY | O_CLOEXEC: O_NOFOLLOW to refuse a link, O_NONBLOCK |
  // O_NOCTTY so that opening a FIFO or a terminal cannot wait or take it over.
  int open_flags = 0;
  // Anything but a regular file (a folder, a FIFO, a device) is refused
  // before a byte is read.
  bool regular_only = false;
  // More bytes than this fail the read.
  std::size_t limit = kNoReadLimit;
  // When set, filled with the status of the file that was opened.
  struct stat* status = nullptr;
};

// The whole file into `out`, replacing what it held but keeping its
// capacity, so that a reader of many small files can reuse one buffer. Files
// under /proc report size 0, so this reads until end of file.
Result<Unit> read_file_into(const char* path, std::string& out, const ReadFileOptions& options = {});

Result<std::string> read_file(const std::string& path, const ReadFileOptions& options = {});

}  // namespace yarvo
