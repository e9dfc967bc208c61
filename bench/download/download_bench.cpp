// Installs a 1 GiB single-part file and a 4 x 256 MiB multi-part file from
// the loopback download server, against curl -o of the same bytes plus
// openssl dgst -sha256 (the median of three rounds of each, taken in
// turns); then 10,000 files of 1 KiB, one address each,
// against one curl process fetching them over one connection plus
// sha256sum of the tree; then the cost of one record rewrite at 10k files.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "bench/harness/report.h"
#include "game-client/src/install/run.h"
#include "game-client/src/install/sha256.h"
#include "tests/fakes/fake_daemon.h"
#include "tests/fakes/service_standin.h"

namespace fs = std::filesystem;
using namespace yarvo;
using namespace yarvo::game;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// Fills a file with cheap non-repeating bytes and gives its digest.
std::string make_file(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(kMiB / 8);
  Sha256 digest;
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::uint64_t written = 0; written < size; written += kMiB) {
    for (auto& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()), kMiB);
    digest.update(std::span<const char>(reinterpret_cast<const char*>(block.data()), kMiB));
  }
  return digest.finish_hex();
}

std::string sha_of_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(kMiB);
  Sha256 digest;
  while (in.read(block.data(), block.size()) || in.gcount() > 0) {
    digest.update(std::span<const char>(block.data(), static_cast<std::size_t>(in.gcount())));
  }
  return digest.finish_hex();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int run_quietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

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
  const char* tmp = std::getenv("TMPDIR");
  const fs::path scratch =
      fs::path(tmp && *tmp ? tmp : "/tmp") / ("yarvo-bench-download-" + std::to_string(getpid()));
  fs::create_directories(scratch / "root/downloads");
  const fs::path data = scratch / "root/downloads";

  const std::string single_sha = make_file(data / "single.bin", 1024 * kMiB, 1);
  std::vector<PartEntry> parts;
  {
    std::ofstream joined(data / "multi.bin", std::ios::binary);
    for (int i = 0; i < 4; ++i) {
      const std::string name = "multi-" + std::to_string(i) + ".bin";
      parts.push_back(PartEntry{name, 256 * kMiB, make_file(data / name, 256 * kMiB, 10 + i)});
      std::ifstream part(data / name, std::ios::binary);
      joined << part.rdbuf();
    }
  }
  const std::string multi_sha = sha_of_file(data / "multi.bin");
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
      FileEntry{"single.bin", 1024 * kMiB, single_sha, false, "single.bin", std::nullopt},
      FileEntry{"multi.bin", 1024 * kMiB, multi_sha, false, std::nullopt, parts},
  };
  const Url manifest_address = *parse_url(base + "manifest.json");
  InstallHttpClient client{HttpClientSettings{}};
  InstallOptions options;
  options.fetcher = fetcher_over(client);
  options.control = std::make_shared<JobControl>();
  options.policy = AddressPolicy{{}, {"/downloads/"}, true};

  // Baseline: curl -o plus openssl dgst of the same bytes. The two take turns,
  // kRounds times, and each figure is the median of its rounds: on a shared
  // machine one round of either can be slowed by the others' work.
  constexpr int kRounds = 3;
  const fs::path out = scratch / "baseline";
  options.game_dir = scratch / "game";
  std::vector<double> baselines, installs;
  const long rss_before = peak_rss_kib();
  bool installed = true;
  for (int round = 0; round < kRounds; ++round) {
    // Each timed run starts with nothing waiting to be written back: the
    // files just made would otherwise still be on their way to the disk and
    // slow down whichever run flushes its output (the install does, the
    // baseline not).
    ::sync();
    fs::create_directories(out);
    baselines.push_back(bench::seconds_of([&] {
      run_quietly("curl -s --noproxy '*' -o " + (out / "single.bin").string() + " " + base + "single.bin");
      run_quietly("openssl dgst -sha256 " + (out / "single.bin").string());
      for (int i = 0; i < 4; ++i) {
        const std::string name = "multi-" + std::to_string(i) + ".bin";
        run_quietly("curl -s --noproxy '*' -o " + (out / name).string() + " " + base + name);
      }
      run_quietly("openssl dgst -sha256 " + (out / "multi-0.bin").string() + " " +
                  (out / "multi-1.bin").string() + " " + (out / "multi-2.bin").string() + " " +
                  (out / "multi-3.bin").string());
    }));
    fs::remove_all(out);
    ::sync();
    installs.push_back(bench::seconds_of([&] {
      installed &= static_cast<bool>(run_install(options, manifest, manifest_address, "base", {}));
    }));
    fs::remove_all(options.game_dir);
  }
  const double baseline = bench::median(baselines);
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
        RecFile{static_cast<std::uint64_t>(i) * 4096, single_sha};
  }
  fs::create_directories(scratch / "record");
  const double rewrite =
      bench::median_seconds(21, [&] { (void)write_install_record(scratch / "record", record); });
  fs::remove_all(scratch);

  if (!installed || !many_installed || !many_fetched) {
    std::cout << "download: "
              << (!installed        ? "the install"
                  : !many_installed ? "the many-file install"
                                    : "curl")
              << " failed\n";
    return 1;
  }
  bool ok =
      bench::report("download: install vs curl + openssl", ours / baseline, "x", bench::Goal::AtMost, 1.15);
  ok &= bench::report("download: peak RSS growth", rss_growth_mib, "MiB", bench::Goal::AtMost, 16);
  ok &= bench::report("download: 10k files of 1 KiB vs curl + sha256sum", many_ours / many_baseline, "x",
                      bench::Goal::AtMost, 2.0);
  ok &= bench::report("download: record rewrite at 10k files", rewrite * 1000, "ms", bench::Goal::AtMost, 50);
  const auto rounds = [](const std::vector<double>& times) {
    std::string text;
    for (double time : times) text += (text.empty() ? "" : " ") + std::to_string(time).substr(0, 5);
    return text;
  };
  std::cout << "download: install " << rounds(installs) << " s (median " << ours << "), baseline "
            << rounds(baselines) << " s (median " << baseline << "); 10k files " << many_ours
            << " s, baseline " << many_baseline << " s\n";
  return ok ? 0 : 1;
}
