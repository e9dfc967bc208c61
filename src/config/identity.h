#pragma once

// Who the application says it is: product and package names, the parsed
// package version and the description, all formed from the build settings.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace yarvo::config {

// A version by the Semantic Versioning 2.0.0 rules.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without "-"; empty when none
  std::string build;        // without "+"; empty when none
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// "1.0.0", "2.1.3-rc.1+build.5"; an error text naming the input otherwise.
Result<SemVer> parse_semver(std::string_view text);

struct Identity {
  std::string product_name;  // "Yarvo-simulation"
  std::string version_text;  // "1.0.0" (not the shell version of the panel address)
  std::string identifier;    // "io.yarvo.desktop.simulation"
};

struct PackageInfo {
  std::string name;  // equal to the product name
  SemVer version;
  std::string authors;
  std::string description;   // "Yarvo desktop standalone — simulation"
  std::string package_name;  // "yarvo_simulation"
};

Identity build_identity();
// Fails only when the version text of the build does not parse.
Result<PackageInfo> build_package_info();

}  // namespace yarvo::config
