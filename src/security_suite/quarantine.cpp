#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "src/security_suite/security_suite.h"
#include "src/security_suite/state_access.h"
#include "support/file_descriptor.h"
#include "support/read_file.h"
#include "support/text.h"

namespace yarvo::security {

namespace {

struct ReadFile {
  std::string content;
  mode_t permissions = 0;
};

// The whole content of a regular file. Anything else (a folder, a FIFO, a
// device) is refused without reading, so a path cannot make us block.
std::optional<ReadFile> read_regular_file(const std::string& path) {
  struct stat info {};
  ReadFile read;
  if (!read_file_into(path.c_str(), read.content,
                      {.open_flags = O_NOCTTY | O_NONBLOCK, .regular_only = true, .status = &info})) {
    return std::nullopt;
  }
  read.permissions = info.st_mode & 0777;
  return read;
}

// Puts the copy at folder/name. The content goes into a fresh file of our own
// (O_EXCL, never a link) that is then renamed over the name, so a link planted
// under that name is replaced and its target never written. Failures are not
// reported: the record in memory is what counts.
void store_copy(const std::string& folder, const std::string& name, const ReadFile& file) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return;
  std::random_device random;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = ".incoming-" + std::to_string(random());
    fd = ::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return;
  }
  if (fd < 0) return;
  FileDescriptor copy(fd);
  const bool written =
      write_all(copy.get(), file.content).ok() && ::fchmod(copy.get(), file.permissions) == 0;
  if (!written || ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0)
    ::unlinkat(dir.get(), temporary.c_str(), 0);
}

std::string folder_with_slash(const std::string& folder) {
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// Creates the file or replaces its content, as the original path says.
bool write_back(const std::string& path, std::string_view content) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (file.get() < 0) return false;
  return write_all(file.get(), content).ok();
}

}  // namespace

std::string quarantine_name(const std::string& path) {
  const std::string last = std::filesystem::path(path).filename().native();
  if (last.empty() || last == "." || last == ".." || !is_valid_utf8(last)) return "file";
  return last;
}

Result<Json> av_quarantine(const SecurityEnv& env, State& state, const std::string& path) {
  return with_state(state, [&](SecurityState& s) -> Result<Json> {
    auto file = read_regular_file(path);
    if (!file) return Err{"cannot read file"};
    const std::string name = quarantine_name(path);
    const auto size = file->content.size();
    // The copy is written from what was read, so record and copy agree even
    // when the file changes in between.
    store_copy(folder_with_slash(env.quarantine_folder), name, *file);
    s.quarantine.insert_or_assign(name, QuarantineRecord{path, std::move(file->content)});
    return Json{{"original", path}, {"quarantined", name}, {"size", size}};
  });
}

Result<Json> av_quarantine_list(const SecurityEnv&, State& state) {
  return with_state(state, [](SecurityState& s) -> Result<Json> {
    Json items = Json::array();
    for (const auto& [name, record] : s.quarantine)
      items.push_back(Json{{"name", name}, {"original", record.original}, {"size", record.content.size()}});
    return Json{{"items", std::move(items)}};
  });
}

Result<Json> av_quarantine_restore(const SecurityEnv&, State& state, const std::string& name) {
  return with_state(state, [&](SecurityState& s) -> Result<Json> {
    const auto found = s.quarantine.find(name);
    if (found == s.quarantine.end()) return Err{"not quarantined"};
    // The record goes only once its content is safely back: after a failed
    // write it is the one copy the user still has in hand.
    if (!write_back(found->second.original, found->second.content)) return Err{"cannot restore"};
    Json answer{{"restored", name}, {"to", found->second.original}};
    s.quarantine.erase(found);
    return answer;
  });
}

Result<Json> av_quarantine_delete(const SecurityEnv&, State& state, const std::string& name) {
  return with_state(state, [&](SecurityState& s) -> Result<Json> {
    if (s.quarantine.erase(name) == 0) return Err{"not quarantined"};
    return Json{{"deleted", name}};
  });
}

}  // namespace yarvo::security
