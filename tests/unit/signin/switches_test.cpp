/*
 * Starts the probe program as a real child process and checks the exit status, standard output and
 * standard error that combinations of the sign-in switches give. The fixture hands the child a
 * keyring service name and a store folder through its environment. The test process uses the same
 * name to write, delete and read the record directly, so it can set the starting state and see
 * what the child changed. A status of 100 means the probe found no switch to answer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "shared-signin/src/record.h"
#include "shared-signin/src/vault.h"
#include "tests/support/environment.h"
#include "tests/support/waiting.h"

namespace yarvo::signin {
namespace {

namespace fs = std::filesystem;

struct ProcessOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Returns once every write end of the pipe is closed, so the caller must close its own copy first.
// Takes ownership of fd.
std::string drain(int fd) {
  std::string text;
  char buffer[1024];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Runs the probe with the given arguments and environment changes (an empty
// value unsets the variable).
ProcessOutcome run_probe(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& env) {
  // Built next to this test program.
  const std::string probe =
      (fs::read_symlink("/proc/self/exe").parent_path() / "signin_switch_probe").string();
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The copies on 1 and 2 keep the pipes open, so the four original descriptors can go before
    // the exec.
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    for (const auto& [name, value] : env) {
      if (value.empty()) {
        unsetenv(name.c_str());
      } else {
        setenv(name.c_str(), value.c_str(), 1);
      }
    }
    std::vector<char*> argv{const_cast<char*>(probe.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(probe.c_str(), argv.data());
    perror(probe.c_str());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, and 127 matches no status expected here.
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  ProcessOutcome outcome;
  // Reading comes before waitpid, so a child blocked on a full pipe cannot hang the wait. Stderr
  // is read second and relies on the child writing little there.
  outcome.out = drain(out[0]);
  outcome.err = drain(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = yarvo::testing::exit_code(status);
  return outcome;
}

class SigninSwitches : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's own name is part of the service name, so tests in this fixture do not touch each
    // other's keyring entries.
    names = {std::string("test.yarvo.switches.") + info->name() + ".desktop.signin", "shared"};
    env = {{"PROBE_KEYRING_SERVICE", names.service}, {"YARVO_SIGNIN_DIR", store.string()}};
  }

  fs::path store = yarvo::testing::make_temp_dir("store");
  KeyringEntryNames names;
  std::map<std::string, std::string> env;
};

TEST_F(SigninSwitches, WithoutASessionBusTheStateIsSignedOut) {
  // Nothing is created at this path in the fresh store folder, so the child cannot connect to a
  // session bus.
  env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (store / "no-bus").string();
  auto state = run_probe({"--yarvo-signin-state"}, env);
  EXPECT_EQ(state.status, 0);
  EXPECT_EQ(state.out, "shared sign-in: signed out\n");
  EXPECT_EQ(state.err, "");

  auto sign_out = run_probe({"--yarvo-signout"}, env);
  EXPECT_EQ(sign_out.status, 2);
  EXPECT_EQ(sign_out.out, "");
  EXPECT_EQ(sign_out.err, "shared sign-in: sign-out failed (no-vault)\n");
}

TEST_F(SigninSwitches, SignOutAndStateAgainstTheKeyring) {
  YARVO_REQUIRE_KEYRING();
  ASSERT_TRUE(delete_shared_record(names));
  struct Case {
    std::vector<std::string> arguments;
    bool record_before;
    int status;
    std::string out;
    bool record_after;
  };
  const Case cases[] = {
      {{"--yarvo-signout"}, false, 0, "shared sign-in: signed out (no record)\n", false},
      {{"--yarvo-signin-state"}, false, 0, "shared sign-in: signed out\n", false},
      {{"--yarvo-signin-state"}, true, 0, "shared sign-in: signed in\n", true},
      // The state wins over a sign-out, in either order, and signs nothing out.
      {{"--yarvo-signout", "--yarvo-signin-state"}, true, 0, "shared sign-in: signed in\n", true},
      {{"--yarvo-signin-state", "--yarvo-signout"}, true, 0, "shared sign-in: signed in\n", true},
      {{"https://yarvo.example/app/x", "--yarvo-signout"},
       true,
       0,
       "shared sign-in: signed out (record removed)\n",
       false},
      {{"--YARVO-SIGNOUT"}, true, 100, "no switch: the shell would start\n", true},
      {{"--yarvo-signout=1"}, true, 100, "no switch: the shell would start\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
    // Each case sets up the record itself, so none depends on what the case before it left behind.
    if (c.record_before) {
      ASSERT_TRUE(write_shared_record(
          names, shared_record_to_json(*new_shared_record("u1", "refresh-token-000001"))));
    } else {
      ASSERT_TRUE(delete_shared_record(names));
    }
    auto got = run_probe(c.arguments, env);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.out, c.out);
    EXPECT_EQ(got.err, "");
    // The outer check tells a failed keyring read from an absent record; the variant then tells
    // whether a record is there.
    auto read = read_shared_record(names);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::holds_alternative<SharedRecord>(*read), c.record_after);
  }

  // The switches act whatever the off switch says.
  env["YARVO_SHARED_SIGNIN"] = "0";
  // The last case ends with its record still in place, which is why this run expects "signed in".
  auto off = run_probe({"--yarvo-signin-state"}, env);
  EXPECT_EQ(off.out, "shared sign-in: signed in\n");
  ASSERT_TRUE(delete_shared_record(names));
}

TEST_F(SigninSwitches, AHeldLockFailsTheSignOut) {
  YARVO_REQUIRE_KEYRING();
  std::ofstream(store / "device.lock") << "1\n";
  auto got = run_probe({"--yarvo-signout"}, env);
  EXPECT_EQ(got.status, 2);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "shared sign-in: sign-out failed (busy)\n");
}

}  // namespace
}  // namespace yarvo::signin
