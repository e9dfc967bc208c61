/*
 * Drives the security commands through FakeSecurity and compares the JSON or the error text each
 * one answers. Two tests walk every_command: one gives each command a fresh State and looks its
 * answer up by name in two tables, the other poisons the State first and expects busy wherever
 * takes_lock is set. The other two tests keep a single State across their calls, so the order of
 * those calls matters: they show which settings a later read sees and which are merely echoed.
 */
#include <gtest/gtest.h>

#include "src/security_suite/security_suite.h"
#include "tests/unit/security_suite/commands.h"
#include "tests/unit/security_suite/fixture.h"

namespace yarvo::security {
namespace {

using testing::every_command;
using testing::FakeSecurity;

TEST(SecurityCommands, AnswerOnAFreshState) {
  FakeSecurity fake;
  // The same text goes to every_command and into the answers that echo a path, so both sides have
  // to use this one variable.
  const std::string missing = (fake.dir / "missing").string();
  // A command found in neither table fails the count check in the loop, so a new command needs a
  // row here or in failures.
  const std::map<std::string, Json> expected = {
      {"status", Json::parse(R"({"quarantine_count": 0, "rt_dirs": [], "rt_on": false, "shield": []})")},
      {"rt_protect", Json::parse(R"({"dirs": [], "on": true})")},
      {"shield_folders", Json::parse(R"({"folders": []})")},
      {"shield_add", Json::parse(R"({"folders": ["/media/usb"]})")},
      {"shield_remove", Json::parse(R"({"folders": []})")},
      {"schedule", Json::parse(R"({"items": []})")},
      {"schedule_add", Json::parse(R"({"added": {"mode": "quick", "time": "08:30"}})")},
      {"schedule_remove", Json::parse(R"({"removed": "7"})")},
      {"exclusions", Json::parse(R"({"paths": []})")},
      {"exclusion_add", Json::parse(R"({"added": "/srv"})")},
      {"exclusion_remove", Json::parse(R"({"removed": "/srv"})")},
      {"history", Json::parse(R"({"events": []})")},
      {"av_scan",
       Json{
           {"files", Json::array()}, {"infected", 0}, {"mode", "custom"}, {"root", missing}, {"scanned", 1}}},
      {"usb_scan", Json{{"infected", Json::array()}, {"path", missing}, {"scanned", 0}}},
      {"download_check", Json{{"infected", false}, {"path", missing}, {"signature", nullptr}}},
      {"av_update", Json{{"message", "offline — last signatures kept"},
                         {"mirror", "https://yarvo.example/clamav"},
                         {"online", false}}},
      {"av_quarantine_list", Json::parse(R"({"items": []})")},
      {"fw_rules", Json::parse(R"({"engine": "ufw", "rules": []})")},
      {"fw_set_rule", Json::parse(R"({"action": "allow", "engine": "ufw", "set": "web"})")},
      {"net_inspect", Json::parse(R"({"connections": [], "engine": "ss"})")},
  };
  // This table is asked first: a name listed in both would be held to its error text.
  const std::map<std::string, std::string> failures = {
      {"av_quarantine", "cannot read file"},
      {"av_quarantine_restore", "not quarantined"},
      {"av_quarantine_delete", "not quarantined"},
  };
  for (const auto& command : every_command(missing)) {
    SCOPED_TRACE(command.name);
    State state;  // fresh for each command
    const auto answer = command.call(fake.env(), state);
    if (failures.count(command.name)) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), failures.at(command.name));
    } else {
      ASSERT_TRUE(answer.ok()) << answer.error();
      // Checked before at(), which throws on a name that has no row. ASSERT also leaves the test,
      // so commands after the first bad one are not run.
      ASSERT_TRUE(expected.count(command.name));
      EXPECT_EQ(*answer, expected.at(command.name));
    }
  }
}

TEST(SecurityCommands, PoisonedStateAnswersBusyExceptTheFolderScan) {
  FakeSecurity fake;
  for (const auto& command : every_command((fake.dir / "x").string())) {
    SCOPED_TRACE(command.name);
    State state;
    // The State is spoiled before the call, so a command that takes the lock has to give up at
    // once.
    state.poison();
    const auto answer = command.call(fake.env(), state);
    if (command.takes_lock) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), "busy");
    } else {
      EXPECT_TRUE(answer.ok());
    }
  }
  // One fake serves the whole loop, so this covers every command: none of them got as far as
  // starting a tool.
  EXPECT_TRUE(fake.tools.calls.empty());
}

TEST(SecurityCommands, ShieldFoldersAreTextsKeptInOrder) {
  FakeSecurity fake;
  State state;
  const auto env = fake.env();
  auto folders = [](const Result<Json>& answer) { return answer->at("folders"); };
  EXPECT_EQ(folders(shield_add(env, state, "/a")), Json::array({"/a"}));
  EXPECT_EQ(folders(shield_add(env, state, "/b")), Json::array({"/a", "/b"}));
  // Adding a listed folder again succeeds and leaves the list as it was, with /a still in first
  // place.
  EXPECT_EQ(folders(shield_add(env, state, "/a")), Json::array({"/a", "/b"}));
  // Entries are compared as plain text, so /a/ stands beside /a, and removing /a below leaves /a/
  // in the list.
  EXPECT_EQ(folders(shield_add(env, state, "/a/")), Json::array({"/a", "/b", "/a/"}));
  EXPECT_EQ(folders(shield_remove(env, state, "/nowhere")), Json::array({"/a", "/b", "/a/"}));
  EXPECT_EQ(folders(shield_remove(env, state, "/a")), Json::array({"/b", "/a/"}));
  EXPECT_EQ(folders(shield_folders(env, state)), Json::array({"/b", "/a/"}));
  EXPECT_EQ(security_status(env, state)->at("shield"), Json::array({"/b", "/a/"}));
}

TEST(SecurityCommands, SwitchAndEchoesKeepOnlyWhatTheyShould) {
  FakeSecurity fake;
  State state;
  const auto env = fake.env();
  // The switch is read back through a second command, which shows that it is kept in the State and
  // not just in the answer.
  ASSERT_TRUE(rt_protect(env, state, true).ok());
  EXPECT_EQ(security_status(env, state)->at("rt_on"), true);
  EXPECT_EQ(rt_protect(env, state, false)->at("on"), false);
  EXPECT_EQ(security_status(env, state)->at("rt_on"), false);

  // Both adds answer with success, yet the reads below find nothing: the item and path lists stay
  // empty and history has no event for either.
  ASSERT_TRUE(schedule_add(env, state, "full", "02:00").ok());
  ASSERT_TRUE(exclusion_add(env, state, "/srv").ok());
  EXPECT_EQ(*schedule(env, state), Json::parse(R"({"items": []})"));
  EXPECT_EQ(*exclusions(env, state), Json::parse(R"({"paths": []})"));
  EXPECT_EQ(*history(env, state), Json::parse(R"({"events": []})"));
}

}  // namespace
}  // namespace yarvo::security
