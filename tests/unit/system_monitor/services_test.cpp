/*
 * Turns the text of system tools and desktop files into JSON records and checks the rules for odd
 * input. The line and key parsers are called on plain strings, and the autostart scan runs on
 * temporary folders with real files, links and permissions. The sysmon_ functions run through a
 * FakeEnv, whose tools return prepared output and record each call, so both the command line and
 * the parsed answer can be compared.
 */
#include "src/system_monitor/services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "src/system_monitor/system_monitor.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/unit/system_monitor/fixture.h"

namespace yarvo::sysmon {
namespace {

TEST(ServiceRecords, LinesBecomeRecords) {
  // The first two fields are the name and start type, the next two are joined with a slash, and
  // the rest form the display name with single spaces between the words. Four fields are the
  // minimum, which leaves the display name empty; fewer give no record. The no-break space and the
  // em space separate fields like ordinary blanks.
  const struct {
    const char* line;
    const char* record;  // JSON, or null for a skipped line
  } cases[] = {
      {"ssh.service loaded active running OpenBSD Secure Shell server",
       R"({"Name":"ssh.service","StartType":"loaded","Status":"active/running",
           "DisplayName":"OpenBSD Secure Shell server"})"},
      {"  cups.service \t loaded  active\u00a0running   Print   \u2003 Scheduler  ",
       R"({"Name":"cups.service","StartType":"loaded","Status":"active/running","DisplayName":"Print Scheduler"})"},
      {"x.service not-found inactive dead",
       R"({"Name":"x.service","StartType":"not-found","Status":"inactive/dead","DisplayName":""})"},
      {"three words only", "null"},
      {"", "null"},
      {"   ", "null"},
  };
  for (const auto& c : cases) {
    const auto record = service_record_value(c.line);
    EXPECT_EQ(record ? *record : Json(nullptr), Json::parse(c.record)) << c.line;
  }
  // The empty line and the two-word line give no record and do not stop the parse, which leaves
  // a.service and b.service.
  EXPECT_EQ(
      parse_service_units("a.service loaded active running A\r\n\nshort line\nb.service masked inactive dead")
          .size(),
      2u);
}

TEST(DesktopKeys, FirstExactLineWins) {
  // Groups are not told apart, so Comment is found under the second header, while the first Name
  // wins over the later one. A key must stand directly before the equals sign, in the same case:
  // "Hidden = true" does not count as Hidden, and "Name[de]" is a key of its own. Empty has a
  // value, the empty string, unlike Missing.
  const std::string file =
      "[Desktop Entry]\r\n"
      "Name[de]=Uhr\r\n"
      "Name=Clock\r\n"
      "Exec=clock --start %U \"quoted arg\"\r\n"
      "Hidden = true\n"
      "Empty=\n"
      "[Other Group]\n"
      "Name=Second\n"
      "Comment=last line without line feed";
  const struct {
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"Name", "Clock"},
      {"Exec", "clock --start %U \"quoted arg\""},
      {"Hidden", std::nullopt},
      {"Empty", ""},
      {"Comment", "last line without line feed"},
      {"name", std::nullopt},
      {"Name[de]", "Uhr"},
      {"Missing", std::nullopt},
  };
  for (const auto& c : cases) {
    // Both lookup functions must give the same answer for each key, so a change to one has to be
    // made in the other.
    EXPECT_EQ(sysmon_desktop_key(file, c.key), c.value) << c.key;
    EXPECT_EQ(opt_desktop_key(file, c.key), c.value) << c.key;
  }
}

using yarvo::testing::write_file;

