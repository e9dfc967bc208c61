#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "src/brevak/brevak.h"
#include "src/downloads/private_folder.h"
#include "support/file_descriptor.h"
#include "support/folders.h"
#include "support/os_error.h"
#include "support/spawn.h"
#include "support/text.h"

namespace yarvo::brevak {

namespace {

Result<Unit> copy_contents(int from, int to) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return Err{last_os_error_text()};
    }
    if (got == 0) return Unit{};
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return Err{last_os_error_text()};
      }
      done += put;
    }
  }
}

// Writes the program beside its final place and renames it over the old
// one, so that a copy that fails half-way leaves the installed program as
// it was.
Result<Unit> replace_with_copy(int source, const std::string& target) {
  std::string temporary =
      downloads::split_path(target).folder + "/." + downloads::split_path(target).name + ".installing-XXXXXX";
  FileDescriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (out.get() < 0) return Err{last_os_error_text()};
  auto fail = [&](std::string error) -> Result<Unit> {
    out.reset();
    ::unlink(temporary.c_str());
    return Err{std::move(error)};
  };
  if (auto copied = copy_contents(source, out.get()); !copied) return fail(copied.error());
  if (::fchmod(out.get(), 0755) != 0 || ::fsync(out.get()) != 0) return fail(last_os_error_text());
  out.reset();
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(last_os_error_text());
  return Unit{};
}

Result<Json> install_appimage(const std::string& path) {
  const char* home = std::getenv("HOME");
  if (!home || !is_valid_utf8(home)) return Err{"no home"};
  const std::string applications = join_folder(home, "Applications");
  std::error_code error;
  std::filesystem::create_directories(applications, error);
  if (error) return Err{os_error_text(error.value())};

  const downloads::SplitPath where = downloads::split_path(path);
  if (where.name.empty()) return Err{"bad name"};

  downloads::PrivateFolder folder = YARVO_TRY(downloads::PrivateFolder::open(where.folder));
  FileDescriptor source(::openat(folder.fd(), where.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (source.get() < 0) return Err{last_os_error_text()};

  const std::string target = join_folder(applications, where.name);
  YARVO_TRY(replace_with_copy(source.get(), target));
  source.reset();
  downloads::remove_download_file(path);

  Json result = Json::object();
  result["exit"] = 0;
  result["path"] = lossy_utf8(target);
  return result;
}

Result<Json> install_debian_package(const std::string& path) {
  SpawnOptions options;
  options.argv = {"pkexec", "apt-get", "install", "-y", path};
  options.stdin_stream = ChildStream::Inherit;
  options.stdout_stream = ChildStream::Inherit;
  options.stderr_stream = ChildStream::Inherit;
  const Child child = YARVO_TRY(spawn_child(options));
  auto status = wait_child(child.pid);
  downloads::remove_download_file(path);
  if (!status) return Err{status.error()};
  Json result = Json::object();
  result["exit"] = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  return result;
}

}  // namespace

Result<Json> brevak_install_blocking(const std::string& path, std::string_view kind) {
  const std::string lname = ascii_lower(lossy_utf8(path));
  if (lname.ends_with(".appimage") || ascii_lower(kind) == "appimage") return install_appimage(path);
  if (lname.ends_with(".deb")) return install_debian_package(path);
  return Err{"unknown package kind"};
}

}  // namespace yarvo::brevak
