/*
 * Turns one file into a JSON preview whose "kind" is media, text, binary or big. The extension
 * alone picks the branch: a known one sends the whole file as base64 with its MIME type, while the
 * rest is read up to a limit and taken as text unless a zero byte shows up early. The file's type
 * is checked before opening and again on the open descriptor, and reading starts only after both
 * checks.
 */
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>

#include "src/file_manager/file_entry.h"
#include "src/file_manager/file_manager.h"
#include "src/file_manager/path_lexics.h"
#include "src/file_manager/unicode_case.h"
#include "support/file_descriptor.h"
#include "support/os_error.h"
#include "support/read_file.h"
#include "support/text.h"

namespace yarvo::file_manager {

namespace {

// 12 MiB of file data. Base64 writes 4 characters for every 3 bytes, so a file at the limit
// becomes 16,777,216 characters in the answer.
constexpr uint64_t kMediaPreviewMax = 12'582'912;
constexpr uint64_t kTextPreviewMax = 262'144;
constexpr std::size_t kBinaryProbe = 8'000;

struct MediaType {
  std::string_view extension;
  const char* mime;
};

// Extensions are in lower case because media_type_of lower-cases the file's extension before
// comparing. The array size is spelled out and has to grow with the rows.
constexpr std::array<MediaType, 15> kMediaTypes{{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"avif", "image/avif"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"pdf", "application/pdf"},
    {"mp3", "audio/mpeg"},
    {"ogg", "audio/ogg"},
    {"wav", "audio/wav"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
}};

const char* media_type_of(const std::string& path) {
  const auto name = last_name(path);
  if (!name) return nullptr;
  const auto extension = split_extension(*name).extension;
  if (!extension) return nullptr;
  const std::string lowered = lower_case(lossy_utf8(*extension));
  for (const auto& type : kMediaTypes) {
    if (type.extension == lowered) return type.mime;
  }
  return nullptr;
}

// Reads up to `wanted` bytes with one read call; fewer may come back.
Result<std::string> read_once(int fd, std::size_t wanted) {
  std::string bytes(wanted, '\0');
  ssize_t got;
  // A read interrupted by a signal before any data arrived is started again instead of being
  // reported as an error.
  do {
    got = ::read(fd, bytes.data(), wanted);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return Err{last_os_error_text()};
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

// g_base64_encode returns a buffer the caller must release with g_free; the unique_ptr does so
// after the text is copied into the result.
std::string base64(const std::string& bytes) {
  std::unique_ptr<gchar, decltype(&g_free)> encoded(
      g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()), &g_free);
  return encoded.get();
}

}  // namespace

Result<Json> fm_preview(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return Err{last_os_error_text()};
  // A named pipe, socket or device is never opened: opening or reading one
  // can wait for ever, and reading some devices changes them.
  if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return Err{"not a regular file"};
  const uint64_t size = static_cast<uint64_t>(status.st_size);

  const char* mime = media_type_of(path);
  // Decided from the size alone, so an oversized media file is never opened. A file of exactly the
  // limit still passes.
  if (mime && size > kMediaPreviewMax) return Json{{"kind", "big"}};

  // Should a named pipe or terminal now stand at the path, O_NONBLOCK keeps the open from waiting
  // for a writer and O_NOCTTY keeps the terminal from becoming the controlling one.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return Err{last_os_error_text()};
  // The path may have been swapped for something else since the check.
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return Err{last_os_error_text()};
  if (S_ISDIR(opened.st_mode)) return Err{os_error_text(EISDIR)};
  if (!S_ISREG(opened.st_mode)) return Err{"not a regular file"};

  if (mime) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size));
    YARVO_TRY(read_to_end(file.get(), bytes));
    // A file that grew past the limit while it was read is not sent.
    if (bytes.size() > kMediaPreviewMax) return Json{{"kind", "big"}};
    return Json{{"data", base64(bytes)}, {"kind", "media"}, {"mime", mime}};
  }

  const std::string bytes =
      YARVO_TRY(read_once(file.get(), static_cast<std::size_t>(std::min(size, kTextPreviewMax))));
  // Only the first 8,000 bytes decide; a zero byte further on leaves the file as text.
  const std::string_view probe = std::string_view(bytes).substr(0, kBinaryProbe);
  if (probe.find('\0') != std::string_view::npos) return Json{{"kind", "binary"}};
  // A file of 300,000 bytes yields at most 262,144, so it counts as truncated; an empty file gives
  // empty text and false. The cut is made by bytes and can fall inside a UTF-8 character, so the
  // text goes through lossy_utf8.
  const bool truncated = bytes.size() < size;
  return Json{{"kind", "text"}, {"text", lossy_utf8(bytes)}, {"truncated", truncated}};
}

}  // namespace yarvo::file_manager
