#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "src/file_manager/copy.h"
#include "src/file_manager/file_entry.h"
#include "src/file_manager/file_manager.h"
#include "src/file_manager/path_lexics.h"
#include "src/file_manager/trash.h"
#include "support/os_error.h"
#include "support/text.h"

namespace yarvo::file_manager {

namespace {

// Renames without ever replacing what is at `to`.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the no-replace flag: check first (a small race
  // remains there, none on the usual ones).
  struct stat status {};
  if (::lstat(to.c_str(), &status) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool is_folder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether `dest`, with every link resolved, is the folder `source` (links
// resolved too) or lies below it. A `dest` still to be made is resolved as
// far as it exists.
bool resolves_inside(const std::string& dest, const std::string& source) {
  if (!is_folder(source)) return false;
  std::error_code error;
  const auto resolved_source = std::filesystem::canonical(source, error);
  if (error) return false;
  const auto resolved_dest = std::filesystem::weakly_canonical(dest, error);
  if (error) return false;
  return has_component_prefix(resolved_dest.native(), resolved_source.native());
}

enum class Transfer { Copy, Move };

Result<Json> transfer(Transfer kind, const std::vector<std::string>& sources, const std::string& dest) {
  uint64_t done = 0;
  for (const auto& source : sources) {
    const auto name = last_name(source);
    if (!name) return Err{"bad source"};
    if (has_component_prefix(dest, source) || resolves_inside(dest, source)) {
      return Err{kind == Transfer::Copy ? "cannot copy a folder into itself"
                                        : "cannot move a folder into itself"};
    }
    const std::string target = unique_target_name(join_path(dest, *name));
    if (kind == Transfer::Copy) {
      YARVO_TRY(copy_recursive(source, target));
    } else if (rename_no_replace(source, target) != 0) {
      // Another file system (or any other refusal): copy, then trash the
      // source so that it can still be restored.
      YARVO_TRY(copy_recursive(source, target));
      YARVO_TRY(trash_paths({source}));
    }
    ++done;
  }
  return Json{{"done", done}};
}

Json path_answer(const std::string& path) { return Json{{"path", lossy_utf8(path)}}; }

}  // namespace

Result<Json> fm_copy(const std::vector<std::string>& sources, const std::string& dest) {
  return transfer(Transfer::Copy, sources, dest);
}

Result<Json> fm_move(const std::vector<std::string>& sources, const std::string& dest) {
  return transfer(Transfer::Move, sources, dest);
}

Result<Json> fm_rename(const std::string& path, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return Err{"invalid name"};
  const std::string target = with_last_name(path, name);
  if (path_exists(target)) return Err{"a file with this name already exists"};
  // Also refuses a dangling link at the target, which the check above misses.
  if (const int error = rename_no_replace(path, target); error != 0) {
    if (error == EEXIST) return Err{"a file with this name already exists"};
    return Err{os_error_text(error)};
  }
  return path_answer(target);
}

Result<Json> fm_new_file(const std::string& path) {
  const std::string target = unique_target_name(path);
  // O_EXCL: an existing file is never emptied, even when every numbered
  // name was taken.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Err{last_os_error_text()};
  ::close(fd);
  return path_answer(target);
}

Result<Json> fm_mkdir(const std::string& path) {
  const std::string target = unique_target_name(path);
  if (const auto parent = parent_path(target); parent && !parent->empty()) {
    std::error_code error;
    std::filesystem::create_directories(*parent, error);
    if (error) return Err{os_error_text(error.value())};
  }
  if (::mkdir(target.c_str(), 0777) != 0) return Err{last_os_error_text()};
  return path_answer(target);
}

Result<Json> fm_trash(const std::vector<std::string>& paths) {
  YARVO_TRY(trash_paths(paths));
  return Json{{"done", static_cast<uint64_t>(paths.size())}};
}

}  // namespace yarvo::file_manager
