#pragma once

// The permission manifests carried beside the access table: the shell's own
// "__app-acl__" and one per window-shell plugin plus "core". The access check
// reads only the access table; these describe where its grants come from.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace yarvo::config {

struct Permission {
  std::string identifier;  // "allow-fm-new-file", "deny-tts-speak"
  std::optional<std::string> description;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
  std::optional<std::vector<Json>> allowed_scopes;
  std::optional<std::vector<Json>> denied_scopes;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint32_t> version;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // identifiers, in order
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;  // by identifier, byte order
  std::map<std::string, std::vector<std::string>> named_sets;
  std::optional<Json> global_scope;
};

// By manifest key: "__app-acl__", "core", "core:app", ... "core:window".
using ManifestTable = std::map<std::string, PermissionManifest>;

inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// "allow-" or "deny-" and the command name with every "_" written "-".
std::string permission_identifier(bool allow, std::string_view command);

// The shell's manifest: an allow permission for every granted command and a
// deny permission for each of them except the game commands.
PermissionManifest build_app_manifest();

// All eleven manifests.
ManifestTable build_manifest_table();

}  // namespace yarvo::config
