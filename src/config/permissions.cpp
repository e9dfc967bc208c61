/*
 * Builds the permission manifests from the command tables. add_pair is the common step: it makes
 * the allow permission and, on request, the deny one, and files each under its own identifier.
 * Plugin manifests also collect a default set, whereas the application manifest has none.
 * build_manifest_table joins them with a core manifest that holds no permissions itself and only
 * names the defaults of plugins.
 */
#include "src/config/permissions.h"

#include "src/config/command_table.h"
#include "src/config/platform_commands.h"

namespace yarvo::config {

namespace {

Permission one_command_permission(bool allow, std::string_view command) {
  Permission permission;
  permission.identifier = permission_identifier(allow, command);
  (allow ? permission.allow : permission.deny).emplace_back(command);
  return permission;
}

void add_pair(PermissionManifest& manifest, std::string_view command, bool with_deny) {
  Permission allow = one_command_permission(true, command);
  // emplace keeps the first entry, so of two names that differ only in "_" and "-" the second
  // would be dropped, as both give one identifier.
  manifest.permissions.emplace(allow.identifier, std::move(allow));
  if (with_deny) {
    Permission deny = one_command_permission(false, command);
    manifest.permissions.emplace(deny.identifier, std::move(deny));
  }
}

PermissionManifest build_plugin_manifest(const PlatformPlugin& plugin) {
  PermissionManifest manifest;
  PermissionSet defaults{"default", "", {}};
  for (std::string_view command : plugin.open) {
    add_pair(manifest, command, true);
    defaults.permissions.push_back(permission_identifier(true, command));
  }
  // Closed commands get both permissions but stay out of the default set, so taking the defaults
  // does not allow them.
  for (std::string_view command : plugin.closed) add_pair(manifest, command, true);
  manifest.default_set = std::move(defaults);
  return manifest;
}

}  // namespace

std::string permission_identifier(bool allow, std::string_view command) {
  std::string identifier = allow ? "allow-" : "deny-";
  for (char c : command) identifier += c == '_' ? '-' : c;
  return identifier;
}

PermissionManifest build_app_manifest() {
  PermissionManifest manifest;
  for (const CommandSpec& command : kCommands) {
    if (command.grant == Grant::None) continue;
    // The game commands are only ever allowed; nothing may be built to deny them.
    add_pair(manifest, command.name, command.grant != Grant::Game);
  }
  return manifest;
}

ManifestTable build_manifest_table() {
  ManifestTable table;
  table.emplace(std::string(kAppManifestKey), build_app_manifest());
  PermissionManifest core;
  PermissionSet core_defaults{"default", "", {}};
  // Entries refer to a plugin's default set by name, so the part before ":default" has to match a
  // key added below.
  for (std::string_view plugin : kCoreDefaultOrder) {
    core_defaults.permissions.push_back("core:" + std::string(plugin) + ":default");
  }
  core.default_set = std::move(core_defaults);
  table.emplace("core", std::move(core));
  for (const PlatformPlugin& plugin : kPlatformPlugins) {
    table.emplace("core:" + std::string(plugin.name), build_plugin_manifest(plugin));
  }
  return table;
}

}  // namespace yarvo::config
