#pragma once

// The configuration record the window shell is built from: identity, package
// information, switches, icons, the asset table and the access-control data.
// Built once at start-up on a thread of its own and read-only afterwards.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/config/assets.h"
#include "src/config/identity.h"
#include "src/config/permissions.h"
#include "src/config/window_icon.h"
#include "support/result.h"
#include "window-shell/core/access/access_table.h"

namespace yarvo::config {

struct AppSection {
  bool declares_windows = false;  // the setup hook opens the splash and main windows itself
  bool tray_icon = false;
  bool global_page_api = true;  // the page API object exists before any page script runs
  bool app_id_from_identifier = false;
};

struct SecuritySection {
  std::optional<std::string> content_security_policy;  // none: local pages get no policy header
  bool freeze_prototype = false;
  bool isolation_frame = false;  // messages reach the command channel directly
  bool local_file_protocol = false;
};

struct Context {
  Identity identity;
  PackageInfo package;
  AppSection app;
  SecuritySection security;
  std::vector<std::string> bundle_icons;  // absolute paths, in packaging order
  std::span<const std::uint8_t, kWindowIconBytes> window_icon = default_window_icon_rgba();
  AssetTable assets;
  ManifestTable manifests;
  shell::AccessTable access;
};

// Builds the record; reads no file, no environment and no user setting. An
// error names the value that did not parse.
Result<Context> build_context(AssetTable assets);

// Runs build_context on a thread with an 8 MiB stack and waits for it. The
// error is the whole line start-up prints before it exits with status 101.
Result<Context> build_context_on_configuration_thread(AssetTable assets = {});

// For main: the record, or the fatal line on standard error and exit status 101.
Context build_context_or_exit();

inline constexpr std::size_t kConfigurationStackBytes = std::size_t{8} << 20;

}  // namespace yarvo::config
