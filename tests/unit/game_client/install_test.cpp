/*
 * Runs the whole installer against a local server and checks what ends up on disk, in the record,
 * in the status reports and in the server's request list. Tests plant leftovers, set server faults
 * or kill a child process in mid-run, and often run again on the same folder to see what is
 * reused. Request counts pile up over one test, so later checks include the earlier requests or
 * compare with a count taken before. A fault without "times" hits one request, which is why the
 * next try gets through.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "game-client/src/install/disk_chores.h"
#include "tests/support/waiting.h"
#include "tests/unit/game_client/install_fixture.h"

namespace yarvo::game {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

class Install : public InstallFixture {
 protected:
  void killed_runs_then_a_whole_one(const std::vector<ServedFile>& files, int trials,
                                    std::chrono::milliseconds longest, unsigned seed);
};

mode_t mode_of(const std::filesystem::path& path) {
  // Zeroed first, so a path whose stat fails gives mode 0, which matches none of the expected
  // modes.
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

// What the record on disk vouches for is what the disk holds: every file it
// lists has the recorded size and digest.
void expect_record_matches_disk(const std::filesystem::path& game_dir, const std::string& when) {
  // A run killed before its first record write leaves none, and that is a valid state.
  if (!std::filesystem::exists(game_dir / "installed.json")) return;
  const auto record = read_install_record(game_dir);
  ASSERT_TRUE(record) << when << ": the record does not read";
  for (const auto& [path, file] : record->files) {
    const std::string bytes = read_file(game_dir / "client" / path);
    EXPECT_EQ(bytes.size(), file.size) << when << ": " << path;
    EXPECT_EQ(sha_of(bytes), file.sha256) << when << ": " << path;
  }
}

// The verified parts waiting in the staging folder.
int verified_parts(const std::filesystem::path& game_dir) {
  // A verified part ends in ".ok" and an unfinished one in ".part", so only the former count.
  // directory_iterator throws if the folder is missing, so a run must have created it.
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(game_dir / ".parts"))
    count += entry.path().extension() == ".ok";
  return count;
}

// A child process that runs the install and is killed, or kills itself, with
// no chance to tidy up.
template <class Body>
void in_killed_child(Body body, std::chrono::milliseconds kill_after) {
  // fork copies the memory but only the calling thread, so the body makes its own HTTP client
  // rather than use one from the parent.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    body();
    // _exit skips destructors, exit handlers and the rest of the test program, so the child cannot
    // tidy up the parent's state or go on to run other tests.
    _exit(0);
  }
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. A child
  // still alive after kill_after is killed and then waited for, so it can no longer write to the
  // game folder when this returns.
  if (yarvo::testing::eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, kill_after,
                                 1ms)) {
    // The child is already reaped here, so its pid must not be signalled any more.
    return;
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
}

TEST_F(Install, InstallsJoinsRecordsAndThenHasNothingToDo) {
  const std::string game = pattern_bytes(300'000, 1), data = pattern_bytes(1'000'000, 2);
  // Four shapes in one go: a whole executable file, a file in three parts, an empty file with one
  // url, and an empty file whose single part has 0 bytes.
  serve({{"bin/game", game, {}, true},
         {"data/big.pak", data, {400'000, 350'000, 250'000}},
         {"empty.txt", "", {}},
         {"empty-parts.dat", "", {0}}});
  InstallHttpClient client{HttpClientSettings{}};
  auto record = run(client);
  ASSERT_TRUE(record) << record.error().message;

  EXPECT_EQ(read_file(game_dir_ / "client/bin/game"), game);
  EXPECT_EQ(read_file(game_dir_ / "client/data/big.pak"), data);
  EXPECT_TRUE(std::filesystem::exists(game_dir_ / "client/empty.txt"));
  EXPECT_TRUE(std::filesystem::exists(game_dir_ / "client/empty-parts.dat"));
  EXPECT_EQ(mode_of(game_dir_ / "client/bin/game"), 0755u);
  EXPECT_EQ(mode_of(game_dir_ / "client/data/big.pak"), 0644u);
  // Staged parts are used up once their files are in place; the folder itself stays.
  EXPECT_TRUE(std::filesystem::is_empty(game_dir_ / ".parts"));
  EXPECT_FALSE(std::filesystem::exists(game_dir_ / "client/data/big.pak.yvjoin"));

  auto on_disk = read_install_record(game_dir_);
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(*on_disk, *record);
  EXPECT_EQ(on_disk->packs, std::vector<std::string>{"base"});
  EXPECT_EQ(on_disk->executable, "bin/game");
  EXPECT_EQ(on_disk->files.at("data/big.pak"), (RecFile{data.size(), sha_of(data)}));

  const JobStatus last = log_.all().back();
  EXPECT_EQ(last.state, "done");
  EXPECT_EQ(last.bytes, last.total);
  // 300,000 + 1,000,000 = 1,300,000: the two empty files add no bytes but still count in
  // files_done.
  EXPECT_EQ(last.total, game.size() + data.size());
  EXPECT_EQ(last.files_done, 4u);
  EXPECT_EQ(last.file, "");

  // A second run plans nothing and sends no request.
  const auto requests = server_.requests().size();
  log_.clear();
  ASSERT_TRUE(run(client));
  EXPECT_EQ(server_.requests().size(), requests);
  EXPECT_EQ(log_.states(), (std::vector<std::string>{"running", "done"}));
  EXPECT_EQ(log_.all().front().total, 0u);
  EXPECT_EQ(log_.all().front().files_total, 0u);
}

TEST_F(Install, AFileChangedOnDiskIsFetchedAgain) {
  const std::string a = pattern_bytes(1000, 3), b = pattern_bytes(2000, 4);
  serve({{"a", a, {}}, {"b", b, {}}});
  InstallHttpClient client{HttpClientSettings{}};
  ASSERT_TRUE(run(client));
  // The file shrinks from 2000 bytes to 10, so it no longer matches its record; "a" is untouched
  // and is not asked for again.
  std::filesystem::resize_file(game_dir_ / "client/b", 10);
  ASSERT_TRUE(run(client));
  EXPECT_EQ(read_file(game_dir_ / "client/b"), b);
  EXPECT_EQ(server_.requests_for("/downloads/v1/f0.bin").size(), 1u);
  EXPECT_EQ(server_.requests_for("/downloads/v1/f1.bin").size(), 2u);
}

TEST_F(Install, ATruncatedBodyResumesFromItsOffsetWithExactlyTwoRequests) {
  const std::string bytes = pattern_bytes(200'000, 5);
  serve({{"a", bytes, {}}});
  // The first answer ends after 70,000 of 200,000 bytes. Those stay staged, so the second request
  // starts at offset 70,000, the first byte still missing.
  server_.set_faults(Json::array({{{"path", "/downloads/v1/f0.bin"}, {"truncate_at", 70'000}}}));
  InstallHttpClient client{HttpClientSettings{}};
  ASSERT_TRUE(run(client));
  const auto requests = server_.requests_for("/downloads/v1/f0.bin");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0]["range"].is_null());
  EXPECT_EQ(requests[1]["range"], "bytes=70000-");
  EXPECT_EQ(read_file(game_dir_ / "client/a"), bytes);
}

TEST_F(Install, AStagedPrefixIsResumedAndCountedAsPresent) {
  const std::string bytes = pattern_bytes(100'000, 6);
  serve({{"a", bytes, {}}});
  std::filesystem::create_directories(game_dir_ / ".parts");
  // Staged parts are named by the digest of their full content, not by path, so the test can plant
  // one without a prior run.
  std::ofstream(game_dir_ / ".parts" / (sha_of(bytes) + ".part"), std::ios::binary)
      << bytes.substr(0, 40'000);
  InstallHttpClient client{HttpClientSettings{}};
  ASSERT_TRUE(run(client));
  // The planted 40,000 bytes count from the first report on, and only the other 60,000 are
  // fetched.
  EXPECT_EQ(log_.all().front().bytes, 40'000u);
  const auto requests = server_.requests_for("/downloads/v1/f0.bin");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["range"], "bytes=40000-");
  EXPECT_EQ(read_file(game_dir_ / "client/a"), bytes);
}

TEST_F(Install, ACorruptStagedPrefixIsCaughtAndThePartStartsOver) {
  // The prefix that an earlier run left is verified with the bytes after it.
  const std::string bytes = pattern_bytes(100'000, 16);
  serve({{"a", bytes, {}}});
  std::filesystem::create_directories(game_dir_ / ".parts");
  std::string prefix = bytes.substr(0, 40'000);
  // Flipping one bit keeps the length, so the run still resumes at 40,000 and only the digest of
  // the complete part shows the damage. The second request then has no range, as the staged bytes
  // are dropped.
  prefix[123] ^= 0x01;
  std::ofstream(game_dir_ / ".parts" / (sha_of(bytes) + ".part"), std::ios::binary) << prefix;
  InstallHttpClient client{HttpClientSettings{}};
  ASSERT_TRUE(run(client));
  const auto requests = server_.requests_for("/downloads/v1/f0.bin");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["range"], "bytes=40000-");
  EXPECT_TRUE(requests[1]["range"].is_null());
  EXPECT_EQ(read_file(game_dir_ / "client/a"), bytes);
}

TEST_F(Install, AServerIgnoringRangeRestartsThePartInTheSameTry) {
  const std::string bytes = pattern_bytes(100'000, 7);
  serve({{"a", bytes, {}}});
  std::filesystem::create_directories(game_dir_ / ".parts");
  std::ofstream(game_dir_ / ".parts" / (sha_of(bytes) + ".part"), std::ios::binary)
      << bytes.substr(0, 40'000);
  // The server answers a request for the last 60,000 bytes with all 100,000. The run must drop the
  // staged prefix and take the body from its start, without a second request.
  server_.set_faults(Json::array({{{"path", "*"}, {"ignore_range", true}}}));
  InstallHttpClient client{HttpClientSettings{}};
  ASSERT_TRUE(run(client));
  ASSERT_EQ(server_.requests_for("/downloads/v1/f0.bin").size(), 1u);
  EXPECT_EQ(read_file(game_dir_ / "client/a"), bytes);
  // The 40,000 staged bytes must leave the count on the restart, or the reports would climb to
  // 140,000 of 100,000.
  for (const JobStatus& status : log_.all()) EXPECT_LE(status.bytes, bytes.size());
}

TEST_F(Install, A416IsFollowedByOneRequestFromByteZero) {
  const std::string bytes = pattern_bytes(50'000, 8);
  serve({{"a", bytes, {}}});
  std::filesystem::create_directories(game_dir_ / ".parts");
  std::ofstream(game_dir_ / ".parts" / (sha_of(bytes) + ".part"), std::ios::binary) << bytes.substr(0, 100);
  server_.set_faults(Json::array({{{"path", "*"}, {"status", 416}}}));
  InstallHttpClient client{HttpClientSettings{}};
  ASSERT_TRUE(run(client));
  const auto requests = server_.requests_for("/downloads/v1/f0.bin");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["range"], "bytes=100-");
  EXPECT_TRUE(requests[1]["range"].is_null());
  EXPECT_EQ(read_file(game_dir_ / "client/a"), bytes);

  // Two 416 answers in a row end the install at once.
  std::filesystem::remove_all(game_dir_);
  // With the installed file gone the run has work again, and the planted prefix makes it start
  // with a ranged request.
  std::filesystem::create_directories(game_dir_ / ".parts");
  std::ofstream(game_dir_ / ".parts" / (sha_of(bytes) + ".part"), std::ios::binary) << bytes.substr(0, 100);
  server_.set_faults(Json::array({{{"path", "*"}, {"status", 416}, {"times", 2}}}));
  auto failed = run(client);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "range");
  EXPECT_EQ(log_.all().back().state, "error");
}

TEST_F(Install, ACorruptByteIsAMismatchThatIsTriedAgain) {
  const std::string bytes = pattern_bytes(80'000, 9);
  serve({{"a", bytes, {}}});
  server_.set_faults(Json::array({{{"path", "*"}, {"corrupt_at", 12'345}}}));
  InstallHttpClient client{HttpClientSettings{}};
  ASSERT_TRUE(run(client));
  EXPECT_EQ(server_.requests_for("/downloads/v1/f0.bin").size(), 2u);
  // The damaged body has its full length, so it is checked and fails; the second is checked and
  // passes.
  EXPECT_EQ(log_.count("verifying"), 2);
  EXPECT_EQ(read_file(game_dir_ / "client/a"), bytes);

  // Every try corrupt: the fifth mismatch is the result.
  std::filesystem::remove_all(game_dir_);
  // "times" equals the attempts set in options(), so no try is left for a good answer.
  server_.set_faults(Json::array({{{"path", "*"}, {"corrupt_at", 1}, {"times", 5}}}));
  auto failed = run(client);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "mismatch");
  EXPECT_TRUE(
      failed.error().message.starts_with("sha256 of " + server_.url("/downloads/v1/f0.bin") + " is "));
  EXPECT_TRUE(failed.error().message.ends_with(", the manifest says " + sha_of(bytes)));
}

TEST_F(Install, ServerErrorsAreRetriedWithGrowingWaits) {
  const std::string bytes = pattern_bytes(10'000, 10);
  serve({{"a", bytes, {}}});
  server_.set_faults(Json::array({{{"path", "*"}, {"status", 503}, {"times", 3}}}));
  InstallHttpClient client{HttpClientSettings{}};
  auto o = options(client);
  o.retry_delay = 40ms;  // waits of 40, 80 and 160 ms before tries 2 to 4
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run_install(o, manifest_, manifest_address(), "base", log_.callback()));
  // 40 + 80 + 160 = 280 ms is a lower bound only, as a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 280ms);
  EXPECT_EQ(server_.requests_for("/downloads/v1/f0.bin").size(), 4u);

  // A 404 is the result of the first try: one request, nothing staged.
  std::filesystem::remove_all(game_dir_);
  // The fault is set for all five tries, so a needless retry would show in the request count.
  server_.set_faults(Json::array({{{"path", "*"}, {"status", 404}, {"times", 5}}}));
  const std::size_t asked = server_.requests_for("/downloads/v1/f0.bin").size();
  auto failed = run(client);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), game_error("http-status", server_.url("/downloads/v1/f0.bin") + ": HTTP 404"));
  EXPECT_EQ(server_.requests_for("/downloads/v1/f0.bin").size(), asked + 1);
  EXPECT_TRUE(std::filesystem::is_empty(game_dir_ / ".parts"));
}

TEST_F(Install, AStallEndsTheTryAtTheBodyTimeOutAndTheNextTryResumes) {
  const std::string bytes = pattern_bytes(100'000, 11);
  serve({{"a", bytes, {}}});
  server_.set_faults(Json::array({{{"path", "*"}, {"stall_after", 30'000}, {"stall_seconds", 5}}}));
  HttpClientSettings settings;
  // Well below the 5 second stall, so the client gives up first; the 30,000 bytes that came stay
  // staged.
  settings.body_timeout = 300ms;
  InstallHttpClient client{settings};
  ASSERT_TRUE(run(client));
  const auto requests = server_.requests_for("/downloads/v1/f0.bin");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["range"], "bytes=30000-");
}

TEST_F(Install, PauseHoldsTheRunAndResumeContinuesIt) {
  const std::string bytes = pattern_bytes(600'000, 12);
  serve({{"a", bytes, {}}});
  server_.set_faults(Json::array({{{"path", "*"}, {"throttle_bps", 1'000'000}}}));
  InstallHttpClient client{HttpClientSettings{}};
  // run() blocks this thread, so another one steers it. It waits for the second "running" report
  // before pausing, so that the run is past its start.
  std::thread steer([&] {
    EXPECT_TRUE(yarvo::testing::eventually([&] { return log_.count("running") >= 2; }, 60s, 5ms));
    control_->paused = true;
    EXPECT_TRUE(yarvo::testing::eventually([&] { return log_.count("paused") >= 1; }, 60s, 5ms));
    std::this_thread::sleep_for(200ms);
    control_->paused = false;
  });
  auto record = run(client);
  // Must come before any ASSERT: leaving the test with a joinable thread would end the whole
  // program through std::terminate.
  steer.join();
  ASSERT_TRUE(record) << record.error().message;
  const auto states = log_.states();
  const auto paused = std::find(states.begin(), states.end(), "paused");
  ASSERT_NE(paused, states.end());
  EXPECT_EQ(*(paused + 1), "running");
  for (const JobStatus& status : log_.all()) {
    if (status.state == "paused") {
      EXPECT_EQ(status.mbps, 0.0);
    }
  }
  EXPECT_EQ(read_file(game_dir_ / "client/a"), bytes);
}

TEST_F(Install, AnotherRunOnTheSameGameFolderIsRefused) {
  serve({{"a", "abc", {}}});
  std::filesystem::create_directories(game_dir_);
  // flock locks belong to the open file, not to the process, so this descriptor shuts out a run in
  // the same process just as another program would.
  const int held = ::open((game_dir_ / kInstallLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  InstallHttpClient client{HttpClientSettings{}};
  auto refused = run(client);
  ::close(held);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), game_error("busy", "another install is using this game folder"));
  // The lock file is still there, but its lock ended with the close, and only the lock counts.
  EXPECT_TRUE(run(client));
}

TEST_F(Install, SelectionRulesBeforeAnythingIsWritten) {
  serve({{"a", "x", {}}});
  // The fields are the required packs, the planned flag and the files. The pack is refused before
  // the game folder is created.
  manifest_.packs["hd"] = Pack{{"base"}, true, {}};
  InstallHttpClient client{HttpClientSettings{}};
  auto planned = run(client, "hd");
  EXPECT_EQ(planned.error(), game_error("pack-planned", "pack hd is not built yet"));
  EXPECT_FALSE(std::filesystem::exists(game_dir_));
  EXPECT_EQ(run(client, "nope").error(), game_error("pack-unknown", "no such pack: nope"));
}

TEST_F(Install, APathInTwoPacksTakesTheLaterPacksEntryAndAnUpdateKeepsWhatIsUnchanged) {
  const std::string old_bytes = pattern_bytes(1000, 13), new_bytes = pattern_bytes(1200, 14);
  serve({{"shared.dat", old_bytes, {}}, {"keep.dat", "same", {}}});
  InstallHttpClient client{HttpClientSettings{}};
  ASSERT_TRUE(run(client));
  const auto keep_requests = server_.requests_for("/downloads/v1/f1.bin").size();

  // Version 2: pack "extra" requires base and gives shared.dat anew.
  manifest_.version = "2.0.0";
  std::ofstream(root_ / "downloads/v1/new.bin", std::ios::binary) << new_bytes;
  // "new.bin" is resolved against the manifest's address, so it comes from /downloads/v1/. Both
  // packs list shared.dat and the entry in "extra" wins, while keep.dat is the same as before and
  // is not fetched.
  manifest_.packs["extra"] = Pack{
      {"base"}, false, {FileEntry{"shared.dat", new_bytes.size(), sha_of(new_bytes), false, "new.bin", {}}}};
  auto record = run(client, "extra");
  ASSERT_TRUE(record);
  EXPECT_EQ(read_file(game_dir_ / "client/shared.dat"), new_bytes);
  EXPECT_EQ(server_.requests_for("/downloads/v1/f1.bin").size(), keep_requests);
  EXPECT_EQ(record->version, "2.0.0");
  EXPECT_EQ(record->packs, (std::vector<std::string>{"base", "extra"}));
}

TEST_F(Install, AJoinedFileWithTheWrongDigestIsAMismatchAndKeepsItsParts) {
  const std::string bytes = pattern_bytes(3000, 15);
  serve({{"big", bytes, {1000, 2000}}});
  // The parts keep their true digests and pass, so only the check of the joined file can fail.
  manifest_.packs["base"].files[0].sha256 = std::string(64, 'e');
  InstallHttpClient client{HttpClientSettings{}};
  auto failed = run(client);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), game_error("mismatch", "big: joined sha256 is " + sha_of(bytes) +
                                                       ", the manifest says " + std::string(64, 'e')));
  EXPECT_EQ(log_.all().back().state, "error");
  EXPECT_EQ(log_.all().back().code, "mismatch");
  // Unlike a join cut short, a complete one that fails its digest stays on disk, along with its
  // parts.
  EXPECT_EQ(read_file(game_dir_ / "client/big.yvjoin"), bytes);
  EXPECT_EQ(verified_parts(game_dir_), 2);
}

TEST_F(Install, APartSharedWithAJoinedFileIsStagedAgain) {
  // "b" is the first part of "a": the join of "a" uses that staged part up,
  // and "b" is then fetched anew.
  const std::string first = pattern_bytes(300'000, 60), second = pattern_bytes(200'000, 61);
  // Parts are staged by digest, so "b" and the first part of "a" share one staged name.
  serve({{"a", first + second, {first.size(), second.size()}}, {"b", first, {}}});
  InstallHttpClient client{HttpClientSettings{}};
  ASSERT_TRUE(run(client));
  EXPECT_EQ(read_file(game_dir_ / "client/a"), first + second);
  EXPECT_EQ(read_file(game_dir_ / "client/b"), first);
  EXPECT_TRUE(std::filesystem::is_empty(game_dir_ / ".parts"));
}

TEST_F(Install, AJoinCutShortByAFailedPartIsDeletedAndItsStagedPartsKept) {
  // The file is joined part by part as the parts come; its third part is
  // missing on the server.
  const std::string bytes = pattern_bytes(600'000, 62);
  serve({{"big", bytes, {200'000, 200'000, 200'000}}});
  server_.set_faults(Json::array({{{"path", "/downloads/v1/p2.bin"}, {"status", 404}}}));
  InstallHttpClient client{HttpClientSettings{}};
  auto failed = run(client);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "http-status");
  EXPECT_FALSE(std::filesystem::exists(game_dir_ / "client/big.yvjoin"));
  EXPECT_FALSE(std::filesystem::exists(game_dir_ / "client/big"));
  // The staged parts must outlive the copying, since the half-made join is deleted and the next
  // run builds it again from them.
  EXPECT_EQ(verified_parts(game_dir_), 2);

  // The next run asks only for the missing part.
  ASSERT_TRUE(run(client));
  EXPECT_EQ(read_file(game_dir_ / "client/big"), bytes);
  EXPECT_EQ(server_.requests_for("/downloads/v1/p0.bin").size(), 1u);
  EXPECT_EQ(server_.requests_for("/downloads/v1/p2.bin").size(), 2u);
}

TEST_F(Install, ACancelWhileAFileIsJoinedEndsTheRunAsCancelledAndDeletesTheJoin) {
  const std::string bytes = pattern_bytes(3'000'000, 63);
  serve({{"big", bytes, {1'500'000, 1'500'000}}});
  InstallHttpClient client{HttpClientSettings{}};
  // The cancel comes with the report after the first part, while its copy
  // into the join file starts.
  int parts_reported = 0;
  auto o = options(client);
  auto failed = run_install(o, manifest_, manifest_address(), "base", [&](const JobStatus& status) {
    log_.add(status);
    // The counter moves only when the state and byte tests hold, so the flag is set at the first
    // report with one part complete.
    if (status.state == "running" && status.bytes >= 1'500'000 && ++parts_reported == 1)
      control_->cancelled = true;
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), game_error("cancelled", "cancelled by the user"));
  EXPECT_EQ(log_.all().back().state, "cancelled");
  EXPECT_EQ(log_.count("cancelled"), 1);
  EXPECT_FALSE(std::filesystem::exists(game_dir_ / "client/big.yvjoin"));
  EXPECT_FALSE(std::filesystem::exists(game_dir_ / "client/big"));
  EXPECT_FALSE(read_install_record(game_dir_));
}

TEST(DiskChores, AWaitedForPathIsGoneAndTheRestWhenTheyEnd) {
  const auto folder = testing::make_temp_dir("chores");
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 200; ++i) {
    paths.push_back(folder / ("p" + std::to_string(i) + ".ok"));
    std::ofstream(paths.back()) << std::string(10'000, 'x');
  }
  {
    // The inner block ends the object's life before the last check, as its destructor finishes the
    // remaining removals.
    DiskChores chores;
    chores.remove(paths);
    chores.wait_for(paths[150]);
    EXPECT_FALSE(std::filesystem::exists(paths[150]));
    chores.wait_for(folder / "never-given.ok");  // nothing to wait for
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(Install, AFailureAfterPlacedFilesLeavesThemRecorded) {
  std::vector<ServedFile> files;
  // Names run from f100 to f139, so that path order equals number order; with f0 to f39, "f10"
  // would sort before "f2".
  for (int i = 0; i < 40; ++i)
    files.push_back({"f" + std::to_string(100 + i), pattern_bytes(500, 40 + i), {}});
  serve(files);
  // The 31st file in path order is missing on the server.
  server_.set_faults(Json::array({{{"path", "/downloads/v1/f30.bin"}, {"status", 404}, {"times", 10}}}));
  InstallHttpClient client{HttpClientSettings{}};
  auto failed = run(client);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, "http-status");
  const auto record = read_install_record(game_dir_);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->files.size(), 30u);
  expect_record_matches_disk(game_dir_, "after the failure");

  // The next run fetches only what is missing.
  server_.set_faults(Json::array());
  const auto asked = server_.requests().size();
  ASSERT_TRUE(run(client));
  // 40 files less the 30 recorded leaves 10 requests, the one that failed among them.
  EXPECT_EQ(server_.requests().size(), asked + 10);
}

TEST_F(Install, AnUpdateCutOffWhileReplacingAFileLeavesNoRecordOfItsOldBytes) {
  // Version 2 gives "a" new bytes of the same size; the run dies right after
  // "a" is placed, before anything else can be written.
  const std::string old_bytes = pattern_bytes(4000, 50), new_bytes = pattern_bytes(4000, 51);
  serve({{"a", old_bytes, {}}, {"z", pattern_bytes(100, 52), {}}});
  InstallHttpClient client{HttpClientSettings{}};
  ASSERT_TRUE(run(client));
  const Manifest version1 = manifest_;
  std::ofstream(root_ / "downloads/v1/a2.bin", std::ios::binary) << new_bytes;
  manifest_.version = "2.0.0";
  FileEntry& a = manifest_.packs["base"].files[0];
  a.sha256 = sha_of(new_bytes);
  a.url = "a2.bin";
  FileEntry& z = manifest_.packs["base"].files[1];
  z.sha256 = sha_of("new z");
  z.size = 5;
  z.url = "z2.bin";
  in_killed_child(
      [&] {
        InstallHttpClient child_client{HttpClientSettings{}};
        InstallOptions o = options(child_client);
        // A copy of the original fetcher for the wrapper to call; going through o.fetcher would
        // make it call itself without end.
        const PartFetcher fetch = o.fetcher;
        o.fetcher = [&](const std::string& address, std::uint64_t offset) {
          // SIGKILL cannot be caught, so the run has no chance to update its record once it asks
          // for "z".
          if (address.ends_with("/z2.bin")) ::kill(::getpid(), SIGKILL);
          return fetch(address, offset);
        };
        (void)run_install(o, manifest_, manifest_address(), "base", {});
      },
      5s);
  EXPECT_EQ(read_file(game_dir_ / "client/a"), new_bytes);
  expect_record_matches_disk(game_dir_, "after the kill");

  // Going back to version 1 fetches "a" again instead of trusting it.
  manifest_ = version1;
  // A record still listing the old digest for "a" could make this run skip it and leave version
  // 2's bytes in place.
  ASSERT_TRUE(run(client));
  EXPECT_EQ(read_file(game_dir_ / "client/a"), old_bytes);
}

// Runs the install `trials` times, each killed after a random time of up to
// `longest`; after every kill the record left behind (if any) must read and
// match the disk. A last run then completes: every file byte-identical, every
// file recorded.
void Install::killed_runs_then_a_whole_one(const std::vector<ServedFile>& files, int trials,
                                           std::chrono::milliseconds longest, unsigned seed) {
  // A fixed seed repeats the same series of kill times, though where in the install each kill
  // lands still varies with the machine's speed.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> kill_after_ms(0, static_cast<int>(longest.count()));
  for (int trial = 0; trial < trials; ++trial) {
    // The game folder is not emptied between trials, so each one goes on from what the last kill
    // left.
    in_killed_child(
        [&] {
          InstallHttpClient client{HttpClientSettings{}};
          (void)run_install(options(client), manifest_, manifest_address(), "base", {});
        },
        std::chrono::milliseconds(kill_after_ms(random)));
    expect_record_matches_disk(game_dir_, "trial " + std::to_string(trial));
  }
  // Drops the faults still pending, so the last run is not slowed by them.
  server_.set_faults(Json::array());
  InstallHttpClient client{HttpClientSettings{}};
  auto record = run(client);
  ASSERT_TRUE(record) << record.error().message;
  for (const ServedFile& file : files)
    ASSERT_EQ(read_file(game_dir_ / "client" / file.path), file.bytes) << file.path;
  auto on_disk = read_install_record(game_dir_);
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->files.size(), files.size());
  EXPECT_EQ(on_disk->packs, std::vector<std::string>{"base"});
}

TEST_F(Install, ARunKilledAtRandomPointsResumesToIdenticalFiles) {
  const std::string single = pattern_bytes(700'000, 16), multi = pattern_bytes(900'000, 17);
  std::vector<ServedFile> files = {{"bin/game", single, {}, true},
                                   {"data/multi.pak", multi, {300'000, 300'000, 300'000}}};
  for (int i = 0; i < 6; ++i)
    files.push_back({"small/s" + std::to_string(i), pattern_bytes(20'000, 20 + i), {}});
  serve(files);
  // The throttle stretches the run so that kills land inside it; the high "times" keeps it in
  // force over all trials, as requests use it up.
  server_.set_faults(Json::array({{{"path", "*"}, {"times", 100000}, {"throttle_bps", 8'000'000}}}));
  killed_runs_then_a_whole_one(files, 20, 250ms, 20240601);
}

TEST_F(Install, AManyFileRunKilledAtRandomPointsResumesToIdenticalFiles) {
  std::vector<ServedFile> files;
  for (int i = 0; i < 2000; ++i) {
    // Puts 50 files in each folder, d0 to d39. Sizes stay between 100 and 3099 bytes: i = 100
    // gives 100 + 3700 % 3000 = 800. Each file gets its own seed.
    files.push_back({"d" + std::to_string(i / 50) + "/f" + std::to_string(i),
                     pattern_bytes(100 + static_cast<std::size_t>(i * 37 % 3000), 1000 + i),
                     {}});
  }
  serve(files);
  // Kills spread over a run's length, so that they land all through the
  // install, its record writes among them, and after it.
  killed_runs_then_a_whole_one(files, 10, 1200ms, 20240602);
}

}  // namespace
}  // namespace yarvo::game
