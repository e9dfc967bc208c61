#include "src/config/access.h"

#include <array>
#include <string_view>

#include "src/config/build_settings.h"
#include "src/config/command_table.h"
#include "src/config/platform_commands.h"

namespace yarvo::config {

namespace {

using shell::AccessEntry;
using shell::LabelPattern;
using shell::UrlPattern;

constexpr std::array<std::string_view, 3> kStandardWindows{"main", "yarvo-battle-*", "private-*"};
constexpr std::array<std::string_view, 2> kGameWindows{"main", "yarvo-battle-*"};

template <std::size_t N>
std::vector<LabelPattern> compile_labels(const std::array<std::string_view, N>& sources) {
  std::vector<LabelPattern> patterns;
  patterns.reserve(N);
  for (std::string_view source : sources) patterns.push_back(LabelPattern::compile(std::string(source)));
  return patterns;
}

Result<AccessEntry> entry(const std::vector<LabelPattern>& windows, std::optional<std::string> remote) {
  AccessEntry made;
  made.window_patterns = windows;
  if (remote) {
    Result<UrlPattern> pattern = UrlPattern::compile(*remote);
    if (!pattern) return Err{"page pattern \"" + *remote + "\": " + pattern.error()};
    made.remote = std::move(pattern).value();
  }
  return made;
}

struct Grants {
  std::vector<AccessEntry> standard;
  std::vector<AccessEntry> game;
};

Result<Grants> compile_grants(const AccessOrigins& origins) {
  const std::vector<LabelPattern> standard_windows = compile_labels(kStandardWindows);
  const std::vector<LabelPattern> game_windows = compile_labels(kGameWindows);

  Grants grants;
  const std::array<std::optional<std::string>, 4> standard_pages{
      std::nullopt, "https://" + origins.service_host, "https://" + origins.second_host,
      "https://*." + origins.service_domain};
  for (const std::optional<std::string>& page : standard_pages) {
    grants.standard.push_back(YARVO_TRY(entry(standard_windows, page)));
  }
  grants.game.push_back(YARVO_TRY(entry(game_windows, "https://" + origins.service_host)));
  return grants;
}

}  // namespace

AccessOrigins compiled_origins() {
  return AccessOrigins{std::string(kServiceHost), std::string(kSecondHost), std::string(kServiceDomain)};
}

std::vector<std::string> platform_command_keys() {
  std::vector<std::string> keys;
  for (const PlatformPlugin& plugin : kPlatformPlugins) {
    for (std::string_view command : plugin.open) {
      keys.push_back("plugin:" + std::string(plugin.name) + "|" + std::string(command));
    }
  }
  return keys;
}

Result<shell::AccessTable> build_access_table(const AccessOrigins& origins) {
  Result<Grants> grants = compile_grants(origins);
  if (!grants) return Err{"access table: " + grants.error()};
  shell::AccessTable table;
  table.has_app_manifest = true;
  for (const CommandSpec& command : kCommands) {
    if (command.grant == Grant::None) continue;
    table.allowed.emplace(std::string(command.name),
                          command.grant == Grant::Game ? grants->game : grants->standard);
  }
  for (std::string& key : platform_command_keys()) table.allowed.emplace(std::move(key), grants->standard);
  return table;
}

}  // namespace yarvo::config
