// Installs a 1 GiB single-part file and a 4 x 256 MiB multi-part file from
// the loopback download server (YARVO_BENCH_DOWNLOAD_MIB sets the size of
// each file, a multiple of 4; smaller sizes are for trying the benchmark
// out, the goals hold for the default). Three rounds, the median of each
// figure, every run of a round in turn:
//   - curl -o of the same bytes plus openssl dgst, one file after another
//     (the floor);
//   - aria2c fetching the same addresses over the same one connection at a
//     time that the install uses, then sha256sum --check of every file, side
//     by side (the strongest peer);
//   - the machine's limit: the same bytes over the same connection into
//     /dev/null (network), and sha256sum of the same bytes from the page
//     cache, one process per file, side by side (hash);
//   - the install itself, with the time of each of its stages.
// The install flushes its files before it is done, and so does aria2c (an
// fsync of each file as it completes); curl and the limits do not. What an
// fsync of the peer's files still finds to write afterwards is timed apart.
// Then 10,000 files of 1 KiB, one address each, against one curl process
// fetching them over one connection plus sha256sum of the tree; then the
// cost of one record rewrite at 10k files.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bench/harness/report.h"
#include "game-client/src/install/run.h"
#include "game-client/src/install/sha256.h"
#include "support/spawn.h"
#include "tests/fakes/fake_daemon.h"
#include "tests/fakes/service_standin.h"

namespace fs = std::filesystem;
using namespace yarvo;
using namespace yarvo::game;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr int kParts = 4;

// The size of each of the two large files, in MiB.
std::optional<std::uint64_t> file_mib() {
  const char* text = std::getenv("YARVO_BENCH_DOWNLOAD_MIB");
  if (!text || !*text) return 1024;
  char* end = nullptr;
  const unsigned long long mib = std::strtoull(text, &end, 10);
  if (*end != '\0' || mib == 0 || mib % kParts != 0) return std::nullopt;
  return mib;
}

// Fills a file with cheap non-repeating bytes; they go into each digest given.
void make_file(const fs::path& path, std::uint64_t size, std::uint64_t seed,
               const std::vector<Sha256*>& digests) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(kMiB / 8);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t written = 0; written < size; written += kMiB) {
    for (auto& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()), kMiB);
    for (Sha256* digest : digests)
      digest->update(std::span<const char>(reinterpret_cast<const char*>(block.data()), kMiB));
  }
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Starts every command at once, with its output thrown away, and waits for
// all of them; true when each ran and succeeded.
bool run_side_by_side(const std::vector<std::vector<std::string>>& commands) {
  std::vector<pid_t> children;
  bool ok = true;
  for (const auto& argv : commands) {
    SpawnOptions options;
    options.argv = argv;
    auto child = spawn_child(options);
    if (child) {
      children.push_back(child->pid);
    } else {
      std::cout << "download: cannot run " << argv.front() << ": " << child.error() << "\n";
      ok = false;
    }
  }
  for (pid_t pid : children) {
    const auto status = wait_child(pid);
    ok &= status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }
  return ok;
}

bool run_tool(const std::vector<std::string>& argv) { return run_side_by_side({argv}); }

