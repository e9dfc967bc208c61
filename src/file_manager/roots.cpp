/*
 * Builds the start points of the file manager: the home folder, the user's standard folders and
 * the mounted drives. fm_roots gathers the home path, the user-dirs file and the mount table, and
 * roots_from turns these texts into the answer, touching the disk only to test whether a candidate
 * is a folder. An input that can't be read counts as empty text, which leaves the default folder
 * names and the "/" drive.
 */
#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include "src/file_manager/browse_internals.h"
#include "src/file_manager/file_entry.h"
#include "src/file_manager/file_manager.h"
#include "src/file_manager/path_lexics.h"
#include "support/lines.h"
#include "support/read_file.h"
#include "support/text.h"

namespace yarvo::file_manager {

namespace {

// `variable` is the name looked up in the user-dirs text; `default_folder` is the name under home
// used when that lookup gives nothing.
struct PlaceRow {
  const char* id;
  const char* default_folder;
  std::string_view variable;
};

constexpr std::array<PlaceRow, 6> kPlaces{{
    {"desktop", "Desktop", "XDG_DESKTOP_DIR"},
    {"documents", "Documents", "XDG_DOCUMENTS_DIR"},
    {"downloads", "Downloads", "XDG_DOWNLOAD_DIR"},
    {"pictures", "Pictures", "XDG_PICTURES_DIR"},
    {"music", "Music", "XDG_MUSIC_DIR"},
    {"videos", "Videos", "XDG_VIDEOS_DIR"},
}};

// The search goes on after each match in the original text, so inserted text is never scanned
// again. `from` must not be empty, or the position would never advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string replaced;
  std::size_t pos = 0;
  for (std::size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, pos)) {
    replaced.append(text.substr(pos, found - pos)).append(to);
    pos = found + from.size();
  }
  replaced.append(text.substr(pos));
  return replaced;
}

// The configured value of one folder variable, or empty.
std::string user_dir_value(const std::vector<std::string_view>& lines, std::string_view variable,
                           const std::string& home) {
  for (const auto line : lines) {
    // The first line that starts with the name decides, even if it has no "=" and so yields an
    // empty value. A commented-out line starts with "#" and does not match.
    if (!line.starts_with(variable)) continue;
    const std::size_t equals = line.find('=');
    std::string_view value = equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);
    value = trim_unicode(value);
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    // With home "/home/u", the line XDG_MUSIC_DIR="$HOME/Music" gives /home/u/Music.
    return replace_all(value, "$HOME", home);
  }
  return {};
}

bool is_folder(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string read_text_file(const std::string& path) {
  auto text = read_file(path);
  return text && is_valid_utf8(*text) ? std::move(text).value() : std::string{};
}

}  // namespace

Json roots_from(const std::string& home, std::string_view user_dirs, std::string_view mounts) {
  Json::array_t places;
  places.push_back(Json{{"id", "home"}, {"path", home}});
  const auto user_dir_lines = split_lines(user_dirs);
  for (const auto& row : kPlaces) {
    std::string candidate = join_path(home, row.default_folder);
    // A configured value replaces the default even when it is not a folder; the place is then left
    // out rather than falling back.
    if (std::string configured = user_dir_value(user_dir_lines, row.variable, home); !configured.empty()) {
      candidate = std::move(configured);
    }
    // Comparing components ignores a trailing slash: a variable set to "$HOME/" gives "/home/u/",
    // which equals "/home/u", so home is not listed twice.
    if (is_folder(candidate) && path_components(candidate) != path_components(home)) {
      places.push_back(Json{{"id", row.id}, {"path", lossy_utf8(candidate)}});
    }
  }

  Json::array_t drives;
  drives.push_back(Json{{"name", "/"}, {"path", "/"}});
  for (const auto line : split_lines(mounts)) {
    const auto fields = split_unicode_white_space(line);
    if (fields.size() < 3) continue;
    // The mount table writes a space inside a path as \040, so it is decoded only after the line
    // is split. "/dev/sdb1 /media/u/My\040Disk vfat" gives the path "/media/u/My Disk" and the
    // name "My Disk".
    const std::string mount_point = replace_all(fields[1], "\\040", " ");
    if (!fields[0].starts_with("/dev/")) continue;
    if (!mount_point.starts_with("/media/") && !mount_point.starts_with("/mnt/") &&
        !mount_point.starts_with("/run/media/")) {
      continue;
    }
    const auto name = last_name(mount_point);
    drives.push_back(
        Json{{"name", std::string(name ? *name : std::string_view(mount_point))}, {"path", mount_point}});
  }
  return Json{{"drives", std::move(drives)}, {"places", std::move(places)}, {"sep", "/"}};
}

Result<Json> fm_roots() {
  const char* home_value = std::getenv("HOME");
  // An unset HOME and one that is not valid UTF-8 are both treated as empty.
  std::string home = home_value && is_valid_utf8(home_value) ? home_value : "";
  const std::string user_dirs =
      home.empty() ? std::string{} : read_text_file(join_path(home, ".config/user-dirs.dirs"));
  return roots_from(home, user_dirs, read_text_file("/proc/mounts"));
}

}  // namespace yarvo::file_manager
