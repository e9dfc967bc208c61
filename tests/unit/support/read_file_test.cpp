#include "support/read_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/file_descriptor.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;

class ReadFile : public ::testing::Test {
 protected:
  fs::path dir_ = testing::make_temp_dir("read-file");
};

TEST_F(ReadFile, WholeFilesOfAnySizeAndProcFilesThatReportNone) {
  std::string big(200 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  testing::write_file(dir_ / "big", big);
  auto read = yarvo::read_file(dir_ / "big");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, big);

  auto status = yarvo::read_file("/proc/self/status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_NE(status->find("Pid:"), std::string::npos);

  // The buffer's old content goes, whatever the outcome.
  std::string buffer = "old";
  EXPECT_FALSE(read_file_into((dir_ / "missing").c_str(), buffer));
  EXPECT_EQ(buffer, "");
  EXPECT_EQ(yarvo::read_file(dir_ / "missing").error(), "No such file or directory (os error 2)");
}

TEST_F(ReadFile, LimitFailsTheReadOneBytePast) {
  testing::write_file(dir_ / "ten", "0123456789");
  auto exact = yarvo::read_file(dir_ / "ten", {.limit = 10});
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(*exact, "0123456789");

  std::string buffer;
  EXPECT_FALSE(read_file_into((dir_ / "ten").c_str(), buffer, {.limit = 9}));
  EXPECT_EQ(buffer, "");
  EXPECT_FALSE(yarvo::read_file(dir_ / "ten", {.limit = 0}));
}

TEST_F(ReadFile, RegularOnlyRefusesFifosAndFoldersWithoutWaiting) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const ReadFileOptions regular{.open_flags = O_NONBLOCK | O_NOCTTY, .regular_only = true};
  EXPECT_EQ(yarvo::read_file(dir_ / "fifo", regular).error(), "not a regular file");
  EXPECT_EQ(yarvo::read_file(dir_.string(), regular).error(), "not a regular file");

  testing::write_file(dir_ / "plain", "text");
  ::chmod((dir_ / "plain").c_str(), 0640);
  struct stat status {};
  auto read = yarvo::read_file(dir_ / "plain", {.regular_only = true, .status = &status});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, "text");
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(ReadFile, RelativeToAFolderAndRefusingLinks) {
  testing::write_file(dir_ / "target", "inside");
  fs::create_symlink(dir_ / "target", dir_ / "link");
  FileDescriptor folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());

  std::string text;
  ASSERT_TRUE(read_file_into("target", text, {.folder = folder.get(), .open_flags = O_NOFOLLOW}));
  EXPECT_EQ(text, "inside");
  EXPECT_EQ(yarvo::read_file("link", {.folder = folder.get(), .open_flags = O_NOFOLLOW}).error(),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_TRUE(yarvo::read_file("link", {.folder = folder.get()}));
}

}  // namespace
}  // namespace yarvo
