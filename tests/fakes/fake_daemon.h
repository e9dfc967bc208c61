#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.h"

namespace yarvo::fakes {

// One of the stand-in scripts running in the background: in a process group
// of its own, with its diagnostics in a file (never our stdout or stderr, so
// that ctest is not kept waiting on them), listening on the port it writes to
// a file. Stopped, group and all, when it goes out of scope.
class FakeDaemon {
 public:
  FakeDaemon() = default;
  FakeDaemon(const FakeDaemon&) = delete;
  FakeDaemon& operator=(const FakeDaemon&) = delete;
  ~FakeDaemon();

  // Runs argv (a stand-in script; "--with-parent" is added) and waits until
  // port_file holds a port (or the program ends,
  // or about 15 s pass); errors carry the program's diagnostics.
  Result<Unit> start(const std::vector<std::string>& argv, const std::filesystem::path& port_file,
                     const std::filesystem::path& diagnostics_file);
  void stop();

  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  std::string diagnostics() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::filesystem::path diagnostics_file_;
};

// A loopback TCP port that nothing listens on just now: connecting to it is
// refused until a stand-in is started there.
int unused_loopback_port();

// Writes through a temporary and a rename, so a reader never sees half a file.
void write_file_atomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace yarvo::fakes
