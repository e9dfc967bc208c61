#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace yarvo::fakes {

// A fresh HOME with every XDG folder inside one temporary folder. Shells of
// tests running side by side would otherwise share one web profile, and a
// test that clears its website data (a sign-out) would clear the others'.
struct Profile {
  std::filesystem::path root, home, runtime;

  static Profile make(const std::string& prefix = "profile");
  // The variables that point a child at this profile.
  std::vector<std::pair<std::string, std::string>> variables() const;
};

}  // namespace yarvo::fakes
