// The security suite's commands. No setup hook registers its state, so in
// every build the router refuses these rows as an unmanaged state before a
// body could run (and the access table refuses them before that).

#include "src/router/bind_security_suite.h"

#include <string>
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

template <class Row>
void state_only(PanelBindings& b, StateOnly body) {
  b.bind<Row>([body](State& state) { return body(env(), state); });
}

// `text` names the row's one field the body gets.
template <class Row>
void state_and_text(PanelBindings& b, std::string Row::Args::*text, StateAndText body) {
  b.bind<Row>(
      [body, text](State& state, const typename Row::Args& args) { return body(env(), state, args.*text); });
}

}  // namespace

void bind_security_suite_rows(Bindings& bindings, std::string panel_address) {
  PanelBindings b(bindings, std::move(panel_address));

  b.bind<cmd::AvScan>([](State& state, const cmd::AvScanArgs& args) {
    return security::av_scan(env(), state, args.mode, args.path);
  });
  b.bind<cmd::FwSetRule>([](State& state, const cmd::FwSetRuleArgs& args) {
    return security::fw_set_rule(env(), state, args.name, args.action, args.port);
  });
  b.bind<cmd::RtProtect>([](State& state, const cmd::RtProtectArgs& args) {
    return security::rt_protect(env(), state, args.on);
  });
  b.bind<cmd::ScheduleAdd>([](State& state, const cmd::ScheduleAddArgs& args) {
    return security::schedule_add(env(), state, args.mode, args.time);
  });

  state_only<cmd::AvUpdate>(b, security::av_update);
  state_only<cmd::AvQuarantineList>(b, security::av_quarantine_list);
  state_only<cmd::FwRules>(b, security::fw_rules);
  state_only<cmd::Status>(b, security::security_status);
  state_only<cmd::History>(b, security::history);
  state_only<cmd::NetInspect>(b, security::net_inspect);
  state_only<cmd::Schedule>(b, security::schedule);
  state_only<cmd::Exclusions>(b, security::exclusions);
  state_only<cmd::ShieldFolders>(b, security::shield_folders);

  state_and_text<cmd::AvQuarantine>(b, &cmd::AvQuarantineArgs::path, security::av_quarantine);
  state_and_text<cmd::AvQuarantineDelete>(b, &cmd::AvQuarantineDeleteArgs::name,
                                          security::av_quarantine_delete);
  state_and_text<cmd::AvQuarantineRestore>(b, &cmd::AvQuarantineRestoreArgs::name,
                                           security::av_quarantine_restore);
  state_and_text<cmd::UsbScan>(b, &cmd::UsbScanArgs::path, security::usb_scan);
  state_and_text<cmd::DownloadCheck>(b, &cmd::DownloadCheckArgs::path, security::download_check);
  state_and_text<cmd::ScheduleRemove>(b, &cmd::ScheduleRemoveArgs::id, security::schedule_remove);
  state_and_text<cmd::ExclusionAdd>(b, &cmd::ExclusionAddArgs::path, security::exclusion_add);
  state_and_text<cmd::ExclusionRemove>(b, &cmd::ExclusionRemoveArgs::path, security::exclusion_remove);
  state_and_text<cmd::ShieldAdd>(b, &cmd::ShieldAddArgs::folder, security::shield_add);
  state_and_text<cmd::ShieldRemove>(b, &cmd::ShieldRemoveArgs::folder, security::shield_remove);
}

void bind_security_suite(Bindings& b) { bind_security_suite_rows(b, std::string(config::kPanelAddress)); }

}  // namespace yarvo::router
