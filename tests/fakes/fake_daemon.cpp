/*
 * Starts a helper script, learns its port from a file and later ends it with its whole process
 * group. pid_ carries the state: positive while there is a child to reap, -1 otherwise. start
 * calls stop first, so one object can be started repeatedly.
 */
#include "tests/fakes/fake_daemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/spawn.h"
#include "tests/support/files.h"

namespace yarvo::fakes {

using namespace std::chrono_literals;
using testing::read_file;

void write_file_atomically(const std::filesystem::path& path, const std::string& bytes) {
  // The temporary sits beside the target, so the rename stays within one file system and replaces
  // the file in one step.
  auto temporary = path;
  temporary += ".tmp";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the rename.
  std::ofstream(temporary, std::ios::binary | std::ios::trunc) << bytes;
  std::filesystem::rename(temporary, path);
}

int unused_loopback_port() {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) return 0;
  // The zeroed port asks the kernel to choose a free one, which getsockname then reads back. A
  // failed call yields 0.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(socket_fd);
  return port;
}

FakeDaemon::~FakeDaemon() { stop(); }

Result<Unit> FakeDaemon::start(const std::vector<std::string>& argv, const std::filesystem::path& port_file,
                               const std::filesystem::path& diagnostics_file) {
  stop();
  diagnostics_file_ = diagnostics_file;
  std::error_code ignored;
  // A port file left from an earlier run would be taken for the new script's answer.
  std::filesystem::remove(port_file, ignored);
  SpawnOptions options;
  options.argv = argv;
  // Ended with us even when a crashed test never gets to stop it.
  options.argv.push_back("--with-parent");
  options.new_process_group = true;
  auto child = spawn_child(options);
  if (!child) return Err{argv.front() + ": " + child.error()};
  pid_ = child->pid;

  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = read_file(port_file);
    // The newline marks a complete number: a read that catches only "40" of "40123\n" is passed
    // over.
    if (!text.empty() && text.back() == '\n') {
      port_ = std::stoi(text);
      return Unit{};
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped, so its number must not be signalled again.
      pid_ = -1;
      return Err{argv.front() + " ended before listening: " + diagnostics()};
    }
    std::this_thread::sleep_for(10ms);
  }
  stop();
  return Err{argv.front() + " did not start listening: " + diagnostics()};
}

void FakeDaemon::stop() {
  // Negating -1 or 0 below would signal process 1 or our own group.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  // Python ends on SIGTERM at once; a stuck one is killed after a while.
  for (int i = 0; i < 500; ++i) {
    int status = 0;
    // Nonzero covers both a reaped child and an error such as no child left to wait for.
    if (::waitpid(pid_, &status, WNOHANG) != 0) {
      ::kill(-pid_, SIGKILL);  // anything it left in its group
      pid_ = -1;
      port_ = 0;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(-pid_, SIGKILL);
  (void)wait_child(pid_);
  pid_ = -1;
  port_ = 0;
}

std::string FakeDaemon::diagnostics() const { return read_file(diagnostics_file_); }

}  // namespace yarvo::fakes
