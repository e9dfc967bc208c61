// Each panel family's rows as the router binds them, for an address that
// does not name the family's panel: every row is refused with the family's
// own text before its body does anything, and the address is matched as a
// plain, case-sensitive substring. In its own panel, a family whose state
// is poisoned answers with its own text, which is the family's to give.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/pc_optimizer/pc_optimizer.h"
#include "src/router/bind_file_manager.h"
#include "src/router/bind_pc_optimizer.h"
#include "src/router/bind_security_suite.h"
#include "src/router/bind_system_monitor.h"
#include "src/router/bind_terminal.h"
#include "src/security_suite/security_suite.h"
#include "src/system_monitor/system_monitor.h"
#include "src/terminal/terminal.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/unit/file_manager/file_tree.h"
#include "tests/unit/router_files/routed_calls.h"
#include "tests/unit/terminal/page_stand_in.h"

namespace yarvo::router::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFileText = "file commands are only available in the File Manager app";
constexpr const char* kTerminalText = "terminal commands are only available in the Terminal app";
constexpr const char* kSysmonText = "system monitor commands are only available in the System Monitor app";
constexpr const char* kOptimizerText = "pc optimizer commands are only available in the PC Optimizer app";
constexpr const char* kSecurityText = "security suite commands are only available in the Security Suite app";

using BindRows = std::function<void(Bindings&, std::string)>;

// The rows of every panel family bound for `address`, with each family's
// state registered, so that only the panel stands between a call and its body.
class PanelFamilies {
 public:
  explicit PanelFamilies(const std::string& address)
      : calls_(make_router(address)), terminal_(std::make_shared<terminal::SharedTerminalState>()) {
    calls_.states().manage_shared(terminal_);
    calls_.states().manage<Guarded<sysmon::SysmonState>>(sysmon::SystemFiles(), sysmon::system_clock());
    calls_.states().manage<optimizer::State>();
    calls_.states().manage<security::State>();
  }

  RoutedCalls& calls() { return calls_; }
  std::uint32_t terminals_started() { return terminal_->lock().value()->last_id; }
  template <class State>
  void poison() {
    calls_.states().state<State>("state", "test").value()->poison();
  }

 private:
  static Router make_router(const std::string& address) {
    Bindings bindings;
    bind_file_manager_rows(bindings, address);
    bind_terminal_rows(bindings, address, [](const shell::CommandCall&) {
      static terminal::testing::PageStandIn page;
      return terminal::PtyEventRelay::create(page);
    });
    bind_system_monitor_rows(bindings, address);
    bind_pc_optimizer_rows(bindings, address);
    bind_security_suite_rows(bindings, address);
    return Router(std::move(bindings));
  }

  RoutedCalls calls_;
  std::shared_ptr<terminal::SharedTerminalState> terminal_;
};

struct Row {
  const char* command;
  Json args;
};

