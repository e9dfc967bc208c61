#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "src/pc_optimizer/pc_optimizer.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/recording_runner.h"

namespace yarvo::optimizer {
namespace {

namespace fs = std::filesystem;

using yarvo::testing::read_file;
using yarvo::testing::write_file;

// Every folder the family reads, each a temporary one of its own.
struct FakeOptimizer {
  // The paths below and the variables are derived from this one, so it has to stay the first
  // member.
  fs::path dir = yarvo::testing::make_temp_dir("optimizer");
  fs::path tmp = dir / "tmp", home = dir / "home", logs = dir / "logs", thumbs = dir / "thumbs",
           browser = dir / "browser", recycle = dir / "recycle", root = dir / "root",
           system_autostart = dir / "xdg";
  testing::RecordingRunner tools;
  // The values go by position: home, tmp, logs, thumbs, browser, recycle. A new variable has to be
  // added at the matching place, or the folders silently change roles.
  OptimizerVariables variables{home.string(),   tmp.string(),     logs.string(),
                               thumbs.string(), browser.string(), recycle.string()};
  FakeOptimizer() {
    for (const auto& folder : {tmp, home / ".cache", logs, thumbs, browser, recycle, root, system_autostart})
      fs::create_directories(folder);
  }
  // Takes the variables as they are at the time of the call, so a test changes them first. The
  // runner is the fixture's own, which lets tests read its calls afterwards.
  OptimizerEnv env() { return OptimizerEnv{variables, tools, root.string(), system_autostart.string()}; }
};

// stat follows links, so a link gets the size of its target, while a folder gets the size of its
// own entry and not of its content.
std::uint64_t entry_size(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return static_cast<std::uint64_t>(info.st_size);
}

Json junk(const fs::path& path, const char* type) {
  return Json{{"name", path.string()}, {"size", entry_size(path)}, {"type", type}};
}

using Command = std::function<Result<Json>(const OptimizerEnv&, State&)>;
// The names serve the failure messages. A command added to the family belongs in this map too, or
// the poisoned-lock test will not cover it.
const std::map<std::string, Command>& every_command() {
  static const std::map<std::string, Command> commands = {
      {"opt_disk_usage", opt_disk_usage}, {"opt_services", opt_services}, {"opt_startup", opt_startup},
      {"opt_scan_junk", opt_scan_junk},   {"opt_clean", opt_clean},
  };
  return commands;
}

TEST(OptimizerCommands, PoisonedLockDoesNoWork) {
  FakeOptimizer fake;
  write_file(fake.tmp / "a.tmp", "x");
  for (const auto& [name, command] : every_command()) {
    SCOPED_TRACE(name);
    // Each command gets a state of its own, poisoned before the call, so no command depends on
    // what an earlier one did to the lock.
    State state;
    state.poison();
    const auto busy = command(fake.env(), state);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error(), "busy");
  }
  // One of the commands runs a tool and another moves files, so both the call list and the file
  // are checked.
  EXPECT_TRUE(fake.tools.calls.empty());
  EXPECT_TRUE(fs::exists(fake.tmp / "a.tmp"));  // nothing was cleaned
}

// One layout with a case of every rule of the one-level listing.
void lay_out_junk(FakeOptimizer& fake) {
  // Six entries are to be listed: session.tmp, link.tmp, fontconfig, app.log, t.png and cache0.
  // The others are there to be skipped: a folder in tmp, a file inside it, a dangling link, a
  // pipe, a loose file in the cache and a folder in the browser cache.
  write_file(fake.tmp / "session.tmp", "12345");
  write_file(fake.tmp / "sub" / "inner.tmp", "not listed: below the top level");
  write_file(fake.dir / "target.bin", std::string(300, 'x'));
  fs::create_symlink(fake.dir / "target.bin", fake.tmp / "link.tmp");
  fs::create_symlink(fake.dir / "nowhere", fake.tmp / "dangling.tmp");
  // A pipe is neither a regular file nor a folder. It also has no writer, so code that opened it
  // for reading could hang the test.
  ASSERT_EQ(::mkfifo((fake.tmp / "pipe").c_str(), 0600), 0);
  write_file(fake.home / ".cache" / "fontconfig" / "a", std::string(5000, 'f'));
  write_file(fake.home / ".cache" / "loose.txt", "not listed: cache keeps folders");
  write_file(fake.logs / "app.log", "log line\n");
  write_file(fake.thumbs / "t.png", "png");
  write_file(fake.browser / "cache0", "b");
  fs::create_directories(fake.browser / "index");
}

// Turns each item into its text, so two lists compare equal whatever their order. Equal items
// merge, so a duplicate would not show here.
std::set<std::string> set_of(const Json& list) {
  std::set<std::string> out;
  for (const auto& item : list) out.insert(item.dump());
  return out;
}

TEST(OptScanJunk, ListsOneLevelOfEverySourceInOrder) {
  FakeOptimizer fake;
  lay_out_junk(fake);
  State state;
  const auto answer = opt_scan_junk(fake.env(), state);
  ASSERT_TRUE(answer.ok());
  const Json& items = answer->at("junk");
  // Keeps one type per run of equal neighbours. The order of the sources is thus checked, while
  // the order inside a folder stays free; a source split in two would appear twice.
  std::vector<std::string> types;
  for (const auto& item : items)
    if (types.empty() || types.back() != item["type"]) types.push_back(item["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"temp", "cache", "log", "thumbnail", "browser_cache"}));
  EXPECT_EQ(set_of(items), set_of(Json::array({
                               junk(fake.tmp / "session.tmp", "temp"),
                               junk(fake.tmp / "link.tmp", "temp"),
                               junk(fake.home / ".cache" / "fontconfig", "cache"),
                               junk(fake.logs / "app.log", "log"),
                               junk(fake.thumbs / "t.png", "thumbnail"),
                               junk(fake.browser / "cache0", "browser_cache"),
                           })));
  // The link is listed with what it points at; the folder with its own entry.
  for (const auto& item : items)
    if (item["name"] == (fake.tmp / "link.tmp").string()) {
      // The target holds 300 bytes. The link's own size would be the length of the path it stores.
      EXPECT_EQ(item["size"], 300);
    }
}

TEST(OptScanJunk, VariablesDecideWhichSourcesAreRead) {
  struct Case {
    const char* what;
    std::function<void(FakeOptimizer&)> change;
    // A multiset keeps repeats, so a source read twice would fail the case. One entry is expected
    // from each source that is read.
    std::multiset<std::string> types;
  };
  const Case cases[] = {
      {"all set", [](FakeOptimizer&) {}, {"temp", "cache", "log", "thumbnail", "browser_cache"}},
      {"HOME unset",
       [](FakeOptimizer& f) { f.variables.home.reset(); },
       {"temp", "log", "thumbnail", "browser_cache"}},
      {"HOME not UTF-8",
       [](FakeOptimizer& f) { f.variables.home = f.home.string() + "\xff"; },
       {"temp", "log", "thumbnail", "browser_cache"}},
      {"TMPDIR empty",
       [](FakeOptimizer& f) { f.variables.tmpdir = ""; },
       {"cache", "log", "thumbnail", "browser_cache"}},
      {"LOGS_DIR unset",
       [](FakeOptimizer& f) { f.variables.logs_dir.reset(); },
       {"temp", "cache", "thumbnail", "browser_cache"}},
      {"LOGS_DIR not UTF-8",
       [](FakeOptimizer& f) { f.variables.logs_dir = f.logs.string() + "\xc3"; },
       {"temp", "cache", "thumbnail", "browser_cache"}},
      {"THUMBNAILS_DIR and BROWSER_CACHE_DIR unset",
       [](FakeOptimizer& f) {
         // Unlike the cases above, this one drops two sources at once, which shows that the
         // remaining three do not depend on them.
         f.variables.thumbnails_dir.reset();
         f.variables.browser_cache_dir.reset();
       },
       {"temp", "cache", "log"}},
      {"LOGS_DIR names the thumbnails folder",
       [](FakeOptimizer& f) { f.variables.logs_dir = f.thumbs.string(); },
       {"temp", "cache", "log", "thumbnail", "browser_cache"}},
      {"folders missing",
       [](FakeOptimizer& f) { fs::remove_all(f.logs); },
       {"temp", "cache", "thumbnail", "browser_cache"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeOptimizer fake;
    write_file(fake.tmp / "a", "1");
    // The cache source lists folders where the others list files, so its sample entry is a folder.
    fs::create_directories(fake.home / ".cache" / "c");
    write_file(fake.logs / "l", "1");
    write_file(fake.thumbs / "t", "1");
    write_file(fake.browser / "b", "1");
    // Runs after the files are laid out, so a case can remove a filled folder or point one
    // variable at another's folder. With logs pointed at the thumbnails, file "t" is listed twice,
    // once as a log and once as a thumbnail, and "l" is not read.
    c.change(fake);
    State state;
    std::multiset<std::string> types;
    const auto answer = opt_scan_junk(fake.env(), state);
    for (const auto& item : answer->at("junk")) types.insert(item["type"]);
    EXPECT_EQ(types, c.types);
  }
}

TEST(OptScanJunk, RelativeFolderAndTrailingSlashAndOddNames) {
  FakeOptimizer fake;
  write_file(fake.dir / "rel" / "r.log", "r");
  write_file(fake.thumbs / "bad\xff.png", "p");
  // Clears all the variables, so just the three set below are read and the answer has exactly
  // three names.
  fake.variables = OptimizerVariables{};
  // Both trailing slashes must shrink to one: the expected name is .../empty-tmp/x.
  fake.variables.tmpdir = fake.dir.string() + "/empty-tmp//";
  fs::create_directories(fake.dir / "empty-tmp");
  write_file(fake.dir / "empty-tmp" / "x", "x");
  fake.variables.logs_dir = "rel";
  fake.variables.thumbnails_dir = fake.thumbs.string();
  const auto saved = fs::current_path();
  // The relative "rel" is looked up from the current folder, which belongs to the whole process.
  // It is put back right after the scan, before any check.
  fs::current_path(fake.dir);
  State state;
  const auto answer = opt_scan_junk(fake.env(), state);
  fs::current_path(saved);
  std::vector<std::string> names;
  for (const auto& item : answer->at("junk")) names.push_back(item["name"]);
  // The relative folder stays relative in the answer. The byte 0xFF cannot occur in UTF-8, so it
  // is replaced by U+FFFD, which is the three bytes EF BF BD.
  EXPECT_EQ(names, (std::vector<std::string>{fake.dir.string() + "/empty-tmp/x", "rel/r.log",
                                             fake.thumbs.string() + "/bad\xEF\xBF\xBD.png"}));
}

TEST(OptClean, MovesWhatTheScanListsIntoTheRecycleFolder) {
  FakeOptimizer fake;
  lay_out_junk(fake);
  State state;
  // Scanned before the cleaning, since the entries are gone afterwards. The list is copied,
  // because the answer it sits in lives only until the end of this statement.
  const auto scanned = opt_scan_junk(fake.env(), state)->at("junk");
  const auto answer = opt_clean(fake.env(), state);
  ASSERT_TRUE(answer.ok());
  std::set<std::string> cleaned_names;
  for (const auto& item : answer->at("cleaned")) {
    cleaned_names.insert(item["name"]);
    const fs::path name = item["name"].get<std::string>();
    EXPECT_EQ(item["moved_to"], fake.recycle.string() + "/" + name.filename().string());
    // Looks at the entry itself and does not follow it, so a link left behind is noticed whatever
    // its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
  }
  std::set<std::string> scanned_names;
  for (const auto& item : scanned) scanned_names.insert(item["name"]);
  EXPECT_EQ(cleaned_names, scanned_names);
  // Moved, not copied or deleted: a link stays a link, a folder keeps its content.
  EXPECT_TRUE(fs::is_symlink(fake.recycle / "link.tmp"));
  // The link moved, and the file it points at was left alone.
  EXPECT_EQ(read_file(fake.dir / "target.bin"), std::string(300, 'x'));
  EXPECT_EQ(read_file(fake.recycle / "fontconfig" / "a"), std::string(5000, 'f'));
  EXPECT_EQ(read_file(fake.recycle / "app.log"), "log line\n");
  // What the scan leaves out stays.
  EXPECT_TRUE(fs::exists(fake.tmp / "sub" / "inner.tmp"));
  EXPECT_TRUE(fs::exists(fake.home / ".cache" / "loose.txt"));
  EXPECT_TRUE(fs::is_symlink(fake.tmp / "dangling.tmp"));
  EXPECT_TRUE(fs::exists(fake.browser / "index"));
  // Everything the scan would list has been moved; what still lies in the folders was never on its
  // list.
  EXPECT_EQ(opt_scan_junk(fake.env(), state)->at("junk"), Json::array());
}

TEST(OptClean, ARecycleFolderWithATrailingSlashGivesOneSlash) {
  FakeOptimizer fake;
  fake.variables.recycle_bin = fake.recycle.string() + "/";
  write_file(fake.tmp / "a.tmp", "a");
  State state;
  const auto cleaned = opt_clean(fake.env(), state)->at("cleaned");
  ASSERT_EQ(cleaned.size(), 1u);
  // Joining the folder and the name must not give "recycle//a.tmp".
  EXPECT_EQ(cleaned[0]["moved_to"], (fake.recycle / "a.tmp").string());
}

TEST(OptClean, WithoutARecycleFolderNothingMoves) {
  // An unset variable and one that is not valid UTF-8 are treated alike: there is no place to move
  // to, so the answer is an empty list and not an error.
  for (const std::optional<std::string>& recycle :
       {std::optional<std::string>(), std::optional<std::string>("\xff")}) {
    FakeOptimizer fake;
    fake.variables.recycle_bin = recycle;
    write_file(fake.tmp / "a.tmp", "a");
    State state;
    EXPECT_EQ(*opt_clean(fake.env(), state), Json::parse(R"({"cleaned": []})"));
    EXPECT_TRUE(fs::exists(fake.tmp / "a.tmp"));
    // Scanning does not need the recycle folder and still lists the file.
    EXPECT_EQ(opt_scan_junk(fake.env(), state)->at("junk").size(), 1u);
  }
}

TEST(OptClean, NeverReplacesWhatIsAlreadyInTheRecycleFolder) {
  FakeOptimizer fake;
  // Three kinds of clash are set up: a file whose name is taken, a folder whose name is taken, and
  // two sources that hold the same name. The cache's fontconfig is empty, yet it must not be
  // merged into the one already there.
  write_file(fake.recycle / "app.log", "cleaned last week");
  fs::create_directories(fake.recycle / "fontconfig");
  write_file(fake.recycle / "fontconfig" / "old", "kept");
  write_file(fake.logs / "app.log", "today");
  fs::create_directories(fake.home / ".cache" / "fontconfig");
  write_file(fake.tmp / "same", "from tmp");
  write_file(fake.thumbs / "same", "from thumbnails");
  write_file(fake.thumbs / "fresh.png", "new");
  State state;
  const auto answer = opt_clean(fake.env(), state);
  // Just the entries that moved are reported. The temp folder is read before the thumbnails, so
  // its "same" gets the free name and the later one stays behind; fresh.png shows that a clash
  // does not stop the rest.
  EXPECT_EQ(answer->at("cleaned"), Json::parse("[" +
                                               Json{{"moved_to", (fake.recycle / "same").string()},
                                                    {"name", (fake.tmp / "same").string()}}
                                                   .dump() +
                                               "," +
                                               Json{{"moved_to", (fake.recycle / "fresh.png").string()},
                                                    {"name", (fake.thumbs / "fresh.png").string()}}
                                                   .dump() +
                                               "]"));
  EXPECT_EQ(read_file(fake.recycle / "app.log"), "cleaned last week");
  EXPECT_EQ(read_file(fake.logs / "app.log"), "today");
  EXPECT_EQ(read_file(fake.recycle / "fontconfig" / "old"), "kept");
  EXPECT_TRUE(fs::is_directory(fake.home / ".cache" / "fontconfig"));
  EXPECT_EQ(read_file(fake.recycle / "same"), "from tmp");
  EXPECT_EQ(read_file(fake.thumbs / "same"), "from thumbnails");
}

TEST(OptClean, RecycleFolderOnAnotherFileSystemLeavesThoseEntries) {
  FakeOptimizer fake;
  struct stat here {
  }, shm{};
  // The test needs two file systems, because a rename cannot cross from one to another. Where both
  // paths are on the same device the move would simply work, so the test is skipped.
  if (::stat(fake.dir.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  char pattern[] = "/dev/shm/yarvo-recycle-XXXXXX";
  // mkdtemp replaces the X letters in the array itself, so pattern afterwards holds the name of
  // the new folder.
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  fake.variables.recycle_bin = pattern;
  write_file(fake.tmp / "a.tmp", "a");
  State state;
  // The entry is neither copied across nor reported as cleaned.
  EXPECT_EQ(opt_clean(fake.env(), state)->at("cleaned"), Json::array());
  EXPECT_TRUE(fs::exists(fake.tmp / "a.tmp"));
  // The checks above are EXPECTs, which let the test run on, so this folder is removed even when
  // one fails. It lies outside the fixture's temporary folder.
  fs::remove_all(pattern);
}

TEST(OptDiskUsage, ListsTheFoldersOfTheRoot) {
  FakeOptimizer fake;
  fs::create_directories(fake.root / "usr" / "bin");
  fs::create_directories(fake.root / "etc");
  write_file(fake.root / "vmlinuz", "k");
  // A link to a folder counts as a folder. It is listed under its own name, but with the size of
  // the folder it points at.
  fs::create_directory_symlink(fake.root / "usr" / "bin", fake.root / "bin");
  // A link to nothing is left out, as is the plain file vmlinuz.
  fs::create_symlink(fake.root / "gone", fake.root / "lost");
  State state;
  const auto answer = opt_disk_usage(fake.env(), state);
  ASSERT_TRUE(answer.ok());
  auto entry = [&](const char* name, const fs::path& sized) {
    return Json{{"name", (fake.root / name).string()}, {"size", entry_size(sized)}, {"type", "directory"}};
  };
  EXPECT_EQ(set_of(answer->at("usage")),
            set_of(Json::array({entry("usr", fake.root / "usr"), entry("etc", fake.root / "etc"),
                                entry("bin", fake.root / "usr" / "bin")})));
}

TEST(OptDiskUsage, RealRootNamesItsFoldersFromTheTop) {
  FakeOptimizer fake;
  auto env = fake.env();
  // With the root itself as the folder, names must read "/usr" and not "//usr".
  env.root_folder = "/";
  State state;
  bool saw_usr = false;
  const auto answer = opt_disk_usage(env, state);
  for (const auto& item : answer->at("usage"))
    if (item["name"] == "/usr") saw_usr = item["type"] == "directory";
  EXPECT_TRUE(saw_usr);
}

TEST(OptServices, ParsesTheSystemctlListing) {
  FakeOptimizer fake;
  // The first word is the name, the second the start type, the third and fourth make the status,
  // and the rest is the display name. The second line has just three words and is dropped. The
  // third has no rest, so its display name is empty; its repeated blanks and the carriage return
  // leave no trace.
  fake.tools.outputs["systemctl"] =
      "cron.service loaded active running Regular background program processing daemon\n"
      "broken.service not-found inactive\n"
      "ssh.service   enabled  active   exited\r\n";
  State state;
  EXPECT_EQ(*opt_services(fake.env(), state), Json::parse(R"({"services": [
      {"DisplayName": "Regular background program processing daemon", "Name": "cron.service",
       "StartType": "loaded", "Status": "active/running"},
      {"DisplayName": "", "Name": "ssh.service", "StartType": "enabled", "Status": "active/exited"}]})"));
  ASSERT_EQ(fake.tools.calls.size(), 1u);
  EXPECT_EQ(fake.tools.calls[0].program, "systemctl");
  EXPECT_EQ(fake.tools.calls[0].args, (std::vector<std::string>{"list-units", "--type=service", "--all",
                                                                "--no-legend", "--plain", "--no-pager"}));
}

TEST(OptStartup, ReadsTheUserFolderFirstThenTheSystemOne) {
  FakeOptimizer fake;
  write_file(fake.home / ".config" / "autostart" / "mail.desktop",
             "Name=Mail\nExec=mail --background\nHidden=true\n");
  // Name[de] is not the key Name, so the file name without its ending, "mail", is used. "True"
  // with a capital does not count as hidden, so the entry stays enabled, and the absent Exec line
  // gives a null command.
  write_file(fake.system_autostart / "mail.desktop", "[Desktop Entry]\nName[de]=Post\nHidden=True\n");
  write_file(fake.system_autostart / "notes.txt", "Name=ignored");
  State state;
  const auto answer = opt_startup(fake.env(), state);
  ASSERT_TRUE(answer.ok());
  // Both files are called mail.desktop and both are listed: the user's entry does not replace the
  // system one. It comes first, and its Hidden=true makes it disabled.
  EXPECT_EQ(answer->at("startup"), Json::parse(R"([
      {"Command": "mail --background", "Enabled": false, "Location": ")" +
                                               (fake.home / ".config/autostart").string() +
                                               R"(", "Name": "Mail"},
      {"Command": null, "Enabled": true, "Location": ")" +
                                               fake.system_autostart.string() + R"(", "Name": "mail"}])"));
  // Without a home the user folder is passed over, and the system folder is still read.
  fake.variables.home.reset();
  const auto without_home = opt_startup(fake.env(), state);
  ASSERT_EQ(without_home->at("startup").size(), 1u);
  EXPECT_EQ(without_home->at("startup")[0]["Location"], fake.system_autostart.string());
}

}  // namespace
}  // namespace yarvo::optimizer
