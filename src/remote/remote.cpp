#include "src/remote/remote.h"

#include <sys/wait.h>

#include "support/spawn.h"
#include "support/text.h"

namespace yarvo::remote {

namespace {

constexpr const char* kNotThePanel = "not the remote-desktop app";
constexpr const char* kNotInstalled = "engine not installed";
constexpr std::size_t kMinPasswordCharacters = 8;
constexpr std::size_t kMaxPasswordBytes = 128;

}  // namespace

bool is_remote_desktop_panel(const RemoteEnv& env) {
  return env.panel_address.find("app/remote-desktop") != std::string::npos;
}

bool remote_password_acceptable(std::string_view password) {
  if (password.size() > kMaxPasswordBytes || !is_valid_utf8(password)) return false;
  if (password.find_first_of("\"'") != std::string_view::npos) return false;
  std::size_t characters = 0;
  for (const char c : password) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return characters >= kMinPasswordCharacters;
}

Result<Json> yarvo_rd_start(const RemoteEnv& env) {
  if (!is_remote_desktop_panel(env)) return Err{kNotThePanel};
  YARVO_TRY(run_program({"systemctl", "--user", "start", kServiceName}));
  return Json(nullptr);
}

Result<Json> yarvo_rd_set_password(const RemoteEnv& env, const std::string& password) {
  if (!is_remote_desktop_panel(env)) return Err{kNotThePanel};
  if (!remote_password_acceptable(password)) return Err{"bad password"};
  const auto engine = find_remote_engine(env);
  if (!engine) return Err{kNotInstalled};
  // The password goes to the engine's arguments and nowhere else: it is
  // never written to a log or an error text.
  YARVO_TRY(run_program({"pkexec", *engine, "--password", password}));
  return Json(nullptr);
}

Result<Json> yarvo_rd_new_password(const RemoteEnv& env) {
  if (!is_remote_desktop_panel(env)) return Err{kNotThePanel};
  const auto engine = find_remote_engine(env);
  if (!engine) return Err{kNotInstalled};
  YARVO_TRY(run_remote_engine(*engine, "--yarvo-new-password"));
  return Json(nullptr);
}

Result<Json> yarvo_rd_info(const RemoteEnv& env) {
  if (!is_remote_desktop_panel(env)) return Err{kNotThePanel};
  const auto engine = find_remote_engine(env);
  if (!engine) return Json{{"installed", false}};
  const std::string output = YARVO_TRY(run_remote_engine(*engine, "--yarvo-info"));
  return engine_info_from_output(output);
}

}  // namespace yarvo::remote