TEST(StartupEntries, ScanTheFoldersInOrder) {
  const auto user = yarvo::testing::make_temp_dir("autostart-user");
  const auto system = yarvo::testing::make_temp_dir("autostart-system");
  write_file(user / "clock.desktop", "[Desktop Entry]\nName=Clock\nExec=clock %U\n");
  write_file(user / "hidden.desktop", "Name=Hidden\nHidden=true\n");
  // Only the exact text "true" disables an entry. "True" here and "true " with a trailing blank in
  // the next file leave theirs enabled.
  write_file(user / "kept.desktop", "Hidden=True\n");
  write_file(user / "spaced.desktop", "Hidden=true \n");
  // A translated name does not stand in for Name, so the file name is used, and only its last
  // extension is cut off: "foo.bar".
  write_file(user / "foo.bar.desktop", "Name[de]=Nur lokal\n");
  // One bad byte discards the whole content, so even the valid Exec line is lost and the entry is
  // named after its file.
  write_file(user / "latin.desktop", "Name=Caf\xE9\nExec=x\n");
  // This and the next two files are not entries: the extension has to be ".desktop" in lower case,
  // at the end and after a name.
  write_file(user / "x.DESKTOP", "Name=upper\n");
  write_file(user / "x.desktop.bak", "Name=backup\n");
  write_file(user / ".desktop", "Name=dot only\n");
  // A folder with a fitting name is listed too, like a file without content.
  std::filesystem::create_directory(user / "d.desktop");
  write_file(system / "clock.desktop", "Name=System Clock\n");

  const auto entries = startup_entries({user.string(), system.string()});
  std::map<std::string, Json> by_name;
  for (const auto& entry : entries) by_name[entry["Name"]] = entry;
  // Seven entries come from the user folder and one from the system folder. Both hold a
  // clock.desktop, and neither hides the other.
  EXPECT_EQ(entries.size(), 8u);
  EXPECT_EQ(
      by_name["Clock"],
      Json({{"Name", "Clock"}, {"Command", "clock %U"}, {"Location", user.string()}, {"Enabled", true}}));
  EXPECT_EQ(by_name["Hidden"]["Enabled"], false);
  EXPECT_EQ(by_name["kept"]["Enabled"], true);
  EXPECT_EQ(by_name["spaced"]["Enabled"], true);
  EXPECT_EQ(by_name["foo.bar"]["Command"], nullptr);
  EXPECT_EQ(by_name["latin"]["Command"], nullptr) << "a file that is not UTF-8 counts as empty";
  EXPECT_EQ(by_name["d"],
            Json({{"Name", "d"}, {"Command", nullptr}, {"Location", user.string()}, {"Enabled", true}}));
  EXPECT_EQ(entries.back()["Name"], "System Clock") << "the user folder comes first";
  EXPECT_EQ(entries.back()["Location"], system.string());
  // A folder that does not exist adds nothing and is no error.
  EXPECT_EQ(startup_entries({"/nonexistent/folder"}), Json::array());
}

TEST(StartupEntries, UnreadableEntriesDoNotEndTheListing) {
  const auto user = yarvo::testing::make_temp_dir("autostart-unreadable");
  write_file(user / "first.desktop", "Name=First\n");
  // This link leads nowhere and the next one to itself, so looking up either target fails. Both
  // are still listed under their file names.
  std::filesystem::create_symlink(user / "missing", user / "gone.desktop");
  std::filesystem::create_symlink(user / "loop.desktop", user / "loop.desktop");
  // The file is empty so that the expected name also holds for root, who can read it in spite of
  // its permissions.
  write_file(user / "locked.desktop", "");
  std::filesystem::permissions(user / "locked.desktop", std::filesystem::perms::none);
  std::filesystem::create_directory(user / "shut.desktop");
  std::filesystem::permissions(user / "shut.desktop", std::filesystem::perms::none);
  write_file(user / "last.desktop", "Name=Last\n");

  // A set, because the order within a folder is not what is checked here.
  std::set<std::string> names;
  for (const auto& entry : startup_entries({user.string()})) names.insert(entry["Name"]);
  EXPECT_EQ(names, (std::set<std::string>{"First", "gone", "loop", "locked", "shut", "Last"}));
  // Gives the rights back, since a folder that cannot be read would get in the way of deleting the
  // temporary tree.
  std::filesystem::permissions(user / "shut.desktop", std::filesystem::perms::owner_all);
}

TEST(StartupEntries, FoldersFromHome) {
  // Without a home the path starts at the root. A trailing slash is not doubled, and a home that
  // is not UTF-8 is treated as none.
  EXPECT_EQ(startup_folders(nullptr), (std::vector<std::string>{"/.config/autostart", "/etc/xdg/autostart"}));
  EXPECT_EQ(startup_folders("/home/me")[0], "/home/me/.config/autostart");
  EXPECT_EQ(startup_folders("/home/me/")[0], "/home/me/.config/autostart");
  EXPECT_EQ(startup_folders("/home/\xFF")[0], "/.config/autostart");
}