// fsync of each file, for what is still on its way to the disk.
void flush_files(const std::vector<fs::path>& paths) {
  for (const fs::path& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fsync(fd);
    ::close(fd);
  }
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

std::string rounds_text(const std::vector<double>& times) {
  std::string text;
  for (double time : times) text += (text.empty() ? "" : " ") + seconds_text(time);
  return text + " s (median " + seconds_text(bench::median(times)) + ")";
}

// When each stage of an install ended, in seconds from its start, as its
// progress reports tell: a part is received when its verification starts, a
// file is done once it is joined (for several parts), flushed, verified,
// placed and recorded. Files in the order the install takes them.
class Stages {
 public:
  void seen(const JobStatus& status, double at) {
    if (status.state == "verifying") of(status.file).received.push_back(at);
    if (status.files_done > placed_) {
      placed_ = status.files_done;
      of(status.file).placed = at;
    }
    if (status.state == "done") done_ = at;
  }

  std::string text() const {
    std::string out;
    for (const File& file : files_) {
      out.append(file.name).append(file.received.size() > 1 ? ": parts in at" : ": in at");
      for (double at : file.received) out.append(" ").append(seconds_text(at));
      out.append(", done at ").append(seconds_text(file.placed)).append("; ");
    }
    return out.append("install done at ").append(seconds_text(done_)).append(" s");
  }

 private:
  struct File {
    std::string name;
    std::vector<double> received;
    double placed = 0;
  };

  File& of(const std::string& name) {
    if (files_.empty() || files_.back().name != name) files_.push_back(File{name, {}, 0});
    return files_.back();
  }

  std::vector<File> files_;
  std::uint32_t placed_ = 0;
  double done_ = 0;
};

constexpr int kManyFiles = 10'000;
constexpr std::size_t kManyFileSize = 1024;

// The many small files under <data>/many, a hundred to a folder, each with
// bytes of its own; their manifest entries address them one by one.
std::vector<FileEntry> make_many_files(const fs::path& data) {
  std::vector<FileEntry> files;
  std::string bytes(kManyFileSize, '\0');
  for (int i = 0; i < kManyFiles; ++i) {
    const std::string path = "many/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin";
    std::uint64_t x = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull + 7;
    for (char& byte : bytes) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      byte = static_cast<char>(x);
    }
    fs::create_directories((data / path).parent_path());
    std::ofstream(data / path, std::ios::binary) << bytes;
    Sha256 digest;
    digest.update(bytes);
    files.push_back(FileEntry{path, kManyFileSize, digest.finish_hex(), false, path, std::nullopt});
  }
  return files;
}

}  // namespace

