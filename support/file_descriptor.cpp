/*
 * Closes a held descriptor when it is replaced, and writes whole buffers to a raw one.
 */
#include "support/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"

namespace yarvo {

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Result<Unit> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Err{last_os_error_text()};
    }
    // After 3 of 10 bytes, the next round offers the remaining 7.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return Unit{};
}

}  // namespace yarvo
