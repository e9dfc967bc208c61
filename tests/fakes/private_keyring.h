#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

namespace yarvo::fakes {

// A Secret Service of the test's own: a D-Bus daemon on a socket in a fresh
// folder and gnome-keyring unlocked on it with a fresh login collection.
// The bus has no service files, so nothing can be activated on it, a
// keyring prompter included: an unlock prompt fails at once instead of
// waiting for a click that never comes. The production binary uses its
// compiled-in keyring names, so each test needs a keyring nobody else
// writes to. Both daemons are stopped, by pid, when this goes out of scope.
class PrivateKeyring {
 public:
  // The bus socket and the keyring's home go under `folder` (<folder>/home,
  // <folder>/runtime: the layout of a test profile, so that a profile's
  // programs and its keyring share their folders); under a fresh temporary
  // folder when none is given.
  static Result<std::unique_ptr<PrivateKeyring>> start(
      std::optional<std::filesystem::path> folder = std::nullopt);
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;
  ~PrivateKeyring();

  // The value of DBUS_SESSION_BUS_ADDRESS for a child.
  const std::string& address() const { return address_; }
  std::pair<std::string, std::string> variable() const { return {"DBUS_SESSION_BUS_ADDRESS", address_}; }

  // With secret-tool on this bus, the way another program of the desktop
  // would: stores a secret under these attributes, or looks it up (error
  // when there is none or it cannot be read).
  Result<Unit> store(const std::map<std::string, std::string>& attributes, const std::string& secret) const;
  Result<std::string> lookup(const std::map<std::string, std::string>& attributes) const;
  // How many items match, locked ones included (their attributes stay
  // readable).
  Result<int> count(const std::map<std::string, std::string>& attributes) const;

  // Locks the default collection through the Secret Service's own Lock call.
  Result<Unit> lock_default_collection() const;

 private:
  PrivateKeyring() = default;
  std::vector<std::string> child_environment() const;

  std::filesystem::path folder_;
  std::string address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

}  // namespace yarvo::fakes
