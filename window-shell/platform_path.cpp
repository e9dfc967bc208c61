// The path plugin: the user's base folders and path arithmetic.

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "window-shell/arguments.h"
#include "window-shell/platform_commands.h"

namespace yarvo::shell {
namespace {

namespace fs = std::filesystem;

// Commands that take a single path string run through here: a missing or mistyped argument returns
// its error from YARVO_TRY before `body` runs. `body` is a plain function pointer, so a lambda
// passed in must not capture anything.
Result<Json> path_text(const CommandCall& call, const char* key, Json (*body)(const fs::path&)) {
  std::string path = YARVO_TRY(arg<std::string>(call, key));
  return body(fs::path(path));
}

// The user's folders as GLib finds them, with one guard: GLib 2.74 takes a
// relative HOME or XDG_*_HOME as it is, where the XDG rules call a relative
// value invalid, to be ignored. A relative home is "/"; a relative folder is
// the default one under the home.
fs::path home_folder() {
  const char* home = g_get_home_dir();
  return home[0] == '/' ? fs::path(home) : fs::path("/");
}

// An empty string also counts as not absolute, because its first character is the terminator. With
// home /home/u, a cache folder given as "tmp" becomes /home/u/.cache.
fs::path user_folder(const char* from_glib, const fs::path& home, const char* default_under_home) {
  return from_glib[0] == '/' ? fs::path(from_glib) : home / default_under_home;
}

// Turns a base directory name into a folder, or an error for a name it does not know. Nothing is
// kept between calls: the GLib folders are asked for again each time, and no folder is created or
// checked for existence.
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
    const char* dir = g_get_user_special_dir(found->second);
    // GLib answers null for a folder the user's configuration does not set, and a path must not be
    // built from null.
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
    // A variable that is set but empty counts as unset.
    if (!runtime || !*runtime) return Err{std::string("no runtime folder is set for this user")};
    return fs::path(runtime);
  }
  if (name == "font") return data / "fonts";
  if (name == "executable") return home / ".local/bin";
  // The app's own folders are the plain ones with the configured identifier appended. As with data
  // and localData, the two names here share one folder.
  if (name == "appData" || name == "appLocalData") return data / id;
  if (name == "appConfig") return config / id;
  if (name == "appCache") return cache / id;
  if (name == "appLog") return data / id / "logs";
  if (name == "resource") {
    std::error_code error;
    // The kernel keeps this link pointing at the running binary, so the answer does not depend on
    // the current folder: /opt/app/bin/app gives /opt/app/bin. Passing `error` makes a failed read
    // come back as a value instead of an exception.
    auto self = fs::read_symlink("/proc/self/exe", error);
    if (error) return Err{"the program's own folder is not known: " + error.message()};
    return self.parent_path();
  }
  return Err{"unknown base directory `" + name + "`"};
}

Result<Json> path_resolve_directory(AppCore& core, Window&, const CommandCall& call) {
  std::string directory = YARVO_TRY(arg<std::string>(call, "directory"));
  std::optional<std::string> path = YARVO_TRY(opt_arg<std::string>(call, "path"));
  fs::path out = YARVO_TRY(base_directory(core, directory));
  if (path && !path->empty()) {
    // Appending an absolute path with /= would replace the base folder altogether, so it is
    // refused first.
    if (fs::path(*path).is_absolute())
      return Err{std::string("the path must be relative to the base directory")};
    out /= *path;
  }
  // Normalising works on the text alone: the path need not exist and symbolic links are not
  // followed. A base of /home/u with path "a/../b" gives /home/u/b.
  return Json(out.lexically_normal().string());
}

// Parts are applied from left to right, starting at the process's current folder. From /work, "a"
// and "../b" give /work/b, while "a", "/etc" and "x" give /etc/x. An empty list gives the current
// folder itself.
Result<Json> path_resolve(AppCore&, Window&, const CommandCall& call) {
  std::vector<std::string> paths = YARVO_TRY(arg<std::vector<std::string>>(call, "paths"));
  std::error_code error;
  fs::path out = fs::current_path(error);
  if (error) return Err{"the current folder is not known: " + error.message()};
  for (const auto& part : paths) out /= part;  // an absolute part restarts
  return Json(out.lexically_normal().string());
}

