#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "shared-signin/src/device_lock.h"
#include "shared-signin/src/marker.h"
#include "shared-signin/src/record.h"
#include "shared-signin/src/store_folder.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace yarvo::signin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using yarvo::testing::read_file;
using yarvo::testing::write_file;

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

TEST(SigninStoreDir, FollowsTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  const Case cases[] = {
      {{{"HOME", "/home/user"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       "/run/user/1000/yarvo-signin-09ba673d"},
      {{{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/run/user/1000/yarvo-signin-84222325"},
      {{{"HOME", ""}, {"XDG_RUNTIME_DIR", "/r"}}, "/r/yarvo-signin-84222325"},
      {{{"HOME", "/home/\xff"}, {"XDG_RUNTIME_DIR", "/r"}}, "/r/yarvo-signin-84222325"},  // not text: empty
      {{{"YARVO_SIGNIN_DIR", "/custom/dir"}, {"XDG_RUNTIME_DIR", "/r"}}, "/custom/dir"},
      {{{"YARVO_SIGNIN_DIR", ""}, {"HOME", "/home/user"}, {"XDG_RUNTIME_DIR", "/r"}},
       "/r/yarvo-signin-09ba673d"},
      {{{"HOME", "/home/user"}, {"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "/var/tmp"}},
       "/var/tmp/yarvo-signin-09ba673d"},
      {{{"HOME", "/home/user"}}, "/tmp/yarvo-signin-09ba673d"},
      {{{"HOME", "/home/user"}, {"TMPDIR", ""}}, "/tmp/yarvo-signin-09ba673d"},
      {{{"HOME", "/home/user"}, {"XDG_RUNTIME_DIR", "/run/user/1000//"}},
       "/run/user/1000/yarvo-signin-09ba673d"},
      {{{"HOME", "/home/user"}, {"TMPDIR", "/var/tmp/"}}, "/var/tmp/yarvo-signin-09ba673d"},
      {{{"HOME", "/home/user"}, {"XDG_RUNTIME_DIR", "/"}}, "/yarvo-signin-09ba673d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signin_store_dir(env_of(c.env)).native(), c.expected);
  }
}

TEST(SigninStoreDir, HashIsTheLow32BitsOf64BitFnv1a) {
  // Computed independently with the 64-bit FNV-1a parameters.
  auto fnv64_low = [](std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : text) h = (h ^ b) * 0x100000001b3ull;
    return static_cast<std::uint32_t>(h);
  };
  for (std::string_view home :
       {"", "/root", "/home/user", "/home/ünïcode", "/a/very/long/home/folder/path/x"}) {
    EXPECT_EQ(home_hash(home), fnv64_low(home)) << home;
  }
}

void set_mtime_ago(const fs::path& path, std::chrono::seconds age) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct timespec times[2] = {now, now};
  times[0].tv_sec -= age.count();
  times[1].tv_sec -= age.count();
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

DeviceLock expect_held(LockAttempt attempt) {
  if (auto* text = std::get_if<std::string>(&attempt)) ADD_FAILURE() << "failed: " << *text;
  if (std::holds_alternative<LockTimedOut>(attempt)) ADD_FAILURE() << "timed out";
  return std::move(std::get<DeviceLock>(attempt));
}

TEST(DeviceLock, CreatesTheFolderPrivateAndReleasesTheFile) {
  const fs::path folder = testing::make_temp_dir() / "a" / "b";
  {
    DeviceLock lock = expect_held(acquire_device_lock(folder, 3s));
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(lock.path(), folder / "device.lock");
    EXPECT_EQ(read_file(folder / "device.lock"), std::to_string(getpid()) + "\n");
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    // Not re-entrant: a second take by the same holder waits and gives up.
    EXPECT_TRUE(std::holds_alternative<LockTimedOut>(acquire_device_lock(folder, 0s)));
    release_device_lock(lock);
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(fs::exists(folder / "device.lock"));
  }
  // Dropping a held lock releases it too.
  { DeviceLock lock = expect_held(acquire_device_lock(folder, 0s)); }
  EXPECT_FALSE(fs::exists(folder / "device.lock"));
}

TEST(DeviceLock, StalenessGoesByModificationTime) {
  const fs::path folder = testing::make_temp_dir();
  const fs::path lock_path = folder / "device.lock";
  struct Case {
    std::chrono::seconds age;
    bool taken;
  };
  for (Case c : {Case{21s, true}, Case{5s, false}, Case{-60s, false} /* in the future */}) {
    write_file(lock_path, "1\n");
    set_mtime_ago(lock_path, c.age);
    // A zero wait shows that a stale file is taken without any pause.
    auto attempt = acquire_device_lock(folder, 0s);
    EXPECT_EQ(std::holds_alternative<DeviceLock>(attempt), c.taken) << c.age.count();
    if (!c.taken) {
      EXPECT_TRUE(std::holds_alternative<LockTimedOut>(attempt)) << c.age.count();
    }
    fs::remove(lock_path);
  }
}

// A stale lock that cannot be removed (here a non-empty directory, which
// even root cannot unlink as a file) is waited on, not retried in a spin.
TEST(DeviceLock, AStaleLockThatCannotBeRemovedIsWaitedOn) {
  const fs::path folder = testing::make_temp_dir();
  fs::create_directory(folder / "device.lock");
  write_file(folder / "device.lock" / "keep", "");
  set_mtime_ago(folder / "device.lock", 60s);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(std::holds_alternative<LockTimedOut>(acquire_device_lock(folder, 300ms)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_TRUE(fs::exists(folder / "device.lock" / "keep"));
}

// The callers' 3 s wait scaled down; the wait is the lock's argument.
TEST(DeviceLock, AYoungLockTimesOutAfterTheWait) {
  const fs::path folder = testing::make_temp_dir();
  write_file(folder / "device.lock", "1\n");
  set_mtime_ago(folder / "device.lock", 5s);
  constexpr auto kWait = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto attempt = acquire_device_lock(folder, kWait);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(std::holds_alternative<LockTimedOut>(attempt));
  EXPECT_GE(waited, kWait);
  EXPECT_LT(waited, kWait + 1s);  // gave up instead of waiting for the holder
  EXPECT_TRUE(fs::exists(folder / "device.lock"));
}

// The child reports through a pipe once it holds the lock.
TEST(DeviceLock, OrdersProcesses) {
  const fs::path folder = testing::make_temp_dir();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto attempt = acquire_device_lock(folder, 3s);
    if (!std::holds_alternative<DeviceLock>(attempt)) _exit(3);
    (void)!write(ready[1], "x", 1);
    std::this_thread::sleep_for(1200ms);
    release_device_lock(std::get<DeviceLock>(attempt));
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  EXPECT_TRUE(std::holds_alternative<LockTimedOut>(acquire_device_lock(folder, 100ms)));
  // The child lets go well within the wait; the waiter then takes it.
  DeviceLock lock = expect_held(acquire_device_lock(folder, 3s));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(folder / "device.lock"), std::to_string(getpid()) + "\n");
}

TEST(DeviceLock, AHolderThatLostItsLockLeavesTheSuccessorsFile) {
  const fs::path folder = testing::make_temp_dir();
  DeviceLock slow = expect_held(acquire_device_lock(folder, 0s));
  // The slow holder overran: a waiter judged its file stale and took over.
  set_mtime_ago(folder / "device.lock", 30s);
  DeviceLock successor = expect_held(acquire_device_lock(folder, 0s));

  release_device_lock(slow);
  EXPECT_TRUE(fs::exists(folder / "device.lock"));
  EXPECT_TRUE(std::holds_alternative<LockTimedOut>(acquire_device_lock(folder, 0s)));
  release_device_lock(successor);
  EXPECT_FALSE(fs::exists(folder / "device.lock"));
}

TEST(DeviceLock, FailsAtOnceWhenTheFolderCannotBeMade) {
  const fs::path base = testing::make_temp_dir();
  write_file(base / "file", "");
  const auto start = std::chrono::steady_clock::now();
  auto attempt = acquire_device_lock(base / "file" / "store", 3s);
  ASSERT_TRUE(std::holds_alternative<std::string>(attempt));
  EXPECT_EQ(std::get<std::string>(attempt), "Not a directory (os error 20)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// The fallback folder sits in a shared temporary folder under a name anyone
// can compute: a link or a folder that someone else made or may write there
// must not be used. A link the user made to a folder of the user's own, as
// YARVO_SIGNIN_DIR may name, is the user's choice and is used.
struct StoreFolderCase {
  const char* name;
  // Only root can make a link that belongs to another user.
  bool needs_root;
  // Lays out the row under `base` and returns the folder to use; `target`
  // is the folder the row's files would land in.
  std::function<fs::path(const fs::path& base, const fs::path& target)> make;
  std::optional<std::string> refusal;  // nullopt: accepted
};

constexpr uid_t kOtherUser = 65534;

fs::path link_to(const fs::path& base, const fs::path& target) {
  fs::create_symlink(target, base / "link");
  return base / "link";
}

std::function<fs::path(const fs::path&, const fs::path&)> link_to_folder_with_mode(fs::perms mode) {
  return [mode](const fs::path& base, const fs::path& target) {
    fs::permissions(target, mode);
    return link_to(base, target);
  };
}

constexpr fs::perms kOpenFolder = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;

// A chain of `count` links of the user's, each naming the next, the last
// naming the closed target.
fs::path own_links_to(const fs::path& base, const fs::path& target, int count) {
  fs::permissions(target, fs::perms::owner_all);
  fs::path next = target;
  for (int i = 0; i < count; ++i) {
    const fs::path link = base / ("hop" + std::to_string(i));
    fs::create_symlink(next, link);
    next = link;
  }
  return next;
}

// Root gives the target to another user; anyone else finds one in "/",
// which is root's and closed to others.
fs::path folder_of_another_user(const fs::path& target) {
  if (geteuid() != 0) return "/";
  fs::permissions(target, fs::perms::owner_all);
  EXPECT_EQ(::chown(target.c_str(), kOtherUser, kOtherUser), 0);
  return target;
}

const StoreFolderCase kStoreFolderCases[] = {
    {"OwnLinkToOwnFolder", false, link_to_folder_with_mode(fs::perms::owner_all), std::nullopt},
    {"OwnLinkToOwnReadableFolder", false, link_to_folder_with_mode(kOpenFolder), std::nullopt},
    {"LinkOfAnotherUser", true,
     [](const fs::path& base, const fs::path& target) {
       fs::permissions(target, fs::perms::owner_all);
       fs::path link = link_to(base, target);
       EXPECT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);
       return link;
     },
     "the sign-in folder is a link owned by another user"},
    {"LinkToGroupWritableFolder", false,
     link_to_folder_with_mode(fs::perms::owner_all | fs::perms::group_write),
     "the folder the sign-in link names is writable by others"},
    {"LinkToWorldWritableFolder", false,
     link_to_folder_with_mode(fs::perms::owner_all | fs::perms::others_write | fs::perms::others_exec),
     "the folder the sign-in link names is writable by others"},
    {"LinkToFolderOfAnotherUser", false,
     [](const fs::path& base, const fs::path& target) {
       return link_to(base, folder_of_another_user(target));
     },
     "the sign-in folder is not a directory owned by this user"},
    {"LinkToAFile", false,
     [](const fs::path& base, const fs::path&) {
       write_file(base / "file", "77\n");
       return link_to(base, base / "file");
     },
     "the sign-in folder's link does not name a directory"},
    {"FolderOfAnotherUser", false,
     [](const fs::path&, const fs::path& target) { return folder_of_another_user(target); },
     "the sign-in folder is not a directory owned by this user"},
    // The user's link leads to another user's link in a shared sticky
    // folder, which leads to an open folder of the user's (such as home):
    // that link can be pointed anywhere, so the chain is refused.
    {"ChainThroughAnotherUsersLink", true,
     [](const fs::path& base, const fs::path& target) {
       fs::permissions(target, kOpenFolder);
       fs::create_directory(base / "shared");
       fs::permissions(base / "shared", fs::perms::all | fs::perms::sticky_bit);
       fs::create_symlink(target, base / "shared" / "mid");
       EXPECT_EQ(::lchown((base / "shared" / "mid").c_str(), kOtherUser, kOtherUser), 0);
       return link_to(base, base / "shared" / "mid");
     },
     "a link on the way to the sign-in folder is owned by another user"},
    // Another user's link in a folder above the store folder.
    {"ParentThroughAnotherUsersLink", true,
     [](const fs::path& base, const fs::path& target) {
       fs::create_symlink(base, base / "up");
       EXPECT_EQ(::lchown((base / "up").c_str(), kOtherUser, kOtherUser), 0);
       return base / "up" / target.filename();
     },
     "a link on the way to the sign-in folder is owned by another user"},
    {"ChainOfOwnLinks", false,
     [](const fs::path& base, const fs::path& target) {
       fs::permissions(target, fs::perms::owner_all);
       fs::create_directory(base / "sub");
       fs::create_symlink("../target", base / "sub" / "hop2");  // relative to the link's folder
       fs::create_symlink(base / "sub" / "hop2", base / "hop1");
       return link_to(base, base / "hop1");
     },
     std::nullopt},
    {"AsManyOwnLinksAsAllowed", false,
     [](const fs::path& base, const fs::path& target) {
       return own_links_to(base, target, kMaxStoreFolderLinks);
     },
     std::nullopt},
    {"MoreOwnLinksThanAllowed", false,
     [](const fs::path& base, const fs::path& target) {
       return own_links_to(base, target, kMaxStoreFolderLinks + 1);
     },
     "the way to the sign-in folder passes more than 8 links"},
};

// A folder's permission bits, owner and the names in it.
struct FolderState {
  fs::perms mode;
  uid_t owner;
  std::set<std::string> names;
  friend bool operator==(const FolderState&, const FolderState&) = default;
};

FolderState folder_state(const fs::path& folder) {
  struct stat info {};
  EXPECT_EQ(::stat(folder.c_str(), &info), 0);
  FolderState state{fs::status(folder).permissions(), info.st_uid, {}};
  for (const auto& entry : fs::directory_iterator(folder)) state.names.insert(entry.path().filename());
  return state;
}

void PrintTo(const FolderState& state, std::ostream* out) {
  *out << "mode " << std::oct << static_cast<unsigned>(state.mode) << std::dec << ", owner " << state.owner
       << ", names";
  for (const auto& name : state.names) *out << " " << name;
}

void PrintTo(const StoreFolderCase& c, std::ostream* out) { *out << c.name; }

class StoreFolderTable : public ::testing::TestWithParam<StoreFolderCase> {};

TEST_P(StoreFolderTable, UsesOnlyTheUsersOwnFolder) {
  const StoreFolderCase& c = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const fs::path base = testing::make_temp_dir();
  const fs::path target = base / "target";
  fs::create_directory(target);
  write_file(target / "signed-out-at", "77\n");
  const fs::path folder = c.make(base, target);
  const FolderState before = folder_state(target);

  auto opened = StoreFolder::open(folder);
  auto attempt = acquire_device_lock(folder, 0s);
  if (!c.refusal) {
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(signed_out_marker(folder), 77);
    ASSERT_TRUE(std::holds_alternative<DeviceLock>(attempt));
    EXPECT_TRUE(fs::exists(target / "device.lock"));
    release_device_lock(std::get<DeviceLock>(attempt));
    EXPECT_FALSE(fs::exists(target / "device.lock"));
    stamp_signed_out(folder);
    EXPECT_GT(signed_out_marker(target), 77);
    return;
  }
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), *c.refusal);
  ASSERT_TRUE(std::holds_alternative<std::string>(attempt));
  if (fs::is_directory(folder)) {
    EXPECT_EQ(std::get<std::string>(attempt), *c.refusal);
  }
  EXPECT_EQ(signed_out_marker(folder), 0);
  stamp_signed_out(folder);
  // The folder the row leads to is left as it was: its mode, and no file
  // written there.
  EXPECT_EQ(folder_state(target), before);
  EXPECT_EQ(read_file(target / "signed-out-at"), "77\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, StoreFolderTable, ::testing::ValuesIn(kStoreFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StoreFolder, DoesNotFollowSymlinkedFiles) {
  const fs::path folder = testing::make_temp_dir();
  const fs::path victim = testing::make_temp_dir() / "victim";
  write_file(victim, "42\n");
  fs::create_symlink(victim, folder / "signed-out-at");
  EXPECT_EQ(signed_out_marker(folder), 0);
  stamp_signed_out(folder);
  EXPECT_EQ(read_file(victim), "42\n");

  fs::create_symlink(victim, folder / "device.lock");
  EXPECT_FALSE(std::holds_alternative<DeviceLock>(acquire_device_lock(folder, 0s)));
  EXPECT_EQ(read_file(victim), "42\n");
}

// The link is pointed elsewhere while the lock is held: what is done under
// the lock still lands in the folder the lock was taken in.
TEST(StoreFolder, ALinkChangedUnderTheLockMovesNothing) {
  const fs::path base = testing::make_temp_dir();
  const fs::path first = base / "first";
  const fs::path second = base / "second";
  fs::create_directory(first);
  fs::create_directory(second);
  fs::create_symlink(first, base / "link");

  DeviceLock lock = expect_held(acquire_device_lock(base / "link", 0s));
  fs::remove(base / "link");
  fs::create_symlink(second, base / "link");
  stamp_signed_out(lock.folder());
  const std::int64_t stamped = signed_out_marker(lock.folder());
  release_device_lock(lock);

  EXPECT_GT(stamped, 0);
  EXPECT_EQ(read_file(first / "signed-out-at"), std::to_string(stamped) + "\n");
  EXPECT_FALSE(fs::exists(first / "device.lock"));
  EXPECT_TRUE(fs::is_empty(second));
}

TEST(SignedOutMarker, ReadsOnlyASignedDecimal) {
  const fs::path folder = testing::make_temp_dir();
  EXPECT_EQ(signed_out_marker(folder), 0);  // no file
  struct Case {
    std::string text;
    std::int64_t value;
  };
  const Case cases[] = {
      {" 1712345678901\n", 1712345678901},
      {"+5", 5},
      {"-7\n", -7},
      {"-", 0},
      {"+", 0},
      {"12a", 0},
      {"", 0},
      {"++5", 0},
      {"+-5", 0},
      {"1 2", 0},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", 0},
      {"\xe2\x80\x83"
       "42\xe2\x80\x83",
       42} /* Unicode blanks */,
      {"\xff"
       "1",
       0},
  };
  for (const auto& c : cases) {
    write_file(folder / "signed-out-at", c.text);
    EXPECT_EQ(signed_out_marker(folder), c.value) << c.text;
  }
}

TEST(SignedOutMarker, StampingAlwaysAdvances) {
  const fs::path folder = testing::make_temp_dir() / "new";
  const auto before = now_millis();
  stamp_signed_out(folder);  // creates the folder
  const auto first = signed_out_marker(folder);
  EXPECT_GE(first, before);
  EXPECT_EQ(read_file(folder / "signed-out-at"), std::to_string(first) + "\n");

  stamp_signed_out(folder);
  EXPECT_GT(signed_out_marker(folder), first);

  const std::int64_t future = now_millis() + 3'600'000;
  write_file(folder / "signed-out-at", std::to_string(future) + "\n");
  stamp_signed_out(folder);
  EXPECT_EQ(signed_out_marker(folder), future + 1);

  write_file(folder / "signed-out-at", "garbage");
  stamp_signed_out(folder);
  EXPECT_GE(signed_out_marker(folder), before);
}

}  // namespace
}  // namespace yarvo::signin