int main() {
  const std::optional<std::uint64_t> mib = file_mib();
  if (!mib) {
    std::cout << "download: YARVO_BENCH_DOWNLOAD_MIB must be a positive multiple of " << kParts << "\n";
    return 2;
  }
  const std::uint64_t file_size = *mib * kMiB;
  const std::uint64_t part_size = file_size / kParts;

  const char* tmp = std::getenv("TMPDIR");
  const fs::path scratch =
      fs::path(tmp && *tmp ? tmp : "/tmp") / ("yarvo-bench-download-" + std::to_string(getpid()));
  fs::create_directories(scratch / "root/downloads");
  const fs::path data = scratch / "root/downloads";

  // The served files, with the digests that the manifest and the peers'
  // checksum lists give: single.bin, then the parts of multi.bin.
  std::vector<std::string> names{"single.bin"};
  std::vector<std::string> digests;
  {
    Sha256 single;
    make_file(data / "single.bin", file_size, 1, {&single});
    digests.push_back(single.finish_hex());
  }
  std::vector<PartEntry> parts;
  Sha256 joined;
  for (int i = 0; i < kParts; ++i) {
    const std::string name = "multi-" + std::to_string(i) + ".bin";
    Sha256 part;
    make_file(data / name, part_size, 10 + i, {&part, &joined});
    names.push_back(name);
    digests.push_back(part.finish_hex());
    parts.push_back(PartEntry{name, part_size, digests.back()});
  }
  const std::vector<FileEntry> many_files = make_many_files(data);

  // The server, as a child that does not hold our streams.
  fakes::FakeDaemon server;
  const auto started = server.start(
      {fakes::python_interpreter(), std::string(YARVO_SOURCE_DIR) + "/tests/fakes/download_server.py",
       "--root", (scratch / "root").string(), "--port-file", (scratch / "port").string(), "--stderr-file",
       (scratch / "server.log").string()},
      scratch / "port", scratch / "server.log");
  if (!started) {
    std::cout << "download: the server did not start: " << started.error() << "\n";
    fs::remove_all(scratch);
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port()) + "/downloads/";

  Manifest manifest;
  manifest.schema = 1;
  manifest.product = "yarvo-battle";
  manifest.version = "1";
  manifest.packs["base"].files = {
      FileEntry{"single.bin", file_size, digests.front(), false, "single.bin", std::nullopt},
      FileEntry{"multi.bin", file_size, joined.finish_hex(), false, std::nullopt, parts},
  };
  const Url manifest_address = *parse_url(base + "manifest.json");
  InstallHttpClient client{HttpClientSettings{}};
  InstallOptions options;
  options.fetcher = fetcher_over(client);
  options.control = std::make_shared<JobControl>();
  options.policy = AddressPolicy{{}, {"/downloads/"}, true};

  // What the peers are given: the install's addresses, and a checksum list
  // per file for sha256sum --check.
  const fs::path out = scratch / "peer";
  std::vector<std::string> addresses;
  std::vector<fs::path> fetched, served;
  std::vector<std::vector<std::string>> checks, sums_in_cache, openssl_in_cache;
  {
    std::ofstream aria_list(scratch / "aria2.list");
    for (std::size_t i = 0; i < names.size(); ++i) {
      addresses.push_back(base + names[i]);
      fetched.push_back(out / names[i]);
      served.push_back(data / names[i]);
      aria_list << addresses.back() << "\n";
      const fs::path list = scratch / (names[i] + ".sha256");
      std::ofstream(list) << digests[i] << "  " << fetched.back().string() << "\n";
      checks.push_back({"sha256sum", "--check", "--status", list.string()});
      sums_in_cache.push_back({"sha256sum", served.back().string()});
      openssl_in_cache.push_back({"openssl", "dgst", "-sha256", served.back().string()});
    }
  }
  // One connection, one address after another, as the install fetches them.
  std::vector<std::string> to_null{"curl", "-s", "--fail", "--noproxy", "*"};
  for (const std::string& address : addresses) to_null.insert(to_null.end(), {"-o", "/dev/null", address});
  // aria2c at its best for this work: space taken without writing zeros, no
  // console, no proxy, and the install's one connection at a time.
  const std::vector<std::string> aria2{"aria2c",
                                       "--no-conf",
                                       "--quiet",
                                       "--dir",
                                       out.string(),
                                       "--input-file",
                                       (scratch / "aria2.list").string(),
                                       "--max-concurrent-downloads=1",
                                       "--max-connection-per-server=1",
                                       "--split=1",
                                       "--file-allocation=falloc",
                                       "--allow-overwrite=true",
                                       "--auto-file-renaming=false",
                                       "--no-proxy=127.0.0.1"};

  // Every run of a round in turn, kRounds times, and each figure is the
  // median of its rounds: on a shared machine one round of any of them can
  // be slowed by the others' work.
  constexpr int kRounds = 3;
  options.game_dir = scratch / "game";
  std::vector<double> floors, peers, peer_flushes, networks, hashes, openssl_hashes, installs;
  std::vector<Stages> stages(kRounds);
  const long rss_before = peak_rss_kib();
  bool installed = true, peers_ok = true;
  // Each timed run starts with nothing waiting to be written back: the
  // files of the run before would otherwise still be on their way to the
  // disk and slow down whichever run flushes its output.
  const auto settle = [&] {
    fs::remove_all(out);
    ::sync();
    fs::create_directories(out);
  };
  for (int round = 0; round < kRounds; ++round) {
    settle();
    floors.push_back(bench::seconds_of([&] {
      run_quietly("curl -s --noproxy '*' -o " + fetched[0].string() + " " + addresses[0]);
      run_quietly("openssl dgst -sha256 " + fetched[0].string());
      for (int i = 1; i <= kParts; ++i)
        run_quietly("curl -s --noproxy '*' -o " + fetched[i].string() + " " + addresses[i]);
      run_quietly("openssl dgst -sha256 " + fetched[1].string() + " " + fetched[2].string() + " " +
                  fetched[3].string() + " " + fetched[4].string());
    }));
    settle();
    peers.push_back(bench::seconds_of([&] { peers_ok &= run_tool(aria2) && run_side_by_side(checks); }));
    peer_flushes.push_back(bench::seconds_of([&] { flush_files(fetched); }));
    settle();
    networks.push_back(bench::seconds_of([&] { peers_ok &= run_tool(to_null); }));
    // The served files are in the page cache: the server has just read them.
    hashes.push_back(bench::seconds_of([&] { peers_ok &= run_side_by_side(sums_in_cache); }));
    openssl_hashes.push_back(bench::seconds_of([&] { peers_ok &= run_side_by_side(openssl_in_cache); }));
    settle();
    const auto start = std::chrono::steady_clock::now();
    Stages& stage = stages[static_cast<std::size_t>(round)];
    const auto since_start = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const ProgressCallback on_progress = [&](const JobStatus& status) { stage.seen(status, since_start()); };
    installs.push_back(bench::seconds_of([&] {
      installed &= static_cast<bool>(run_install(options, manifest, manifest_address, "base", on_progress));
    }));
    fs::remove_all(options.game_dir);
  }
  fs::remove_all(out);
  const double floor = bench::median(floors);
  const double peer = bench::median(peers);
  const double network = bench::median(networks);
  const double hash = bench::median(hashes);
  const double ours = bench::median(installs);
  const double rss_growth_mib = static_cast<double>(peak_rss_kib() - rss_before) / 1024.0;
  ::sync();

  // Many small files. Baseline: one curl fetching every address in turn
  // over one connection, then sha256sum over what it wrote.
  const fs::path many_out = scratch / "many-baseline";
  {
    std::ofstream config(scratch / "many.curl");
    for (const FileEntry& file : many_files)
      config << "url = \"" << base << file.path << "\"\noutput = \"" << (many_out / file.path).string()
             << "\"\n";
  }
  const double many_baseline = bench::seconds_of([&] {
    run_quietly("curl -s --noproxy '*' --create-dirs -K " + (scratch / "many.curl").string());
    run_quietly("find " + many_out.string() + " -type f -exec sha256sum {} +");
  });
  const bool many_fetched = fs::exists(many_out / many_files.back().path);
  fs::remove_all(many_out);
  ::sync();
  manifest.packs["many"].files = many_files;
  options.game_dir = scratch / "game-many";
  bool many_installed = false;
  const double many_ours = bench::seconds_of([&] {
    many_installed = static_cast<bool>(run_install(options, manifest, manifest_address, "many", {}));
  });

  server.stop();

  // The record after each placed file, at 10k files.
  Record record;
  record.version = "1";
  for (int i = 0; i < 10'000; ++i) {
    record.files["data/folder-" + std::to_string(i % 100) + "/file-" + std::to_string(i) + ".pak"] =
        RecFile{static_cast<std::uint64_t>(i) * 4096, digests.front()};
  }
  fs::create_directories(scratch / "record");
  const double rewrite =
      bench::median_seconds(21, [&] { (void)write_install_record(scratch / "record", record); });
  fs::remove_all(scratch);

  if (!installed || !many_installed || !many_fetched || !peers_ok) {
    std::cout << "download: "
              << (!installed        ? "the install"
                  : !many_installed ? "the many-file install"
                  : !many_fetched   ? "curl"
                                    : "a peer (aria2c, curl or sha256sum)")
              << " failed\n";
    return 1;
  }
  const double limit = std::max(network, hash);
  bool ok =
      bench::report("download: install vs curl + openssl", ours / floor, "x", bench::Goal::AtMost, 1.15);
  ok &= bench::report("download: install vs aria2c + sha256sum, one connection each, both flush", ours / peer,
                      "x (peer " + seconds_text(peer) + " s)", bench::Goal::AtMost, 1.0);
  ok &= bench::report("download: install vs the machine's limit, only ours flushes", ours / limit,
                      "x (network " + seconds_text(network) + " s, hash " + seconds_text(hash) +
                          " s; by openssl " + seconds_text(bench::median(openssl_hashes)) + " s)",
                      bench::Goal::AtMost, 1.3);
  ok &= bench::report("download: peak RSS growth", rss_growth_mib, "MiB", bench::Goal::AtMost, 16);
  ok &= bench::report("download: 10k files of 1 KiB vs curl + sha256sum", many_ours / many_baseline, "x",
                      bench::Goal::AtMost, 2.0);
  ok &= bench::report("download: record rewrite at 10k files", rewrite * 1000, "ms", bench::Goal::AtMost, 50);
  std::size_t middle = 0;
  for (std::size_t i = 0; i < installs.size(); ++i)
    if (installs[i] == ours) middle = i;
  std::cout << "download: 2 x " << *mib << " MiB, " << kRounds << " rounds\n"
            << "download:   install             " << rounds_text(installs) << "\n"
            << "download:   its stages (median round): " << stages[middle].text() << "\n"
            << "download:   curl + openssl      " << rounds_text(floors) << "\n"
            << "download:   aria2c + sha256sum  " << rounds_text(peers) << "; fsync of its files afterwards "
            << rounds_text(peer_flushes) << "\n"
            << "download:   network limit       " << rounds_text(networks) << "\n"
            << "download:   hash limit          " << rounds_text(hashes) << "\n"
            << "download:   the same by openssl " << rounds_text(openssl_hashes) << "\n"
            << "download: 10k files " << many_ours << " s, baseline " << many_baseline << " s\n";
  return ok ? 0 : 1;
}
