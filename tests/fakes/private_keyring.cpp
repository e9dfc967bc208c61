/*
 * Runs a D-Bus daemon and gnome-keyring-daemon as children of the test and works with the secrets
 * they serve. start() writes the bus configuration, waits until the bus takes a connection, and
 * only then starts the keyring, which needs a bus that answers; it returns once the keyring owns
 * the Secret Service name. Storing, looking up and counting run secret-tool with
 * child_environment(), which carries the bus address and keeps the home folders inside folder_.
 * Locking makes its own D-Bus connection instead.
 */
#include "tests/fakes/private_keyring.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/spawn.h"
#include "tests/support/environment.h"

namespace yarvo::fakes {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kSecrets = "org.freedesktop.secrets";

// Takes over the error and frees it once the message is copied, so the caller must not touch it
// afterwards.
std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

// A connection of our own, never the process-wide session bus: that one
// would end this process when the test's daemon goes away.
struct Connection {
  GDBusConnection* bus = nullptr;
  ~Connection() {
    if (bus != nullptr) g_object_unref(bus);
  }
};

Result<Unit> connect(const std::string& address, Connection& out) {
  GError* error = nullptr;
  // The message-bus flag makes GLib send the Hello call during set-up; a bus expects it before
  // other calls. On failure the pointer stays null, so a later try with the same Connection has
  // nothing to release.
  out.bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (out.bus == nullptr) return Err{take_error(error)};
  return Unit{};
}

// On success the caller owns the reply and must unref it; a floating `parameters` value is taken
// over by the call. The wait for a reply is limited to 10000 milliseconds, and the bus is told not
// to start a service to answer.
Result<GVariant*> call(const Connection& connection, const char* destination, const char* path,
                       const char* interface, const char* method, GVariant* parameters) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection.bus, destination, path, interface, method, parameters, nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
  if (reply == nullptr) return Err{take_error(error)};
  return reply;
}

// A failed call counts as "no owner", so the loop in start() just asks again until its deadline.
bool name_has_owner(const Connection& connection, const char* name) {
  auto reply = call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "NameHasOwner", g_variant_new("(s)", name));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(*reply, "(b)", &owned);
  g_variant_unref(*reply);
  return owned == TRUE;
}

// Waiting after the signal reaps the child, and the -1 makes a second stop do nothing. The guard
// matters: kill() with -1 would signal every process this user may signal, and with 0 our own
// group.
void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  (void)wait_child(pid);
  pid = -1;
}

// Flattens the map into the word order secret-tool takes: {a: 1, b: 2} becomes a 1 b 2.
std::vector<std::string> attribute_arguments(const std::map<std::string, std::string>& attributes) {
  std::vector<std::string> words;
  for (const auto& [name, value] : attributes) {
    words.push_back(name);
    words.push_back(value);
  }
  return words;
}

}  // namespace

Result<std::unique_ptr<PrivateKeyring>> PrivateKeyring::start(std::optional<fs::path> folder) {
  // Owned from here on, so each early return below runs the destructor, which stops whichever
  // daemon has already started.
  std::unique_ptr<PrivateKeyring> keyring(new PrivateKeyring());
  keyring->folder_ = folder ? std::move(*folder) : testing::make_temp_dir("keyring");
  const fs::path socket = keyring->folder_ / "bus";
  keyring->address_ = "unix:path=" + socket.string();
  fs::create_directories(keyring->folder_ / "home");
  fs::create_directories(keyring->folder_ / "runtime");
  fs::permissions(keyring->folder_ / "runtime", fs::perms::owner_all);

  const fs::path config = keyring->folder_ / "bus.conf";
  // The unnamed stream closes at the end of this statement, so the file is complete before
  // dbus-daemon reads it.
  std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)" << keyring->address_
                        << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  SpawnOptions bus;
  // With --nofork the daemon stays our direct child, so the pid kept below is the one to signal
  // and wait for.
  bus.argv = {"dbus-daemon", "--nofork", "--config-file=" + config.string()};
  bus.new_process_group = true;
  auto bus_child = spawn_child(bus);
  if (!bus_child) return Err{"dbus-daemon: " + bus_child.error()};
  keyring->bus_pid_ = bus_child->pid;

  Connection connection;
  // One deadline covers both waits: if the bus takes 5 of the 15 seconds, the keyring has 10 left.
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (true) {
    // The socket file alone does not prove that the bus accepts clients, so only a successful
    // connection ends the wait.
    if (fs::exists(socket) && connect(keyring->address_, connection)) break;
    if (std::chrono::steady_clock::now() > deadline) return Err{std::string("the test bus did not come up")};
    std::this_thread::sleep_for(20ms);
  }

  SpawnOptions daemon;
  daemon.argv = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
  daemon.env = keyring->child_environment();
  daemon.stdin_stream = ChildStream::Pipe;  // the login password, then end of file
  daemon.new_process_group = true;
  auto daemon_child = spawn_child(daemon);
  if (!daemon_child) return Err{"gnome-keyring-daemon: " + daemon_child.error()};
  keyring->keyring_pid_ = daemon_child->pid;
  (void)!::write(daemon_child->stdin_fd, "pw", 2);
  ::close(daemon_child->stdin_fd);

  while (!name_has_owner(connection, kSecrets)) {
    int status = 0;
    // This waitpid has already reaped the daemon. Without the -1 the destructor would signal and
    // wait for a number that is no longer our child's.
    if (::waitpid(keyring->keyring_pid_, &status, WNOHANG) == keyring->keyring_pid_) {
      keyring->keyring_pid_ = -1;
      return Err{std::string("gnome-keyring-daemon ended before it served the bus")};
    }
    if (std::chrono::steady_clock::now() > deadline) return Err{std::string("the keyring did not come up")};
    std::this_thread::sleep_for(20ms);
  }
  return keyring;
}

