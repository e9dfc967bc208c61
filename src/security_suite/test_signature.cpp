#include "src/security_suite/test_signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "support/file_descriptor.h"
#include "support/folders.h"
#include "support/text.h"

namespace yarvo::security {

const std::string& test_signature() {
  // Kept apart on purpose (see the header). The halves are read through
  // volatile pointers so that the optimiser cannot fold them back into one
  // constant in the binary.
  static const char* volatile front = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$";
  static const char* volatile back = "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
  static const std::string signature = std::string(front) + back;
  return signature;
}

namespace {

bool stream_contains(int fd, std::string_view needle) {
  const std::size_t overlap = needle.size() - 1;
  std::string window;
  window.reserve(overlap + kScanChunkBytes);
  std::vector<char> chunk(kScanChunkBytes);
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    window.append(chunk.data(), static_cast<std::size_t>(got));
    if (window.find(needle) != std::string::npos) return true;
    if (window.size() > overlap) window.erase(0, window.size() - overlap);
  }
}

}  // namespace

std::optional<std::string_view> matches_test_signature(const std::string& path) {
  // O_NONBLOCK: opening a FIFO with no writer must not wait; the regular-file
  // check below then refuses it before any read.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (stream_contains(file.get(), test_signature())) return kSignatureName;
  return std::nullopt;
}

namespace {

using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> folder_id(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return FolderId{info.st_dev, info.st_ino};
}

void test_one(const std::string& path, WalkCounters& counters) {
  ++counters.scanned;
  if (auto signature = matches_test_signature(path))
    counters.hits.push_back(Json{{"path", lossy_utf8(path)}, {"signature", std::string(*signature)}});
}

// A folder on the way down: its names as listed, and the next one to visit.
struct OpenFolder {
  std::filesystem::path path;
  std::vector<std::string> names;
  std::size_t next = 0;
  FolderId id;
};

}  // namespace

void scan_folder(const std::string& root, WalkCounters& counters) {
  std::vector<OpenFolder> stack;
  std::set<FolderId> on_the_way_down;

  // Enters a folder, or counts and tests anything else.
  auto visit = [&](const std::string& path) {
    const auto id = folder_id(path);
    if (!id) return test_one(path, counters);
    if (on_the_way_down.count(*id)) return;  // a link back up: already being walked
    auto names = folder_entry_names(path);
    if (!names) return;  // a folder that cannot be listed is skipped uncounted
    on_the_way_down.insert(*id);
    stack.push_back(OpenFolder{path, std::move(*names), 0, *id});
  };

  visit(root);
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.next == top.names.size()) {
      on_the_way_down.erase(top.id);
      stack.pop_back();
      continue;
    }
    const std::string entry = (top.path / top.names[top.next++]).native();
    visit(entry);  // may push: `top` is not used after this
  }
}

}  // namespace yarvo::security
