/*
 * Builds made-up games, serves them from a temporary folder and runs the installer on them for the
 * tests. A test calls serve() first, which writes the files and fills the manifest, may then alter
 * the manifest or set server faults, and last calls run(), whose reports land in the status log.
 * The folders, job control, manifest and log live as long as one test, so a second run meets what
 * the first left.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "game-client/src/install/run.h"
#include "game-client/src/install/sha256.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/unit/game_client/download_server.h"

namespace yarvo::game::testing_support {

// The same size and seed give the same bytes, so a test can rebuild them at will. Unsigned
// arithmetic wraps modulo 2^32, and the top byte is used because the low bits of such a generator
// repeat quickly.
inline std::string pattern_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}

inline std::string sha_of(const std::string& bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

using yarvo::testing::read_file;

// Every status a run reported, in order; safe across threads.
class StatusLog {
 public:
  void add(const JobStatus& status) {
    std::lock_guard guard(mutex_);
    statuses_.push_back(status);
  }
  // Returns a copy taken under the lock, so states() and count() can walk it without holding the
  // mutex while a run adds more.
  std::vector<JobStatus> all() const {
    std::lock_guard guard(mutex_);
    return statuses_;
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const JobStatus& s : all()) out.push_back(s.state);
    return out;
  }
  int count(const std::string& state) const {
    int n = 0;
    for (const JobStatus& s : all()) n += s.state == state;
    return n;
  }
  void clear() {
    std::lock_guard guard(mutex_);
    statuses_.clear();
  }
  ProgressCallback callback() {
    return [this](const JobStatus& status) { add(status); };
  }

 private:
  mutable std::mutex mutex_;
  std::vector<JobStatus> statuses_;
};

// A served game: files under <root>/downloads/v1 and a manifest describing
// them, a game folder, and run options over the loopback server.
class InstallFixture : public ::testing::Test {
 protected:
  struct ServedFile {
    std::string path;
    std::string bytes;
    std::vector<std::size_t> part_sizes;  // empty: one whole-file url
    bool exec = false;
  };

  void serve(const std::vector<ServedFile>& files, const std::string& pack = "base") {
    std::filesystem::create_directories(root_ / "downloads/v1");
    // Starts a new manifest but leaves earlier files on disk; numbering restarts at 0, so a second
    // call overwrites files of the same name.
    manifest_ = Manifest{};
    manifest_.schema = 1;
    manifest_.product = "yarvo-battle";
    manifest_.version = "1.0.0";
    manifest_.executable.linux = "bin/game";
    Pack& target = manifest_.packs[pack];
    // One counter serves both kinds of name: a whole file followed by one in two parts gives
    // f0.bin, p1.bin and p2.bin.
    int serial = 0;
    for (const ServedFile& served : files) {
      FileEntry entry{served.path, served.bytes.size(), sha_of(served.bytes),
                      served.exec, std::nullopt,        std::nullopt};
      if (served.part_sizes.empty()) {
        const std::string name = "f" + std::to_string(serial++) + ".bin";
        std::ofstream(root_ / "downloads/v1" / name, std::ios::binary) << served.bytes;
        entry.url = name;
      } else {
        std::vector<PartEntry> parts;
        std::size_t at = 0;
        // The part sizes must add up to the file's length, because the manifest takes each size
        // from this list and not from the bytes cut.
        for (std::size_t size : served.part_sizes) {
          const std::string name = "p" + std::to_string(serial++) + ".bin";
          const std::string bytes = served.bytes.substr(at, size);
          at += size;
          std::ofstream(root_ / "downloads/v1" / name, std::ios::binary) << bytes;
          parts.push_back(PartEntry{"/downloads/v1/" + name, size, sha_of(bytes)});
        }
        entry.parts = parts;
      }
      target.files.push_back(entry);
    }
  }

  InstallOptions options(InstallHttpClient& client) {
    InstallOptions o;
    o.retry_delay = std::chrono::milliseconds(10);
    o.attempts = 5;
    o.buffer_size = 65536;
    o.fetcher = fetcher_over(client);
    o.control = control_;
    o.game_dir = game_dir_;
    o.policy = policy();
    return o;
  }

  static AddressPolicy policy() { return AddressPolicy{{}, {"/downloads/"}, true}; }

  Url manifest_address() const { return *parse_url(server_.url("/downloads/v1/manifest.json")); }

  GameResult<Record> run(InstallHttpClient& client, const std::string& pack = "base") {
    return run_install(options(client), manifest_, manifest_address(), pack, log_.callback());
  }

  std::filesystem::path root_ = testing::make_temp_dir("install-root");
  // "battle" does not exist until a run or a test creates it, so a test can see that a refused run
  // wrote nothing.
  std::filesystem::path game_dir_ = testing::make_temp_dir("game") / "battle";
  // Built from root_, so it must stay declared after it.
  testing::DownloadServer server_{root_};
  std::shared_ptr<JobControl> control_ = std::make_shared<JobControl>();
  Manifest manifest_;
  StatusLog log_;
};

}  // namespace yarvo::game::testing_support