TEST(SysmonServices, ListsWhatSystemctlPrints) {
  testing::FakeEnv fake;
  // The prepared output is found by the program and its first argument, although the call carries
  // six arguments.
  fake.tools.outputs["systemctl list-units"] =
      "ssh.service     loaded active running OpenBSD   Secure Shell server\n"
      "bad\xFF.service loaded failed failed Broken\n"
      "junk\n";
  const auto answer = sysmon_services(fake.env());
  ASSERT_TRUE(answer.ok());
  ASSERT_EQ(fake.tools.calls.size(), 1u);
  EXPECT_EQ(fake.tools.calls[0].program, "systemctl");
  EXPECT_EQ(fake.tools.calls[0].args, (std::vector<std::string>{"list-units", "--type=service", "--all",
                                                                "--no-legend", "--plain", "--no-pager"}));
  // "junk" has too few fields, so two of the three lines remain. The bad byte in the second name
  // is replaced and does not cost the record.
  EXPECT_EQ((*answer)["services"].size(), 2u);
  EXPECT_EQ((*answer)["services"][0]["DisplayName"], "OpenBSD Secure Shell server");
  EXPECT_EQ((*answer)["services"][1]["Name"], "bad\xEF\xBF\xBD.service");
}

TEST(SysmonAppWindows, OwnersInOrderOfFirstWindow) {
  testing::FakeEnv fake;
  // The third column is the owner's pid, and each owner is kept once, where it first appears:
  // 2301, 1888, 77. An owner of 0, a negative number, one beyond 32 bits and a line without that
  // column are skipped. "+1888" is accepted, and so is the last line, which has neither title nor
  // line feed.
  fake.tools.outputs["wmctrl -lp"] =
      "0x01a00003  0 2301   host Terminal\r\n"
      "0x01a00009  0 0      host No owner\n"
      "0x02000001 -1 +1888  host Panel\n"
      "0x01a0000c  1 2301   host Second terminal window\n"
      "0x0300000a  0 -5     host Broken\n"
      "0x0300000b  0 99999999999 host Too big\n"
      "short line\n"
      "0x0400000a  0 77";
  EXPECT_EQ(*sysmon_app_windows(fake.env()), Json::parse(R"({"pids": [2301, 1888, 77]})"));
  EXPECT_EQ(fake.tools.calls[0].args, std::vector<std::string>{"-lp"});
  // With no output prepared, the tool counts as printing nothing, and the answer is an empty list,
  // not an error.
  fake.tools.outputs.clear();
  EXPECT_EQ(*sysmon_app_windows(fake.env()), Json::parse(R"({"pids": []})"));
}

TEST(SysmonRun, HandsTheTrimmedLineToTheShellInANewSession) {
  testing::FakeEnv fake;
  ASSERT_TRUE(sysmon_run(fake.env(), "  \tfirefox --new-window 'a b' ; echo $HOME \n").ok());
  ASSERT_EQ(fake.tools.calls.size(), 1u);
  // The trimmed line is a single argument to sh -c, so its quotes, semicolon and $HOME are left
  // for the shell to interpret.
  EXPECT_EQ(fake.tools.calls[0].program, "setsid");
  EXPECT_EQ(fake.tools.calls[0].args,
            (std::vector<std::string>{"sh", "-c", "firefox --new-window 'a b' ; echo $HOME"}));
  // The last entry is the ideographic space U+3000: blanks outside ASCII are trimmed too, and
  // nothing is left to run.
  for (const char* blank : {"", "   ", "\t\n", "\u3000"})
    EXPECT_EQ(sysmon_run(fake.env(), blank).error(), "empty");
  // A failure to start the tool reaches the caller with its text unchanged.
  fake.tools.start_error = "No such file or directory (os error 2)";
  EXPECT_EQ(sysmon_run(fake.env(), "ls").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace yarvo::sysmon
