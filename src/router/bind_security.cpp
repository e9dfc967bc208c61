// The security suite's commands. No setup hook registers its state, so in
// every build the router refuses these rows as an unmanaged state before a
// body could run (and the access table refuses them before that).

#include "src/router/bind_security.h"

#include <string_view>
#include <utility>

#include "src/config/build_settings.h"
#include "src/security_suite/security_suite.h"

namespace yarvo::router {
namespace {

const security::SecurityEnv& env() {
  static const security::SecurityEnv value =
      security::system_security_env(std::string(config::kServiceOrigin));
  return value;
}

using security::State;

// Rows whose only input is the state.
using StateOnly = Result<Json> (*)(const security::SecurityEnv&, State&);
// Rows that add one required text.
using StateAndText = Result<Json> (*)(const security::SecurityEnv&, State&, const std::string&);

// Binds rows for one panel address.
class RowBinder {
 public:
  RowBinder(Bindings& b, std::string panel_address) : b_(b), panel_address_(std::move(panel_address)) {}

  void operator()(std::string_view name, Body body) { b_.bind(name, std::move(body), panel_address_); }

  void state_only(std::string_view name, StateOnly body) {
    (*this)(name, [body](Invocation& in) { return body(env(), in.state_as<State>()); });
  }

  void state_and_text(std::string_view name, std::string key, StateAndText body) {
    (*this)(name, [body, key = std::move(key)](Invocation& in) {
      return body(env(), in.state_as<State>(), in.args.text(key));
    });
  }

 private:
  Bindings& b_;
  std::string panel_address_;
};

}  // namespace

void bind_security_rows(Bindings& b, std::string panel_address) {
  b.state_type<State>(config::StateId::Security);
  RowBinder bind(b, std::move(panel_address));

  bind("av_scan", [](Invocation& in) {
    return security::av_scan(env(), in.state_as<State>(), in.args.text("mode"), in.args.opt_text("path"));
  });
  bind("fw_set_rule", [](Invocation& in) {
    return security::fw_set_rule(env(), in.state_as<State>(), in.args.text("name"), in.args.text("action"),
                                 in.args.optional<std::uint16_t>("port"));
  });
  bind("rt_protect", [](Invocation& in) {
    return security::rt_protect(env(), in.state_as<State>(), in.args.get<bool>("on"));
  });
  bind("schedule_add", [](Invocation& in) {
    return security::schedule_add(env(), in.state_as<State>(), in.args.text("mode"), in.args.text("time"));
  });

  bind.state_only("av_update", security::av_update);
  bind.state_only("av_quarantine_list", security::av_quarantine_list);
  bind.state_only("fw_rules", security::fw_rules);
  bind.state_only("status", security::security_status);
  bind.state_only("history", security::history);
  bind.state_only("net_inspect", security::net_inspect);
  bind.state_only("schedule", security::schedule);
  bind.state_only("exclusions", security::exclusions);
  bind.state_only("shield_folders", security::shield_folders);

  bind.state_and_text("av_quarantine", "path", security::av_quarantine);
  bind.state_and_text("av_quarantine_delete", "name", security::av_quarantine_delete);
  bind.state_and_text("av_quarantine_restore", "name", security::av_quarantine_restore);
  bind.state_and_text("usb_scan", "path", security::usb_scan);
  bind.state_and_text("download_check", "path", security::download_check);
  bind.state_and_text("schedule_remove", "id", security::schedule_remove);
  bind.state_and_text("exclusion_add", "path", security::exclusion_add);
  bind.state_and_text("exclusion_remove", "path", security::exclusion_remove);
  bind.state_and_text("shield_add", "folder", security::shield_add);
  bind.state_and_text("shield_remove", "folder", security::shield_remove);
}

void bind_security(Bindings& b) { bind_security_rows(b, std::string(config::kPanelAddress)); }

}  // namespace yarvo::router
