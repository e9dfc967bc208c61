// The security suite's commands. No setup hook registers its state, so in
// every build the router refuses these rows as an unmanaged state before a
// body could run (and the access table refuses them before that).

#include "src/config/build_settings.h"
#include "src/router/bindings.h"
#include "src/security_suite/security_suite.h"

namespace yarvo::router {
namespace {

const security::SecurityEnv& env() {
  static const security::SecurityEnv value =
      security::system_security_env(std::string(config::kPanelAddress), std::string(config::kServiceOrigin));
  return value;
}

using security::State;

// Rows whose only input is the state.
using StateOnly = Result<Json> (*)(const security::SecurityEnv&, State&);
// Rows that add one required text.
using StateAndText = Result<Json> (*)(const security::SecurityEnv&, State&, const std::string&);

void bind_state_only(Bindings& b, std::string_view name, StateOnly body) {
  b.bind(name, [body](Invocation& in) { return body(env(), in.state_as<State>()); });
}

void bind_state_and_text(Bindings& b, std::string_view name, std::string key, StateAndText body) {
  b.bind(name, [body, key = std::move(key)](Invocation& in) {
    return body(env(), in.state_as<State>(), in.args.text(key));
  });
}

}  // namespace

void bind_security(Bindings& b) {
  b.state_type<State>(config::StateId::Security);

  b.bind("av_scan", [](Invocation& in) {
    return security::av_scan(env(), in.state_as<State>(), in.args.text("mode"), in.args.opt_text("path"));
  });
  b.bind("fw_set_rule", [](Invocation& in) {
    return security::fw_set_rule(env(), in.state_as<State>(), in.args.text("name"), in.args.text("action"),
                                 in.args.optional<std::uint16_t>("port"));
  });
  b.bind("rt_protect", [](Invocation& in) {
    return security::rt_protect(env(), in.state_as<State>(), in.args.get<bool>("on"));
  });
  b.bind("schedule_add", [](Invocation& in) {
    return security::schedule_add(env(), in.state_as<State>(), in.args.text("mode"), in.args.text("time"));
  });

  bind_state_only(b, "av_update", security::av_update);
  bind_state_only(b, "av_quarantine_list", security::av_quarantine_list);
  bind_state_only(b, "fw_rules", security::fw_rules);
  bind_state_only(b, "status", security::security_status);
  bind_state_only(b, "history", security::history);
  bind_state_only(b, "net_inspect", security::net_inspect);
  bind_state_only(b, "schedule", security::schedule);
  bind_state_only(b, "exclusions", security::exclusions);
  bind_state_only(b, "shield_folders", security::shield_folders);

  bind_state_and_text(b, "av_quarantine", "path", security::av_quarantine);
  bind_state_and_text(b, "av_quarantine_delete", "name", security::av_quarantine_delete);
  bind_state_and_text(b, "av_quarantine_restore", "name", security::av_quarantine_restore);
  bind_state_and_text(b, "usb_scan", "path", security::usb_scan);
  bind_state_and_text(b, "download_check", "path", security::download_check);
  bind_state_and_text(b, "schedule_remove", "id", security::schedule_remove);
  bind_state_and_text(b, "exclusion_add", "path", security::exclusion_add);
  bind_state_and_text(b, "exclusion_remove", "path", security::exclusion_remove);
  bind_state_and_text(b, "shield_add", "folder", security::shield_add);
  bind_state_and_text(b, "shield_remove", "folder", security::shield_remove);
}

}  // namespace yarvo::router
