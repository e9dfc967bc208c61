#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "src/downloads/download_slot.h"
#include "tests/fakes/fake_tools.h"
#include "tests/support/base64.h"
#include "tests/support/files.h"

namespace yarvo::downloads {
namespace {

namespace fs = std::filesystem;
using yarvo::fakes::FakeToolsOnPath;
using yarvo::testing::base64;
using yarvo::testing::read_file;
using yarvo::testing::write_file;

TEST(InstallerName, CleanedAcceptedAndRefused) {
  const std::string deb_128 = std::string(124, 'a') + ".deb";
  struct Case {
    std::string name;
    std::string answer;  // the cleaned name, or the error text
    bool ok;
  } cases[] = {
      {"../../tmp/Setup 2.EXE", "Setup2.EXE", true},
      {"C:\\Users\\me\\app_1.0.deb", "app_1.0.deb", true},
      {".tool.AppImage. ", "tool.AppImage", true},
      {"...x.deb...", "x.deb", true},
      {"setup.MSI", "setup.MSI", true},
      {"a/b\\c/Tool-1.2_x.appimage", "Tool-1.2_x.appimage", true},
      {deb_128, deb_128, true},
      {"a" + deb_128, "bad installer name", false},
      {"\xD9\x81\xD8\xA7\xD8\xB1\xD8\xB3\xDB\x8C.exe", "unsupported installer kind", false},
      {"setup.zip", "unsupported installer kind", false},
      {"setup.exe.zip", "unsupported installer kind", false},
      {"", "bad installer name", false},
      {"folder/", "bad installer name", false},
      {"....", "bad installer name", false},
      {"///", "bad installer name", false},
      {"\xE2\x80\x8B \t", "bad installer name", false},
  };
  for (const auto& c : cases) {
    const auto cleaned = check_installer_name(c.name);
    ASSERT_EQ(cleaned.ok(), c.ok) << c.name;
    EXPECT_EQ(c.ok ? *cleaned : cleaned.error(), c.answer) << c.name;
  }
}

TEST(Base64Chunk, LenientReading) {
  struct Case {
    std::string text;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"QUJD", "ABC", true},
      {"QUJD\nRA==", "ABCD", true},
      {"QQ", "A", true},
      {"QUJD=*not even base64", "ABC", true},
      {" Q\tU\r\nJ D ", "ABC", true},
      {"QUJDRA", "ABCD", true},
      {"QUJDR", "ABC", true},  // 6 bits left over are dropped
      {"", "", true},
      {"====", "", true},
      {"QUJD*", "", false},
      {"QU-_", "", false},  // the URL alphabet is not read
      {"QUJD\vRA", "", false},
      {std::string("QU\0D", 4), "", false},
      {"QUJD\xC3\xA9", "", false},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_base64_chunk(c.text);
    ASSERT_EQ(decoded.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*decoded, c.bytes) << c.text;
    } else {
      EXPECT_EQ(decoded.error(), "bad base64");
    }
  }
}

// Random bytes against GLib's encoder, at every length modulo 4 and with
// line breaks wherever they land, so that the group-at-a-time path and the
// byte-at-a-time path meet at every alignment.
TEST(Base64Chunk, MatchesStandardEncodingAtEveryAlignment) {
  std::mt19937 random(7);
  std::string bytes(300'001, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  for (std::size_t length :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{299'998},
        std::size_t{299'999}, std::size_t{300'000}, bytes.size()}) {
    const std::string_view part = std::string_view(bytes).substr(0, length);
    const std::string text = base64(part);
    auto plain = decode_base64_chunk(text);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain, part) << length;

    std::string wrapped;
    for (std::size_t i = 0; i < text.size(); i += 77) wrapped += text.substr(i, 77) + (i % 2 ? "\r\n" : " ");
    auto decoded = decode_base64_chunk(wrapped);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, part) << length;
  }
}

class SlotFiles : public ::testing::Test {
 protected:
  FakeToolsOnPath tools;
  Guarded<DownloadSlot> slot;
  fs::path folder() const { return tools.tmp() / "yarvo-brevak"; }
  std::string begin(const std::string& name, std::optional<std::uint64_t> total = std::nullopt) {
    auto path = begin_slot_download(slot, kBrevakFolderName, name, total);
    EXPECT_TRUE(path.ok()) << (path.ok() ? "" : path.error());
    return path.ok() ? *path : "";
  }
  DownloadSlot snapshot() { return **slot.lock(); }
};

