// The path plugin: the user's base folders and path arithmetic.

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "window-shell/plugins/platform_commands.h"

namespace yarvo::shell {
namespace {

namespace fs = std::filesystem;

// The user's folders as GLib finds them, with one guard: GLib 2.74 takes a
// relative HOME or XDG_*_HOME as it is, where the XDG rules call a relative
// value invalid, to be ignored. A relative home is "/"; a relative folder is
// the default one under the home.
fs::path home_folder() {
  const char* home = g_get_home_dir();
  // Looking at the first byte also covers an empty string, whose first byte is its terminator: it
  // gives "/" like a relative home.
  return home[0] == '/' ? fs::path(home) : fs::path("/");
}

fs::path user_folder(const char* from_glib, const fs::path& home, const char* default_under_home) {
  // With home "/home/u", a data folder GLib reports as "data" becomes "/home/u/.local/share",
  // while "/srv/data" is kept.
  return from_glib[0] == '/' ? fs::path(from_glib) : home / default_under_home;
}

// Maps the page's name for a folder to a path, without creating the folder or checking that it
// exists. The names of the user's special folders are tried first, then the fixed names, and an
// unknown name is an error. With data under "/home/u/.local/share" and the identifier
// "org.example.app", "appLog" gives "/home/u/.local/share/org.example.app/logs".
Result<fs::path> base_directory(AppCore& core, const std::string& name) {
  const fs::path home = home_folder();
  const fs::path data = user_folder(g_get_user_data_dir(), home, ".local/share");
  const fs::path config = user_folder(g_get_user_config_dir(), home, ".config");
  const fs::path cache = user_folder(g_get_user_cache_dir(), home, ".cache");
  const std::string& id = core.config().identifier;
  const std::map<std::string, GUserDirectory> user_dirs = {
      {"desktop", G_USER_DIRECTORY_DESKTOP},    {"document", G_USER_DIRECTORY_DOCUMENTS},
      {"download", G_USER_DIRECTORY_DOWNLOAD},  {"audio", G_USER_DIRECTORY_MUSIC},
      {"picture", G_USER_DIRECTORY_PICTURES},   {"public", G_USER_DIRECTORY_PUBLIC_SHARE},
      {"template", G_USER_DIRECTORY_TEMPLATES}, {"video", G_USER_DIRECTORY_VIDEOS}};
  if (auto found = user_dirs.find(name); found != user_dirs.end()) {
    // GLib owns the string, so it is not freed here; the path below copies it. Null means the
    // folder is not configured, which must be caught before a path is built from it.
    const char* dir = g_get_user_special_dir(found->second);
    if (!dir) return Err{"no " + name + " folder is set for this user"};
    return fs::path(dir);
  }
  if (name == "home") return home;
  if (name == "data" || name == "localData") return data;
  if (name == "config") return config;
  if (name == "cache") return cache;
  if (name == "temp") return fs::path(g_get_tmp_dir());
  if (name == "runtime") {
    // Not GLib's: without the variable it falls back to the cache folder,
    // which has none of the runtime folder's guarantees.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return Err{std::string("no runtime folder is set for this user")};
    return fs::path(runtime);
  }
  if (name == "font") return data / "fonts";
  if (name == "executable") return home / ".local/bin";
  if (name == "appData" || name == "appLocalData") return data / id;
  if (name == "appConfig") return config / id;
  if (name == "appCache") return cache / id;
  if (name == "appLog") return data / id / "logs";
  if (name == "resource") {
    std::error_code error;
    // On Linux this link names the running executable, so the answer depends neither on the
    // current folder nor on how the program was started: "/opt/app/shell" gives "/opt/app". The
    // overload with an error code reports a failure without throwing.
    auto self = fs::read_symlink("/proc/self/exe", error);
    if (error) return Err{"the program's own folder is not known: " + error.message()};
    return self.parent_path();
  }
  return Err{"unknown base directory `" + name + "`"};
}

}  // namespace

namespace platform {

PlatformAnswer path_resolve_directory(PlatformCall& call, PathResolveDirectoryArgs& args) {
  fs::path out = YARVO_TRY(base_directory(call.core, args.directory));
  // An empty path is skipped because appending one with `/=` would leave a trailing slash on the
  // folder.
  if (args.path && !args.path->empty()) {
    // `/=` with an absolute right side discards the left one, so without this check the base
    // directory would drop out of the result.
    if (fs::path(*args.path).is_absolute())
      return Err{std::string("the path must be relative to the base directory")};
    out /= *args.path;
  }
  return Json(out.lexically_normal().string());
}

PlatformAnswer path_resolve(PlatformCall&, PathResolveArgs& args) {
  // The current folder can be unreadable, for instance once it has been deleted; the error code
  // turns that into an answer for the page instead of an exception.
  std::error_code error;
  fs::path out = fs::current_path(error);
  if (error) return Err{"the current folder is not known: " + error.message()};
  // From "/home/u", the parts "a", "..", "b" give "/home/u/b", and no parts give the current
  // folder itself.
  for (const auto& part : args.paths) out /= part;  // an absolute part restarts
  return Json(out.lexically_normal().string());
}

PlatformAnswer path_normalize(PlatformCall&, PathNormalizeArgs& args) {
  const fs::path p(args.path);
  // The normal form of an empty path is still empty, so "." is answered here. Other paths are
  // worked out on the text alone, without following symlinks: "a/./b/../c" gives "a/c".
  if (p.empty()) return Json(".");
  return Json(p.lexically_normal().string());
}

PlatformAnswer path_join(PlatformCall&, PathJoinArgs& args) {
  fs::path out;
  for (const auto& part : args.paths) out /= part;
  // No parts, or just empty ones, leave `out` empty and give "."; "a", "..", "b" give "b".
  return Json(out.empty() ? std::string(".") : out.lexically_normal().string());
}

PlatformAnswer path_dirname(PlatformCall&, PathDirnameArgs& args) {
  fs::path p = fs::path(args.path).lexically_normal();
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // "a/b/" names b
  // What is left without a relative part is the root or an empty path, and neither has a parent to
  // name.
  if (!p.has_relative_path()) return Err{"`" + args.path + "` has no parent folder"};
  const fs::path parent = p.parent_path();
  // A single name such as "a" has an empty parent path, which is answered as "." for the current
  // folder.
  return Json(parent.empty() ? std::string(".") : parent.string());
}

PlatformAnswer path_extname(PlatformCall&, PathExtnameArgs& args) {
  const auto ext = fs::path(args.path).filename().extension().string();
  // The extension comes with its dot, so a size of 1 is a name ending in a dot, like "a.", and 0
  // is one without an extension, which includes dot files such as ".profile". "a.tar.gz" gives
  // "gz".
  if (ext.size() <= 1) return Err{"`" + args.path + "` has no extension"};
  return Json(ext.substr(1));
}

PlatformAnswer path_basename(PlatformCall&, PathBasenameArgs& args) {
  const std::optional<std::string>& ext = args.ext;
  fs::path p = fs::path(args.path).lexically_normal();
  // Normalizing keeps a trailing slash, which leaves the file name empty; stepping to the parent
  // makes "a/b/" answer "b".
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  std::string name = p.filename().string();
  if (name.empty() || name == "..") return Err{"`" + args.path + "` has no file name"};
  // The suffix goes only if something remains before it: with ".txt", "b.txt" becomes "b" but a
  // file named ".txt" keeps its name.
  if (ext && !ext->empty() && name.size() > ext->size() &&
      name.compare(name.size() - ext->size(), ext->size(), *ext) == 0) {
    name.resize(name.size() - ext->size());
  }
  return Json(name);
}

PlatformAnswer path_is_absolute(PlatformCall&, PathIsAbsoluteArgs& args) {
  return Json(fs::path(args.path).is_absolute());
}

}  // namespace platform
}  // namespace yarvo::shell
