/*
 * Keeps one decimal number in a small file of the store folder and reads anything unusable as 0.
 * Stamping reads the current number first and writes a larger one, so the value rises even when
 * the clock has stepped back. The path overloads open the folder and pass it to the folder
 * overloads.
 */
#include "shared-signin/src/marker.h"

#include <fcntl.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

#include "shared-signin/src/record.h"
#include "shared-signin/src/store_folder.h"
#include "support/file_descriptor.h"
#include "support/read_file.h"
#include "support/text.h"

namespace yarvo::signin {

namespace {

constexpr const char* kMarkerName = "signed-out-at";
// Far beyond any decimal i64 with surrounding blanks; a bigger file is not ours.
constexpr std::size_t kMarkerReadLimit = 4096;

std::int64_t parse_marker(std::string_view text) {
  if (!is_valid_utf8(text)) return 0;
  text = trim_unicode(text);
  // from_chars takes a leading minus but no plus, so one plus is dropped here.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return 0;  // "++5", "+-5"
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing must use up the whole text: "12x" stops at the x and gives 0, as does a number too
  // large for 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

}  // namespace

std::int64_t signed_out_marker(const StoreFolder& folder) {
  std::string text;
  if (!read_file_into(
          kMarkerName, text,
          {.folder = folder.fd(), .open_flags = O_NOFOLLOW | O_NONBLOCK, .limit = kMarkerReadLimit})) {
    return 0;
  }
  return parse_marker(text);
}

std::int64_t signed_out_marker(const std::filesystem::path& folder) {
  auto store = StoreFolder::open(folder);
  return store ? signed_out_marker(*store) : 0;
}

void stamp_signed_out(const StoreFolder& folder) {
  const std::int64_t current = signed_out_marker(folder);
  // At the maximum the number stays put, because adding 1 would overflow.
  const std::int64_t next = current == std::numeric_limits<std::int64_t>::max() ? current : current + 1;
  // With a marker of 5000 and a clock at 4000 this writes 5001.
  const std::string text = std::to_string(std::max(now_millis(), next)) + "\n";
  FileDescriptor file(::openat(folder.fd(), kMarkerName,
                               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666));
  if (file.valid()) (void)write_all(file.get(), text);
}

void stamp_signed_out(const std::filesystem::path& folder) {
  if (auto store = StoreFolder::open(folder, MissingFolder::Create)) stamp_signed_out(*store);
}

}  // namespace yarvo::signin
