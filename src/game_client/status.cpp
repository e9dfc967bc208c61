/*
 * Holds what the game commands share: the error text, the choice of the game folder, the copy of a
 * job's status and its two JSON forms, and the count of partly downloaded bytes. Command answers
 * and progress events are both filled by status_members, so they carry the same members.
 */
#include "src/game_client/status.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "support/folders.h"

namespace yarvo::game {

std::string game_error_json(const std::string& code, const std::string& message) {
  OrderedJson error;
  error["code"] = code;
  error["message"] = message;
  return to_compact_json(error);
}

Result<std::filesystem::path> game_folder(const EnvironmentGetter& environment) {
  // A relative path counts as unset, so the result does not depend on the working directory
  // through these two variables.
  auto absolute = [&](const char* name) -> const char* {
    const char* value = environment(name);
    return value && value[0] == '/' ? value : nullptr;
  };
  // Used as it stands, while the other bases get a suffix: XDG_DATA_HOME "/data" gives
  // "/data/yarvo/battle".
  if (const char* own = absolute("YARVO_GAME_DIR")) return std::filesystem::path(own);
  std::filesystem::path base;
  if (const char* data = absolute("XDG_DATA_HOME")) {
    base = data;
  } else if (const char* home = environment("HOME"); home && home[0] != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return Err{game_error_json("no-folder", "no per-user folder")};
  }
  return base / "yarvo" / "battle";
}

Result<std::filesystem::path> game_folder() {
  return game_folder([](const char* name) { return std::getenv(name); });
}

JobStatus game_job_status(const std::optional<InstallJobHandles>& job) {
  if (!job) return idle_job_status();
  auto held = job->status->lock();
  if (!held) return empty_job_status();
  return **held;
}

namespace {

// The JSON type J decides the member order; a member added here reaches both the answer and the
// event.
template <class J>
J status_members(const JobStatus& status) {
  J value;
  value["state"] = status.state;
  value["pack"] = status.pack;
  value["bytes"] = status.bytes;
  value["total"] = status.total;
  // JSON has no infinity or NaN, so such a rate is sent as null.
  value["mbps"] = std::isfinite(status.mbps) ? J(status.mbps) : J(nullptr);
  value["file"] = status.file;
  value["files_done"] = status.files_done;
  value["files_total"] = status.files_total;
  value["code"] = status.code ? J(*status.code) : J(nullptr);
  value["message"] = status.message ? J(*status.message) : J(nullptr);
  return value;
}

}  // namespace

Result<Json> game_progress_value(const JobStatus& status) {
  try {
    return status_members<Json>(status);
  } catch (const std::exception& error) {
    return Err{std::string(error.what())};
  }
}

OrderedJson game_progress_payload(const JobStatus& status) { return status_members<OrderedJson>(status); }

std::uint64_t partial_download_bytes(const std::filesystem::path& game_dir) {
  const std::filesystem::path parts = game_dir / ".parts";
  const auto names = folder_entry_names(parts.native());
  if (!names) return 0;
  std::uint64_t total = 0;
  for (const std::string& name : *names) {
    const auto dot = name.rfind('.');
    // The last dot decides: "a.zip.part" counts, while ".part", "part" and "a.part.tmp" do not.
    if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "part") continue;
    struct stat info {};
    // An entry that cannot be read, for example one removed since the listing, adds nothing.
    if (::lstat((parts / name).c_str(), &info) == 0) total += static_cast<std::uint64_t>(info.st_size);
  }
  return total;
}

}  // namespace yarvo::game
