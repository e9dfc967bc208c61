// The self-update and remote-desktop rows through the shell's own router
// with the slots the setup hook registers: each row takes its own slot and
// its page arguments by the table and reaches its body, on the thread the
// table names. The app-store rows are driven by a real page in
// installs_e2e_test.cpp.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "src/setup/family_states.h"
#include "tests/e2e/installs/router_call.h"
#include "tests/support/environment.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

Json ok(Json value) { return shell::Reply::ok_envelope(std::move(value)); }
Json refused(const std::string& text) { return shell::Reply::error_envelope(text); }

class InstallRows : public ::testing::Test {
 protected:
  void SetUp() override {
    YARVO_REQUIRE_DISPLAY();
    home_ = yarvo::testing::make_temp_dir("installs-home");
    temp_ = yarvo::testing::make_temp_dir("installs-tmp");
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("TMPDIR", temp_.c_str(), 1);
    auto app = yarvo::testing::test_application();
    setup::register_download_slots(app.states());
  }
  Json call(const std::string& name, const char* args) {
    return yarvo::testing::call_router(route_, name, Json::parse(args));
  }

  fs::path home_, temp_;
  const router::Router route_{router::all_family_bindings()};
};

TEST_F(InstallRows, TheUpdateRowsShareTheirSlotAndTakeTheOptionalTotal) {
  EXPECT_EQ(call("yarvo_update_install", "{}"), refused("no download in progress"));
  const std::string file = (temp_ / "yarvo-update" / "Setup.deb").string();
  EXPECT_EQ(call("yarvo_update_begin", R"({"filename":"../../Setup.deb","total":3})"), ok(file));
  EXPECT_EQ(call("yarvo_update_chunk", R"({"data":"aGk="})"), ok(2));
  // Two bytes of an announced three: nothing is started.
  EXPECT_EQ(call("yarvo_update_install", "{}"), refused("size mismatch"));
  EXPECT_EQ(fs::file_size(file), 2u);

  EXPECT_THAT(call("yarvo_update_begin", R"({"filename":"x.deb","total":2.5})")["error"].get<std::string>(),
              StartsWith("invalid args `total` for command `yarvo_update_begin`: "));
  EXPECT_EQ(call("yarvo_update_begin", R"({"filename":"setup.zip"})"), refused("unsupported installer kind"));
  // The app-store slot is a different one.
  EXPECT_EQ(call("yarvo_brevak_chunk", R"({"data":"aGk="})"), refused("no download in progress"));
}

TEST_F(InstallRows, TheRemoteDesktopRowsRunTheirPanelGuardOnAWorker) {
  for (const char* name : {"yarvo_rd_info", "yarvo_rd_start", "yarvo_rd_new_password"}) {
    EXPECT_EQ(call(name, "{}"), refused("not the remote-desktop app")) << name;
  }
  EXPECT_EQ(call("yarvo_rd_set_password", R"({"password":"long enough"})"),
            refused("not the remote-desktop app"));
  EXPECT_THAT(call("yarvo_rd_set_password", "{}")["error"].get<std::string>(),
              StartsWith("invalid args `password` for command `yarvo_rd_set_password`: "));
}

}  // namespace
}  // namespace yarvo
