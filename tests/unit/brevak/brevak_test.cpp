#include "src/brevak/brevak.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/fakes/fake_tools.h"
#include "tests/support/base64.h"
#include "tests/support/files.h"

namespace yarvo::brevak {
namespace {

namespace fs = std::filesystem;
using yarvo::fakes::FakeToolsOnPath;
using yarvo::testing::base64;
using yarvo::testing::read_file;
using yarvo::testing::wait_for_line;
using yarvo::testing::write_file;
using yarvo::testing::write_script;

class BrevakCommands : public ::testing::Test {
 protected:
  FakeToolsOnPath tools;
  BrevakSlot slot;

  fs::path applications() const { return tools.home() / "Applications"; }
  // Begins a download and streams `bytes` into it in a few chunks.
  std::string download(const std::string& name, const std::string& bytes,
                       std::optional<std::uint64_t> total = std::nullopt) {
    auto path = yarvo_brevak_begin(slot, name, total);
    EXPECT_TRUE(path.ok()) << (path.ok() ? "" : path.error());
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
      EXPECT_TRUE(yarvo_brevak_chunk(slot, base64(std::string_view(bytes).substr(at, 4096))).ok());
    }
    return path.ok() ? path->get<std::string>() : "";
  }
  std::string install_error(const std::optional<std::string>& kind = std::nullopt) {
    auto answer = yarvo_brevak_install(slot, kind);
    return answer.ok() ? "(installed) " + answer->dump() : answer.error();
  }
  bool slot_empty() {
    auto held = slot.lock();
    return !(*held)->path && (*held)->total == 0 && (*held)->received == 0;
  }
};

TEST_F(BrevakCommands, ChunkAnswersTheCountAndCancelDropsTheDownload) {
  EXPECT_EQ(*yarvo_brevak_cancel(slot), Json(nullptr));  // nothing in progress
  const std::string path = download("tool.AppImage", "");
  auto count = yarvo_brevak_chunk(slot, "QUJD");
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(*count, Json(3));
  EXPECT_EQ(*yarvo_brevak_cancel(slot), Json(nullptr));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(slot_empty());
  EXPECT_EQ(install_error(), "no download in progress");
  EXPECT_EQ(yarvo_brevak_chunk(slot, "QUJD").error(), "no download in progress");

  slot.poison();
  for (const auto& answer :
       {yarvo_brevak_cancel(slot), yarvo_brevak_install(slot, std::nullopt), yarvo_brevak_chunk(slot, "QUJD"),
        yarvo_brevak_begin(slot, "a.deb", std::nullopt)}) {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "state poisoned");
  }
}

TEST_F(BrevakCommands, IncompleteDownloadsAreDeletedAndTheSlotEmptied) {
  struct Case {
    std::optional<std::uint64_t> total;
    std::size_t sent;
    std::size_t kept_on_disk;
  } cases[] = {
      {1000, 999, 999},          // short of the announced total
      {std::nullopt, 500, 400},  // the file lost bytes after they were counted
      {std::nullopt, 0, 0},      // nothing sent
  };
  for (const auto& c : cases) {
    const std::string path = download("Tool.AppImage", std::string(c.sent, 'x'), c.total);
    fs::resize_file(path, c.kept_on_disk);
    EXPECT_EQ(install_error(), "incomplete download") << c.sent;
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(slot_empty());
  }
  EXPECT_FALSE(fs::exists(applications()));
}