Result<Json> path_normalize(AppCore&, Window&, const CommandCall& call) {
  return path_text(call, "path", [](const fs::path& p) {
    // An empty path stays empty when normalised, so the current folder's name is answered instead.
    if (p.empty()) return Json(".");
    return Json(p.lexically_normal().string());
  });
}

// Unlike path_resolve, this does not start from the current folder, so relative parts give a
// relative result: "a" and "../b" give "b". An absolute part still discards what came before it,
// and an empty last part leaves a trailing slash.
Result<Json> path_join(AppCore&, Window&, const CommandCall& call) {
  std::vector<std::string> paths = YARVO_TRY(arg<std::vector<std::string>>(call, "paths"));
  fs::path out;
  for (const auto& part : paths) out /= part;
  return Json(out.empty() ? std::string(".") : out.lexically_normal().string());
}

// Normalises first so that dots do not count as folders. "/a/b/" gives "/a" and "file.txt" gives
// ".", while "/" and an empty path are errors.
Result<Json> path_dirname(AppCore&, Window&, const CommandCall& call) {
  std::string path = YARVO_TRY(arg<std::string>(call, "path"));
  fs::path p = fs::path(path).lexically_normal();
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();  // "a/b/" names b
  if (!p.has_relative_path()) return Err{"`" + path + "` has no parent folder"};
  const fs::path parent = p.parent_path();
  return Json(parent.empty() ? std::string(".") : parent.string());
}

Result<Json> path_extname(AppCore&, Window&, const CommandCall& call) {
  std::string path = YARVO_TRY(arg<std::string>(call, "path"));
  const auto ext = fs::path(path).filename().extension().string();
  // A lone dot counts as no extension, so "name." fails, as do ".bashrc" and a path ending in a
  // slash. Only the last extension is taken: "a.tar.gz" gives "gz".
  if (ext.size() <= 1) return Err{"`" + path + "` has no extension"};
  return Json(ext.substr(1));
}

Result<Json> path_basename(AppCore&, Window&, const CommandCall& call) {
  std::string path = YARVO_TRY(arg<std::string>(call, "path"));
  std::optional<std::string> ext = YARVO_TRY(opt_arg<std::string>(call, "ext"));
  fs::path p = fs::path(path).lexically_normal();
  if (p.has_relative_path() && !p.has_filename()) p = p.parent_path();
  std::string name = p.filename().string();
  // The root and an empty path have no last component. A ".." is left at the end only when the
  // path climbs above its start, and then it names no entry.
  if (name.empty() || name == "..") return Err{"`" + path + "` has no file name"};
  // The suffix is compared as plain text, dot included: "b.txt" loses ".txt" to become "b", but
  // with "txt" it becomes "b.". The name must be longer than the suffix, so a file called ".txt"
  // is never cut down to nothing.
  if (ext && !ext->empty() && name.size() > ext->size() &&
      name.compare(name.size() - ext->size(), ext->size(), *ext) == 0) {
    name.resize(name.size() - ext->size());
  }
  return Json(name);
}

Result<Json> path_is_absolute(AppCore&, Window&, const CommandCall& call) {
  return path_text(call, "path", [](const fs::path& p) { return Json(p.is_absolute()); });
}

}  // namespace

// Keys have the form `plugin|command`. Handlers share one signature so that the table can hold
// them, although only path_resolve_directory uses the AppCore.
void add_path_commands(PlatformTable& table) {
  table.insert({
      {"path|resolve_directory", path_resolve_directory},
      {"path|resolve", path_resolve},
      {"path|normalize", path_normalize},
      {"path|join", path_join},
      {"path|dirname", path_dirname},
      {"path|extname", path_extname},
      {"path|basename", path_basename},
      {"path|is_absolute", path_is_absolute},
  });
}

}  // namespace yarvo::shell
