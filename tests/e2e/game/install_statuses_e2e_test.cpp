// The install worker with the shell's own settings, through the CONNECT
// proxy to the TLS stand-in, as the shell reaches the download hosts: an
// answer whose status the install does not accept ends the job at once with
// "http-status", after one request, with nothing of its body used.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game-client/src/install/sha256.h"
#include "game-client/src/install/worker.h"
#include "support/json.h"
#include "tests/fakes/fake_service.h"
#include "tests/fakes/netns.h"
#include "tests/support/environment.h"

namespace yarvo::game {
namespace {

namespace fs = std::filesystem;

constexpr const char* kManifestPath = "/downloads/v1/manifest.json";
constexpr const char* kPartPath = "/downloads/v1/a.bin";
const std::string kManifestAddress = std::string("https://app.yarvo.example") + kManifestPath;
const std::string kPartAddress = std::string("https://cdn.yarvo.example") + kPartPath;

std::string sha256_of(const std::string& bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.finish_hex();
}

// One file, from the other host, so that its request opens a tunnel of its own.
std::string manifest_for(const std::string& bytes) {
  return Json{{"schema", 1},
              {"product", "yarvo-battle"},
              {"version", "1"},
              {"executable", {{"linux", "a.bin"}}},
              {"packs",
               {{"base",
                 {{"files",
                   {{{"path", "a.bin"},
                     {"size", bytes.size()},
                     {"sha256", sha256_of(bytes)},
                     {"url", kPartAddress}}}}}}}}}
      .dump();
}

// Every file under the game folder, folders left out.
std::vector<std::string> files_under(const fs::path& folder) {
  std::vector<std::string> found;
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) found.push_back(fs::relative(entry.path(), folder).string());
  }
  return found;
}

struct Case {
  std::string what;  // "manifest" or "part"
  int status;
  Json headers;
  bool with_body;  // the body the accepted answer would have had, else none
};

TEST(GameInstallStatuses, AStatusOutsideTheAcceptedOnesEndsTheJobAfterOneRequestWithNothingWritten) {
  YARVO_REQUIRE_NETNS();
  const std::string bytes = "the game's one file\n";
  const std::string manifest = manifest_for(bytes);
  auto service = fakes::FakeService::start(Json::array());
  ASSERT_TRUE(service.ok()) << service.error();
  auto& standin = (*service)->standin();

  const std::vector<Case> cases = {
      // Not followed, and the body is not the manifest, whatever it holds.
      {"manifest", 301, {{"Location", "file:///etc/passwd"}}, true},
      {"manifest", 302, {{"Location", "https://app.yarvo.example/downloads/v2/manifest.json"}}, false},
      {"manifest", 303, {{"Location", "/downloads/v2/manifest.json"}}, true},
      {"manifest", 307, {{"Location", "/downloads/v2/manifest.json"}}, true},
      {"manifest", 308, {{"Location", "/downloads/v2/manifest.json"}}, true},
      {"manifest", 201, Json::object(), true},
      {"manifest", 204, Json::object(), false},
      {"manifest", 404, Json::object(), true},
      {"part", 301, {{"Location", "file:///etc/passwd"}}, true},
      {"part", 302, {{"Location", "https://elsewhere.example/a.bin"}}, false},
      {"part", 307, {{"Location", "/downloads/v2/a.bin"}}, true},
      {"part", 203, Json::object(), true},
      {"part", 404, Json::object(), true},
      {"part", 410, Json::object(), true},
  };
  int serial = 0;
  for (const Case& c : cases) {
    const std::string label = c.what + " " + std::to_string(c.status);
    const bool manifest_fails = c.what == "manifest";
    Json manifest_route{{"method", "GET"}, {"path", kManifestPath}, {"body", manifest}};
    Json part_route{{"method", "GET"}, {"path", kPartPath}, {"body", bytes}};
    Json& failing = manifest_fails ? manifest_route : part_route;
    failing["status"] = c.status;
    failing["headers"] = c.headers;
    if (!c.with_body) failing["body"] = "";
    standin.set_routes(Json::array({manifest_route, part_route}));
    const std::size_t requests_before = standin.requests().size();

    const fs::path game_dir = testing::make_temp_dir("statuses-" + std::to_string(serial++)) / "battle";
    WorkerSettings settings = shell_worker_settings();
    settings.http.proxy = ProxyChoice{(*service)->proxy().url(), std::nullopt};
    settings.retry_delay = std::chrono::milliseconds(10);
    InstallJobHandles job{std::make_shared<JobControl>(), std::make_shared<Guarded<JobStatus>>(),
                          std::make_shared<std::atomic<bool>>(false)};
    std::vector<JobStatus> reported;
    game_install_worker(
        *parse_url(kManifestAddress), game_dir, "base", job,
        [&](const JobStatus& status) { reported.push_back(status); }, settings);

    ASSERT_FALSE(reported.empty()) << label;
    const JobStatus& last = reported.back();
    EXPECT_EQ(last.state, "error") << label;
    EXPECT_EQ(last.code, "http-status") << label;
    const std::string& address = manifest_fails ? kManifestAddress : kPartAddress;
    EXPECT_EQ(last.message, address + ": HTTP " + std::to_string(c.status)) << label;
    EXPECT_TRUE(job.done->load());

    // One request of the failing address, and nothing after it.
    std::vector<std::string> asked;
    const auto requests = standin.requests();
    for (std::size_t i = requests_before; i < requests.size(); ++i) asked.push_back(requests[i].path);
    const std::vector<std::string> expected = manifest_fails
                                                  ? std::vector<std::string>{kManifestPath}
                                                  : std::vector<std::string>{kManifestPath, kPartPath};
    EXPECT_EQ(asked, expected) << label;

    // Nothing of the body reached the disk: before the run nothing is
    // written at all; in the run, only its empty folders and its lock.
    const std::vector<std::string> written = files_under(game_dir);
    if (manifest_fails) {
      EXPECT_EQ(written, std::vector<std::string>{}) << label;
    } else {
      EXPECT_EQ(written, std::vector<std::string>{".install.lock"}) << label;
    }
  }
}

}  // namespace
}  // namespace yarvo::game
