/*
 * Tests scanning from the inside out: first the matcher that looks for the test signature in one
 * file, then the folder walk that adds its findings to WalkCounters, then the commands that choose
 * a root and turn the counters into an answer. Each test builds a small tree in its own temporary
 * folder and plants the signature where a hit is expected. The counts matter as much as the hits,
 * since they show which entries were visited.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>

#include "src/security_suite/security_suite.h"
#include "src/security_suite/test_signature.h"
#include "tests/unit/security_suite/fixture.h"

namespace yarvo::security {
namespace {

namespace fs = std::filesystem;
using testing::FakeSecurity;
using testing::write_file;

// Returns the digest in lower-case hex, two characters per byte, high half first: the byte 0x27
// gives "27". SHA-256 has 32 bytes, so the result has 64 characters.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  // Only the length reported by EVP_Digest is read, because the buffer is sized for the longest
  // digest and the rest of it is not set.
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

TEST(TestSignature, IsTheStandardTestString) {
  // Checked by digest, so that the string itself appears nowhere here.
  EXPECT_EQ(test_signature().size(), 68u);
  EXPECT_EQ(sha256_hex(test_signature()), "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f");
}

// The matcher reads in chunks of kScanChunkBytes, so the cases place the signature around chunk
// edges, where a search of each chunk on its own would miss it.
TEST(TestSignature, MatchesAtAnyOffsetAndOnlyWhole) {
  const std::string& sig = test_signature();
  std::string near_miss = sig;
  near_miss[40] ^= 0x20;  // one letter in another case
  struct Case {
    const char* what;
    std::string content;
    bool matches;
  };
  // In the case across the boundary, 30 of the 68 characters end the first chunk and 38 begin the
  // next. In the case with 67 characters on both sides, the halves overlap in content but never
  // form the whole string, so a matcher that joins chunks wrongly would report a false hit.
  const Case cases[] = {
      {"the string alone", sig, true},
      {"after other content", "header\n" + sig, true},
      {"followed by content", sig + "\ntrailer", true},
      {"across the first chunk boundary", std::string(kScanChunkBytes - 30, 'a') + sig + "b", true},
      {"ending exactly at a boundary", std::string(kScanChunkBytes - sig.size(), 'a') + sig, true},
      {"starting exactly at a boundary", std::string(kScanChunkBytes, 'a') + sig, true},
      {"deep in a large file", std::string(3 * kScanChunkBytes + 12345, 'z') + sig + std::string(999, 'z'),
       true},
      {"the first 67 characters", sig.substr(0, 67), false},
      {"67 characters on both sides of a boundary",
       std::string(kScanChunkBytes - 67, 'a') + sig.substr(0, 67) + sig.substr(1), false},
      {"one letter off", near_miss, false},
      {"empty", "", false},
  };
  FakeSecurity fake;
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = fake.dir / ("f" + std::to_string(index++));
    write_file(path, c.content);
    EXPECT_EQ(matches_test_signature(path.string()).has_value(), c.matches);
  }
}

// The check applies to what a path leads to: a link to a regular file is read and matches, while
// pipes, devices, folders and missing paths give no match.
TEST(TestSignature, NeverReadsWhatIsNotARegularFile) {
  FakeSecurity fake;
  const auto fifo = fake.dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Would wait for a writer for ever if opened for a plain read.
  EXPECT_FALSE(matches_test_signature(fifo.string()));
  // This device never reaches an end of file, so reading it to the end would not return.
  EXPECT_FALSE(matches_test_signature("/dev/zero"));
  EXPECT_FALSE(matches_test_signature(fake.dir.string()));
  EXPECT_FALSE(matches_test_signature((fake.dir / "missing").string()));
  write_file(fake.dir / "target", test_signature());
  fs::create_symlink(fake.dir / "target", fake.dir / "link");
  EXPECT_TRUE(matches_test_signature((fake.dir / "link").string()));
}

// The dangling link counts as scanned although it has nothing to read, and the empty folder adds
// nothing. The signature in deep.bin starts after two other bytes and three folders down.
TEST(ScanFolder, CountsEveryNonFolderAndWalksEveryLevel) {
  FakeSecurity fake;
  const auto root = fake.dir / "tree";
  write_file(root / "clean.txt", "nothing");
  write_file(root / "a" / "b" / "c" / "deep.bin", "xx" + test_signature());
  write_file(root / "a" / "hit.com", test_signature());
  fs::create_directories(root / "empty");
  fs::create_symlink(root / "nowhere", root / "dangling");
  WalkCounters counters;
  scan_folder(root.string(), counters);
  EXPECT_EQ(counters.scanned, 4u);  // clean, deep, hit, dangling: folders are not counted
  // Hits are compared as a set because the order in which a folder lists its entries is not fixed.
  std::set<std::string> hit_paths;
  for (const auto& hit : counters.hits) {
    EXPECT_EQ(hit["signature"], "EICAR-Test-File");
    hit_paths.insert(hit["path"]);
  }
  EXPECT_EQ(hit_paths, (std::set<std::string>{(root / "a" / "b" / "c" / "deep.bin").string(),
                                              (root / "a" / "hit.com").string()}));
}

// Links to folders are followed, so the walk has to notice when one leads back to a folder it has
// already entered. Otherwise sub/up would lead to sub/hit again and again, and both counts would
// grow.
TEST(ScanFolder, EndsOnACycleOfLinksAndStillFollowsOtherLinks) {
  FakeSecurity fake;
  const auto root = fake.dir / "tree";
  write_file(root / "sub" / "hit", test_signature());
  fs::create_directory_symlink(root, root / "sub" / "up");  // back to an ancestor
  write_file(fake.dir / "elsewhere" / "other", "x");
  fs::create_directory_symlink(fake.dir / "elsewhere", root / "side");
  WalkCounters counters;
  scan_folder(root.string(), counters);
  EXPECT_EQ(counters.scanned, 2u);  // sub/hit and side/other
  EXPECT_EQ(counters.hits.size(), 1u);
}

// The given path matters in custom mode only: the quick case passes the other folder and still
// scans home. A custom root may also be a single file, which then counts as one scanned entry.
TEST(AvScan, ChoosesItsRootByMode) {
  FakeSecurity fake;
  const auto home = fake.dir / "home";
  write_file(home / "h1", test_signature());
  write_file(home / "h2", "x");
  const auto other = fake.dir / "other";
  write_file(other / "o1", "x");
  State state;
  struct Case {
    std::string mode;
    std::optional<std::string> path;
    std::string root;
    std::uint64_t scanned, infected;
  };
  const Case cases[] = {
      {"quick", other.string(), home.string(), 2, 1},
      {"full", std::nullopt, home.string(), 2, 1},
      {"custom", other.string(), other.string(), 1, 0},
      {"custom", (home / "h1").string(), (home / "h1").string(), 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " " + c.root);
    const auto answer = av_scan(fake.env(), state, c.mode, c.path);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->at("mode"), c.mode);
    EXPECT_EQ(answer->at("root"), c.root);
    EXPECT_EQ(answer->at("scanned"), c.scanned);
    EXPECT_EQ(answer->at("infected"), c.infected);
    EXPECT_EQ(answer->at("files").size(), c.infected);
  }
}

// The working folder is the root when custom mode has no path, or when quick or full mode has no
// usable home. The root is reported as "." and the hits stay relative to it, as in "./hit".
TEST(AvScan, FallsBackToTheWorkingFolder) {
  FakeSecurity fake;
  write_file(fake.dir / "work" / "hit", test_signature());
  State state;
  auto env = fake.env();
  const auto saved = fs::current_path();
  // The working folder belongs to the whole process, so the scans run first and the old folder is
  // set again before any assertion can leave the test early.
  fs::current_path(fake.dir / "work");
  const auto custom = av_scan(env, state, "custom", std::nullopt);
  env.home = std::string("\xff\xfe");  // not UTF-8: counts as unset
  const auto quick = av_scan(env, state, "quick", std::nullopt);
  env.home.reset();
  const auto full = av_scan(env, state, "full", std::nullopt);
  fs::current_path(saved);
  for (const auto* answer : {&custom, &quick, &full}) {
    ASSERT_TRUE(answer->ok());
    EXPECT_EQ((*answer)->at("root"), ".");
    EXPECT_EQ((*answer)->at("files"),
              Json::array({Json{{"path", "./hit"}, {"signature", "EICAR-Test-File"}}}));
  }
}

// Modes are compared with their case, so Quick and FULL are unknown, and the empty string does not
// select a default.
TEST(AvScan, UnknownModeIsRefusedExactly) {
  FakeSecurity fake;
  State state;
  for (const char* mode : {"Quick", "FULL", "", "deep"}) {
    SCOPED_TRACE(mode);
    const auto answer = av_scan(fake.env(), state, mode, std::nullopt);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "unknown scan mode");
  }
}

// The signature inside sub must not be reported. The sub folder itself still counts, which makes 3
// scanned entries, whereas scan_folder leaves folders out of its count.
TEST(UsbScan, LooksAtTheTopLevelOnly) {
  FakeSecurity fake;
  const auto stick = fake.dir / "stick";
  write_file(stick / "hit.com", test_signature());
  write_file(stick / "notes.txt", "x");
  write_file(stick / "sub" / "hidden.com", test_signature());
  State state;
  const auto answer = usb_scan(fake.env(), state, stick.string());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->at("scanned"), 3u);
  // Here infected is the list of hits, while in the answer of av_scan it is their number and the
  // list is called files.
  EXPECT_EQ(answer->at("infected"),
            Json::array({Json{{"path", (stick / "hit.com").string()}, {"signature", "EICAR-Test-File"}}}));
  EXPECT_EQ(answer->at("path"), stick.string());
  // A file is not a folder: nothing is looked at.
  EXPECT_EQ(usb_scan(fake.env(), state, (stick / "hit.com").string())->at("scanned"), 0u);
}

TEST(DownloadCheck, ReportsTheSignatureOfAFile) {
  FakeSecurity fake;
  write_file(fake.dir / "dl" / "setup.exe", "MZ" + test_signature());
  State state;
  EXPECT_EQ(*download_check(fake.env(), state, (fake.dir / "dl" / "setup.exe").string()),
            (Json{{"infected", true},
                  {"path", (fake.dir / "dl" / "setup.exe").string()},
                  {"signature", "EICAR-Test-File"}}));
  // Checking a folder is not an error: the answer has a null signature.
  EXPECT_EQ(download_check(fake.env(), state, (fake.dir / "dl").string())->at("signature"), nullptr);
}

// File names on Linux are plain bytes, but JSON text is UTF-8, so the path has to be converted
// before it goes into the answer.
TEST(HitPaths, InvalidUtf8BecomesReplacementCharacters) {
  FakeSecurity fake;
  const auto folder = fake.dir / "odd";
  write_file(folder / "bad\xff.com", test_signature());
  State state;
  const auto answer = usb_scan(fake.env(), state, folder.string());
  ASSERT_EQ(answer->at("infected").size(), 1u);
  // The single invalid byte turns into the three bytes EF BF BD, the UTF-8 form of U+FFFD, and the
  // rest of the name stays. The reported path therefore no longer opens the file.
  EXPECT_EQ(answer->at("infected")[0]["path"], folder.string() + "/bad\xEF\xBF\xBD.com");
}

}  // namespace
}  // namespace yarvo::security