TEST_F(BrevakCommands, AppImageIsCopiedIntoApplications) {
  const std::string program = std::string(10'000, 'p') + "end";
  const std::string path = download("Tool.APPIMAGE", program, program.size());
  auto answer = yarvo_brevak_install(slot, std::nullopt);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const fs::path installed = applications() / "Tool.APPIMAGE";
  EXPECT_EQ(*answer, (Json{{"exit", 0}, {"path", installed.string()}}));
  EXPECT_EQ(read_file(installed), program);
  struct stat info {};
  ASSERT_EQ(::stat(installed.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(slot_empty());
  EXPECT_EQ(install_error(), "no download in progress");  // a second install finds nothing

  // Any accepted ending installs as an AppImage when the page says so; a new
  // copy replaces the old one and leaves no work file behind.
  for (const std::string kind : {"AppImage", "APPIMAGE", "appimage"}) {
    download("tool.exe", "new " + kind);
    ASSERT_TRUE(yarvo_brevak_install(slot, kind).ok()) << kind;
    EXPECT_EQ(read_file(applications() / "tool.exe"), "new " + kind);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(applications())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Tool.APPIMAGE", "tool.exe"}));
}

TEST_F(BrevakCommands, FailedCopyKeepsTheInstalledProgram) {
  fs::create_directories(applications());
  write_file(applications() / "Foo.AppImage", "old program");
  const std::string program(100'000, 'n');
  const std::string path = download("Foo.AppImage", program);

  // A file-size limit makes the copy fail half-way with EFBIG.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  auto* old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 50'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string error = install_error();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(error, "File too large (os error 27)");
  EXPECT_EQ(read_file(applications() / "Foo.AppImage"), "old program");
  EXPECT_EQ(std::distance(fs::directory_iterator(applications()), fs::directory_iterator()), 1);
  EXPECT_EQ(read_file(path), program);  // the download stays
}

TEST_F(BrevakCommands, AppImageNeedsAHome) {
  download("Tool.AppImage", "abc");
  ::unsetenv("HOME");
  EXPECT_EQ(install_error(), "no home");
  ::setenv("HOME", "\xFF", 1);
  download("Tool.AppImage", "abc");
  EXPECT_EQ(install_error(), "no home");
}

TEST_F(BrevakCommands, OtherKindsStayInTheTemporaryFolder) {
  const std::string path = download("Setup.exe", "MZ");
  EXPECT_EQ(install_error(), "unknown package kind");
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(slot_empty());
}

TEST_F(BrevakCommands, DebianPackageGoesThroughPkexec) {
  struct Case {
    int pkexec_exit;
    int pkexec_signal;
    int answer;
  } cases[] = {{0, 0, 0}, {126, 0, 126}, {0, SIGKILL, -1}};
  for (const auto& c : cases) {
    ASSERT_TRUE(tools.add("pkexec", {.exit_code = c.pkexec_exit, .kill_signal = c.pkexec_signal}).ok());
    const std::string path = download("app_1.0.deb", "debian package");
    EXPECT_EQ(install_error(), "(installed) {\"exit\":" + std::to_string(c.answer) + "}");
    EXPECT_FALSE(fs::exists(path));
  }
  const std::string path = (tools.tmp() / "yarvo-brevak" / "app_1.0.deb").string();
  EXPECT_EQ(tools.arguments("pkexec"),
            std::vector<std::vector<std::string>>(3, {"apt-get", "install", "-y", path}));

  tools.only_fakes_on_path();
  fs::remove(tools.folder() / "pkexec");
  download("app_1.0.deb", "debian package");
  EXPECT_EQ(install_error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(path));
}

TEST(BrevakVersion, ReadFromTheFileName) {
  struct Case {
    const char* name;
    const char* version;
  } cases[] = {{"Foo-1.2.3-x86_64.AppImage", "1.2.3"},
               {"tool-x86_64.AppImage", "64"},
               {"Plain.AppImage", ""},
               {"a-2.0..-b.AppImage", "2.0"},
               {"v10.AppImage", "10"},
               {"12-3.4.AppImage", "3.4"},
               {".5.AppImage", ""}};
  for (const auto& c : cases) EXPECT_EQ(version_from_file_name(c.name), c.version) << c.name;
}

TEST_F(BrevakCommands, AHomeWithATrailingSlashGivesOneSlash) {
  ::setenv("HOME", (tools.home().native() + "/").c_str(), 1);
  download("tool.AppImage", "program");
  auto answer = yarvo_brevak_install(slot, std::nullopt);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->at("path"), (applications() / "tool.AppImage").native());
}

TEST_F(BrevakCommands, ListsAppImagesInApplications) {
  EXPECT_EQ(*yarvo_brevak_installed(), Json::array());  // no folder yet
  fs::create_directories(applications() / "Folder.appimage");
  for (const char* name :
       {"Foo-1.2.3-x86_64.AppImage", "Tool.APPIMAGE", "Twice.AppImage.AppImage", "notes.txt"}) {
    write_file(applications() / name, "");
  }
  Json listed = *yarvo_brevak_installed();
  std::sort(listed.begin(), listed.end(), [](const Json& a, const Json& b) { return a["key"] < b["key"]; });
  const auto record = [&](const std::string& key, const std::string& name, const std::string& version) {
    return Json{
        {"key", key}, {"name", name}, {"version", version}, {"location", (applications() / key).string()}};
  };
  EXPECT_EQ(listed, Json::array({record("Folder.appimage", "Folder.appimage", ""),
                                 record("Foo-1.2.3-x86_64.AppImage", "Foo-1.2.3-x86_64", "1.2.3"),
                                 record("Tool.APPIMAGE", "Tool.APPIMAGE", ""),
                                 record("Twice.AppImage.AppImage", "Twice", "")}));

  ::unsetenv("HOME");
  EXPECT_EQ(brevak_list_installed(), Json::array());
}

TEST_F(BrevakCommands, LaunchStartsOnlyExistingYarvoPrograms) {
  const fs::path marker = tools.tmp() / "launched";
  fs::create_directories(applications());
  const fs::path program = applications() / "Yarvo-Chat.AppImage";
  write_script(program, "printf '%s\\n' \"$#\" > '" + marker.string() + "'");

  EXPECT_EQ(*yarvo_brevak_launch("\"" + program.string() + "\""), Json(nullptr));
  ASSERT_TRUE(wait_for_line(marker));
  EXPECT_EQ(read_file(marker), "0\n");  // no arguments

  struct Case {
    std::string path;
    std::string error;
  } cases[] = {
      {"/usr/bin/true", "not a Yarvo program"},
      {"", "not a Yarvo program"},
      {(applications() / "YARVO-Missing.AppImage").string(), "not installed"},
      {(applications() / "\xDB\x8C\xD8\xA7\xD8\xB1\xD9\x88\xD9\x88.AppImage").string(), "not installed"},
  };
  for (const auto& c : cases) EXPECT_EQ(yarvo_brevak_launch(c.path).error(), c.error) << c.path;

  const fs::path not_executable = applications() / "yarvo-notes.AppImage";
  write_file(not_executable, "data");
  EXPECT_EQ(yarvo_brevak_launch(not_executable.string()).error(), "Permission denied (os error 13)");
}

TEST_F(BrevakCommands, LaunchOfABareNameRunsTheFileHereNotOneOnPath) {
  const fs::path here = tools.tmp() / "here";
  fs::create_directories(here);
  const fs::path marker = tools.tmp() / "which-ran";
  write_script(here / "yarvo-tool", "echo here > '" + marker.string() + "'");
  write_script(tools.folder() / "yarvo-tool", "echo path > '" + marker.string() + "'");
  const fs::path before = fs::current_path();
  fs::current_path(here);
  auto answer = yarvo_brevak_launch("yarvo-tool");
  fs::current_path(before);
  ASSERT_TRUE(answer.ok()) << answer.error();
  ASSERT_TRUE(wait_for_line(marker));
  EXPECT_EQ(read_file(marker), "here\n");
}

}  // namespace
}  // namespace yarvo::brevak
