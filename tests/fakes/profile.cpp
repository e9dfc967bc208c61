/*
 * Creates a home and a runtime folder under a fresh temporary root and lists the variables that
 * lead a child process to them; the subfolder names in make() and variables() have to agree.
 */
#include "tests/fakes/profile.h"

#include <sys/stat.h>

#include "tests/support/environment.h"

namespace yarvo::fakes {

Profile Profile::make(const std::string& prefix) {
  Profile profile;
  profile.root = testing::make_temp_dir(prefix);
  profile.home = profile.root / "home";
  profile.runtime = profile.root / "runtime";
  for (const char* folder : {".config", ".local/share", ".cache", ".local/state"})
    std::filesystem::create_directories(profile.home / folder);
  // The XDG rules want the runtime folder open to its owner only, and create_directories leaves
  // the mode to the umask, hence the chmod.
  std::filesystem::create_directories(profile.runtime);
  ::chmod(profile.runtime.c_str(), 0700);
  return profile;
}

std::vector<std::pair<std::string, std::string>> Profile::variables() const {
  return {{"HOME", home.string()},
          {"XDG_CONFIG_HOME", (home / ".config").string()},
          {"XDG_DATA_HOME", (home / ".local/share").string()},
          {"XDG_CACHE_HOME", (home / ".cache").string()},
          {"XDG_STATE_HOME", (home / ".local/state").string()},
          {"XDG_RUNTIME_DIR", runtime.string()}};
}

}  // namespace yarvo::fakes