// Sets the optimizer's variables to a scratch folder for the test, so that a
// clean-up that ran by mistake would touch nothing of the machine's.
class ScratchVariables {
 public:
  explicit ScratchVariables(const fs::path& dir) {
    for (const char* name :
         {"HOME", "TMPDIR", "LOGS_DIR", "THUMBNAILS_DIR", "BROWSER_CACHE_DIR", "RECYCLE_BIN"}) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      ::setenv(name, dir.c_str(), 1);
    }
  }
  ~ScratchVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(PanelRefusals, EveryRowOfAFamilyRefusesWithItsTextOutsideItsPanel) {
  const fs::path dir = yarvo::testing::make_temp_dir("panel-refusals");
  const ScratchVariables variables(dir);
  fs::create_directory(dir / "keep");
  yarvo::testing::write_file(dir / "a.tmp", "x");
  const std::string made = (dir / "made").native();
  const std::string kept = (dir / "keep").native();
  const std::string none = (dir / "none").native();
  const Json no_args = Json::object();
  // Numbers no process or session has: a body that ran by mistake finds nothing.
  constexpr std::uint32_t kNoPid = 4000000000u;

  const struct {
    const char* text;
    std::vector<const char*> addresses;
    std::vector<Row> rows;
  } families[] = {
      {kFileText,
       {file_manager::testing::kOtherPanel, "https://x.test/app/File-Manager",
        "https://x.test/appfile-manager"},
       {{"fm_roots", no_args},
        {"fm_list", {{"path", "/"}}},
        {"fm_props", {{"path", "/"}}},
        {"fm_search", {{"root", "/"}, {"query", "x"}}},
        {"fm_preview", {{"path", "/etc/hostname"}}},
        {"fm_copy", {{"sources", {kept}}, {"dest", made}}},
        {"fm_move", {{"sources", {kept}}, {"dest", made}}},
        {"fm_rename", {{"path", kept}, {"name", "made"}}},
        {"fm_new_file", {{"path", made}}},
        {"fm_mkdir", {{"path", made}}},
        {"fm_trash", {{"paths", {kept}}}},
        {"fm_open", {{"path", none}}}}},
      {kTerminalText,
       {"https://service.test/app/file-manager?standalone=1&sv=1.0.0.85",
        "https://service.test/App/Terminal"},
       {{"pty_shells", no_args},
        {"pty_spawn", no_args},
        {"pty_write", {{"id", 1}, {"data", "x"}}},
        {"pty_resize", {{"id", 1}, {"cols", 80}, {"rows", 24}}},
        {"pty_kill", {{"id", 1}}}}},
      {kSysmonText,
       {"https://yarvo.example/app/terminal", "https://yarvo.example/App/System-Monitor",
        "https://yarvo.example/app/pc-optimizer", "https://yarvo.example/app/simulation"},
       {{"sysmon_snapshot", no_args},
        {"sysmon_processes", no_args},
        {"sysmon_kill", {{"pid", kNoPid}, {"tree", false}}},
        {"sysmon_gpus", no_args},
        {"sysmon_priority", {{"pid", kNoPid}, {"level", "low"}}},
        {"sysmon_run", {{"cmd", "true"}}},
        {"sysmon_app_windows", no_args},
        {"sysmon_services", no_args},
        {"sysmon_startup", no_args}}},
      {kOptimizerText,
       {"https://yarvo.example/app/simulation?standalone=1&sv=1.0.0.85"},
       {{"opt_disk_usage", no_args},
        {"opt_services", no_args},
        {"opt_startup", no_args},
        {"opt_scan_junk", no_args},
        {"opt_clean", no_args}}},
      {kSecurityText,
       {"https://yarvo.example/app/simulation?standalone=1&sv=1.0.0.85"},
       {{"status", no_args},
        {"rt_protect", {{"on", true}}},
        {"shield_folders", no_args},
        {"shield_add", {{"folder", kept}}},
        {"shield_remove", {{"folder", kept}}},
        {"schedule", no_args},
        {"schedule_add", {{"mode", "quick"}, {"time", "08:30"}}},
        {"schedule_remove", {{"id", "7"}}},
        {"exclusions", no_args},
        {"exclusion_add", {{"path", kept}}},
        {"exclusion_remove", {{"path", kept}}},
        {"history", no_args},
        {"av_scan", {{"mode", "custom"}, {"path", none}}},
        {"usb_scan", {{"path", none}}},
        {"download_check", {{"path", none}}},
        {"av_update", no_args},
        {"av_quarantine", {{"path", (dir / "a.tmp").native()}}},
        {"av_quarantine_list", no_args},
        {"av_quarantine_restore", {{"name", "a.tmp"}}},
        {"av_quarantine_delete", {{"name", "a.tmp"}}},
        {"fw_rules", no_args},
        {"fw_set_rule", {{"name", "web"}, {"action", "allow"}}},
        {"net_inspect", no_args}}},
  };
  for (const auto& family : families) {
    for (const char* address : family.addresses) {
      SCOPED_TRACE(address);
      PanelFamilies elsewhere(address);
      for (const Row& row : family.rows)
        EXPECT_EQ(elsewhere.calls().error_of(row.command, row.args), family.text) << row.command;
      EXPECT_EQ(elsewhere.terminals_started(), 0u);
    }
  }
  // Nothing was made, moved, trashed or cleaned.
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::is_directory(kept));
  EXPECT_TRUE(fs::exists(dir / "a.tmp"));
}

TEST(PoisonedStates, EachFamilyAnswersBusyWhereItsStateIsPoisoned) {
  const struct {
    const char* address;
    std::function<void(PanelFamilies&)> poison;
    Row row;
  } families[] = {
      {"https://yarvo.example/app/security-suite",
       &PanelFamilies::poison<security::State>,
       {"shield_folders", Json::object()}},
      {"https://yarvo.example/app/pc-optimizer",
       &PanelFamilies::poison<optimizer::State>,
       {"opt_disk_usage", Json::object()}},
      {"https://yarvo.example/app/system-monitor",
       &PanelFamilies::poison<Guarded<sysmon::SysmonState>>,
       {"sysmon_snapshot", Json::object()}},
      {"https://service.test/app/terminal",
       &PanelFamilies::poison<terminal::SharedTerminalState>,
       {"pty_write", {{"id", 1}, {"data", "x"}}}},
  };
  for (const auto& family : families) {
    PanelFamilies own(family.address);
    family.poison(own);
    EXPECT_EQ(own.calls().error_of(family.row.command, family.row.args), "busy") << family.row.command;
  }
}

TEST(PanelRefusals, AnAddressThatContainsThePanelAnywhereIsAdmitted) {
  const struct {
    const char* address;
    const char* command;
  } admitted[] = {
      {file_manager::testing::kFileManagerPanel, "fm_roots"},
      {"https://x.test/en/app/file-manager", "fm_roots"},
      {"https://service.test/app/terminal?standalone=1&sv=1.0.0.85", "pty_shells"},
      {"https://yarvo.example/app/system-monitors-old", "sysmon_snapshot"},
  };
  for (const auto& c : admitted) {
    PanelFamilies own(c.address);
    EXPECT_TRUE(own.calls().call(c.command).value("ok", false)) << c.address << " " << c.command;
  }
}

}  // namespace
}  // namespace yarvo::router::testing
