/*
 * Reads files through one loop that retries interrupted reads and can enforce a byte limit.
 * read_file goes through read_file_into, which opens and checks the file and then hands its
 * descriptor to read_to_end.
 */
#include "support/read_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/file_descriptor.h"
#include "support/os_error.h"

namespace yarvo {

Result<Unit> read_to_end(int fd, std::string& out, std::size_t limit) {
  char block[64 * 1024];
  std::size_t taken = 0;
  // With a limit of 10, the first read asks for 11 bytes; if 10 come, the next asks for 1, and
  // getting it means failure. Room is thus never 0, which would look like end of file. Without its
  // own case, kNoReadLimit + 1 would wrap to 0.
  for (;;) {
    // One byte past the limit is enough to tell that the file is too long.
    const std::size_t room = limit == kNoReadLimit ? sizeof block : std::min(sizeof block, limit - taken + 1);
    const ssize_t got = ::read(fd, block, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Err{last_os_error_text()};
    }
    if (got == 0) return Unit{};
    taken += static_cast<std::size_t>(got);
    // The block that crosses the limit is not appended, but earlier blocks stay in out.
    if (taken > limit) return Err{"longer than " + std::to_string(limit) + " bytes"};
    out.append(block, static_cast<std::size_t>(got));
  }
}

Result<Unit> read_file_into(const char* path, std::string& out, const ReadFileOptions& options) {
  out.clear();
  FileDescriptor file(::openat(options.folder, path, O_RDONLY | O_CLOEXEC | options.open_flags));
  if (!file.valid()) return Err{last_os_error_text()};
  if (options.regular_only || options.status) {
    struct stat status {};
    // Asks the open descriptor, not the path, so the answer is about the very file that will be
    // read.
    if (::fstat(file.get(), &status) != 0) return Err{last_os_error_text()};
    if (options.regular_only && !S_ISREG(status.st_mode)) return Err{"not a regular file"};
    if (options.status) *options.status = status;
  }
  auto read = read_to_end(file.get(), out, options.limit);
  // A failed read leaves no partial content behind.
  if (!read) out.clear();
  return read;
}

Result<std::string> read_file(const std::string& path, const ReadFileOptions& options) {
  std::string out;
  YARVO_TRY(read_file_into(path.c_str(), out, options));
  return out;
}

}  // namespace yarvo