TEST_F(SlotFiles, BeginMakesAPrivateFolderAndAnEmptyFile) {
  write_file(tools.tmp() / "stale", "");
  const std::string path = begin("../../tmp/Setup 2.EXE", 2048);
  EXPECT_EQ(path, (folder() / "Setup2.EXE").string());
  EXPECT_EQ(fs::file_size(path), 0u);
  struct stat info {};
  ASSERT_EQ(::stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const DownloadSlot held = snapshot();
  EXPECT_EQ(held.path, path);
  EXPECT_EQ(held.total, 2048u);
  EXPECT_EQ(held.received, 0u);

  // An announced size of 0 is none; a new begin of the same name starts over.
  auto progress = append_slot_chunk(slot, base64("hello"));
  ASSERT_TRUE(progress.ok());
  EXPECT_EQ(begin("Setup2.EXE", 0), path);
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(snapshot().received, 0u);
  EXPECT_EQ(snapshot().total, 0u);
}

TEST_F(SlotFiles, ATrailingSlashOfTheTempFolderIsNotDoubled) {
  for (const char* slashes : {"/", "//"}) {
    ::setenv("TMPDIR", (tools.tmp().native() + slashes).c_str(), 1);
    EXPECT_EQ(begin("Setup.exe"), (folder() / "Setup.exe").native()) << slashes;
    EXPECT_EQ(snapshot().path, (folder() / "Setup.exe").native()) << slashes;
  }
}

TEST_F(SlotFiles, BeginFailuresLeaveTheSlotAlone) {
  const std::string first = begin("one.deb", 5);
  for (const char* name : {"two.zip", "...", ""}) {
    EXPECT_FALSE(begin_slot_download(slot, kBrevakFolderName, name, 9).ok());
  }
  // The folder cannot be made under a file.
  write_file(tools.tmp() / "blocked", "");
  ::setenv("TMPDIR", (tools.tmp() / "blocked").c_str(), 1);
  auto refused = begin_slot_download(slot, kBrevakFolderName, "two.deb", 9);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Not a directory (os error 20)");
  EXPECT_EQ(snapshot().path, first);
  EXPECT_EQ(snapshot().total, 5u);
}

TEST_F(SlotFiles, ChunksAppendInOrderAndCount) {
  const std::string path = begin("tool.AppImage", 11);
  auto first = append_slot_chunk(slot, base64("hello "));
  auto second = append_slot_chunk(slot, base64("world"));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->received, 6u);
  EXPECT_EQ(second->received, 11u);
  EXPECT_EQ(second->total, 11u);
  EXPECT_EQ(read_file(path), "hello world");

  // A chunk that is not base64 changes nothing.
  auto bad = append_slot_chunk(slot, "aGk*");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "bad base64");
  EXPECT_EQ(snapshot().received, 11u);
  EXPECT_EQ(read_file(path), "hello world");
}

TEST_F(SlotFiles, ChunkWithoutADownloadOrFile) {
  auto none = append_slot_chunk(slot, "QUJD");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no download in progress");

  const std::string path = begin("gone.deb");
  ASSERT_TRUE(append_slot_chunk(slot, "QUJD").ok());
  fs::remove(path);
  auto gone = append_slot_chunk(slot, "QUJD");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(path));  // not made again
  EXPECT_EQ(snapshot().received, 3u);
}

TEST_F(SlotFiles, PoisonedSlotAnswersStatePoisoned) {
  slot.poison();
  auto begun = begin_slot_download(slot, kBrevakFolderName, "a.deb", std::nullopt);
  auto appended = append_slot_chunk(slot, "QUJD");
  ASSERT_FALSE(begun.ok());
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(begun.error(), "state poisoned");
  EXPECT_EQ(appended.error(), "state poisoned");
  // A chunk that is not base64 is refused before the slot is looked at.
  EXPECT_EQ(append_slot_chunk(slot, "*").error(), "bad base64");
}

// The folder is in the shared temporary folder and its files are run: what
// someone else planted there is never written through or used.
TEST_F(SlotFiles, RefusesALinkInPlaceOfTheFolderOrTheFile) {
  const fs::path elsewhere = tools.tmp() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, folder());
  auto through_link = begin_slot_download(slot, kBrevakFolderName, "x.deb", std::nullopt);
  ASSERT_FALSE(through_link.ok());
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_FALSE(snapshot().path);

  fs::remove(folder());
  fs::create_directory(folder());
  const fs::path victim = elsewhere / "victim";
  write_file(victim, "keep me");
  fs::create_symlink(victim, folder() / "x.deb");
  auto planted = begin_slot_download(slot, kBrevakFolderName, "x.deb", std::nullopt);
  ASSERT_FALSE(planted.ok());
  EXPECT_EQ(planted.error(), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_file(victim), "keep me");
}

TEST_F(SlotFiles, NarrowsAnOwnOpenFolderAndRefusesAForeignOne) {
  fs::create_directory(folder());
  fs::permissions(folder(), fs::perms::all);
  begin("x.deb");
  struct stat info {};
  ASSERT_EQ(::stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  if (::geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
  ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
  auto foreign = begin_slot_download(slot, kBrevakFolderName, "y.deb", std::nullopt);
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(), "Operation not permitted (os error 1)");
  // The download already begun can take no more chunks in that folder.
  auto appended = append_slot_chunk(slot, "QUJD");
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error(), "Operation not permitted (os error 1)");
}

TEST_F(SlotFiles, SizeReaderAndRemoverStayInTheFolder) {
  const std::string path = begin("s.deb");
  ASSERT_TRUE(append_slot_chunk(slot, base64("12345")).ok());
  EXPECT_EQ(download_file_size(path), 5u);
  EXPECT_EQ(download_file_size(path + "-missing"), std::nullopt);
  fs::create_directory(folder() / "dir.deb");
  EXPECT_EQ(download_file_size((folder() / "dir.deb").string()), std::nullopt);
  remove_download_file(path);
  EXPECT_FALSE(fs::exists(path));
  remove_download_file(path);  // a second delete is ignored
}

}  // namespace
}  // namespace yarvo::downloads