// The keyring goes first, while the bus it is connected to still runs.
PrivateKeyring::~PrivateKeyring() {
  stop(keyring_pid_);
  stop(bus_pid_);
}

std::vector<std::string> PrivateKeyring::child_environment() const {
  const fs::path home = folder_ / "home";
  // An outer keyring's control folder would point the daemon at that keyring
  // instead of a fresh one.
  return environment_with({"GNOME_KEYRING_CONTROL"}, {{"DBUS_SESSION_BUS_ADDRESS", address_},
                                                      {"HOME", home.string()},
                                                      {"XDG_DATA_HOME", (home / ".local/share").string()},
                                                      {"XDG_CONFIG_HOME", (home / ".config").string()},
                                                      {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()}});
}

Result<Unit> PrivateKeyring::store(const std::map<std::string, std::string>& attributes,
                                   const std::string& secret) const {
  SpawnOptions options;
  options.argv = {"secret-tool", "store", "--label=stored by another program"};
  for (auto& word : attribute_arguments(attributes)) options.argv.push_back(std::move(word));
  options.env = child_environment();
  options.stdin_stream = ChildStream::Pipe;
  auto child = spawn_child(options);
  if (!child) return Err{child.error()};
  // secret-tool reads the secret from standard input up to end of file, so the pipe must be closed
  // before the wait below, or both sides would wait for each other. A write of fewer bytes than
  // the secret has is reported as a failure once the child is reaped.
  const bool written =
      ::write(child->stdin_fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
  ::close(child->stdin_fd);
  auto status = wait_child(child->pid);
  if (!status) return Err{status.error()};
  if (!written || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    return Err{std::string("secret-tool store failed")};
  return Unit{};
}

Result<std::string> PrivateKeyring::lookup(const std::map<std::string, std::string>& attributes) const {
  SpawnOptions options;
  options.argv = {"secret-tool", "lookup"};
  for (auto& word : attribute_arguments(attributes)) options.argv.push_back(std::move(word));
  options.env = child_environment();
  options.stderr_stream = ChildStream::Pipe;
  auto run = run_capture(std::move(options), 20s);
  if (!run) return Err{run.error()};
  // The time limit is checked first; WEXITSTATUS means something only when the child exited by
  // itself, hence the WIFEXITED test before it.
  if (run->timed_out || !WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0)
    return Err{"secret-tool lookup failed: " + run->stderr_bytes};
  return std::move(run->stdout_bytes);
}

// Counts items in what secret-tool prints and does not look at its exit status, so a search that
// prints no item gives 0.
Result<int> PrivateKeyring::count(const std::map<std::string, std::string>& attributes) const {
  SpawnOptions options;
  options.argv = {"secret-tool", "search", "--all"};
  for (auto& word : attribute_arguments(attributes)) options.argv.push_back(std::move(word));
  options.env = child_environment();
  options.stderr_stream = ChildStream::Pipe;
  auto run = run_capture(std::move(options), 20s);
  if (!run) return Err{run.error()};
  if (run->timed_out) return Err{std::string("secret-tool search hung")};
  // One "[/object/path]" line opens each item.
  int items = 0;
  for (const std::string* text : {&run->stdout_bytes, &run->stderr_bytes}) {
    for (size_t at = text->find("[/"); at != std::string::npos; at = text->find("[/", at + 1)) {
      // Only a match at the start of a line opens an item: "[/a]", "label = [/b]" and "[/c]" on
      // three lines count as 2.
      if (at == 0 || (*text)[at - 1] == '\n') ++items;
    }
  }
  return items;
}

Result<Unit> PrivateKeyring::lock_default_collection() const {
  Connection connection;
  if (auto connected = connect(address_, connection); !connected) return Err{connected.error()};
  auto alias = call(connection, kSecrets, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                    "ReadAlias", g_variant_new("(s)", "default"));
  if (!alias) return Err{alias.error()};
  const gchar* path = nullptr;
  // "&o" lends a pointer into the reply, so the path is copied into a string before the reply is
  // released.
  g_variant_get(*alias, "(&o)", &path);
  const std::string collection = path;
  g_variant_unref(*alias);
  // The Secret Service answers "/" when the alias points at no collection.
  if (collection == "/") return Err{std::string("the keyring has no default collection")};

  GVariantBuilder objects;
  g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
  g_variant_builder_add(&objects, "o", collection.c_str());
  // Lock takes a list of object paths, here with one entry; g_variant_new uses up the builder, so
  // it needs no clearing of its own.
  auto locked = call(connection, kSecrets, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                     "Lock", g_variant_new("(ao)", &objects));
  if (!locked) return Err{locked.error()};
  g_variant_unref(*locked);
  return Unit{};
}

}  // namespace yarvo::fakes
