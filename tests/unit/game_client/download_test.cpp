/*
 * Tests download_part against a real loopback server that can be told to misbehave, together with
 * the helpers that parse Content-Range and pick a proxy. The fixture writes a 5000-byte file below
 * the server's root, and most of its tests request that file. Fault rules set before a request
 * change how it is answered, and the server's log then shows what was really sent. Success means
 * that a response has started: the body is pulled afterwards through read, which can still fail.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "game-client/src/download/download_part.h"
#include "tests/support/environment.h"
#include "tests/unit/game_client/download_server.h"

namespace yarvo::game {
namespace {

using testing::DownloadServer;

// Multiplying by 7 alone would repeat every 256 bytes; adding i / 251 shifts later blocks. Byte 0
// is 0 but byte 256 is 1 (1792 + 1, cut to eight bits), so data taken from a wrong offset shows
// up.
std::string pattern_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / "downloads");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test sends its first request.
    std::ofstream(root_ / "downloads/blob.bin", std::ios::binary) << content_;
  }

  // Reads until a count of 0, which marks the end of the body; an error is thrown so that it fails
  // the test. The 5000-byte file does not fit the buffer and needs at least two reads.
  std::string drain(BodyStream& body) {
    std::string out;
    char buffer[4096];
    while (true) {
      auto count = body.read(buffer, sizeof buffer);
      if (!count) throw std::runtime_error(count.error());
      if (*count == 0) return out;
      out.append(buffer, *count);
    }
  }

  const std::string content_ = pattern_bytes(5000);
  // Must stay above server_: members are initialised in the order of their declaration, and the
  // server is given this path.
  std::filesystem::path root_ = testing::make_temp_dir("download-root");
  DownloadServer server_{root_};
  InstallHttpClient client_{HttpClientSettings{}};
};

TEST_F(Download, TheServerServesRangesRefusesBadOnesAndLogs) {
  auto whole = testing::plain_get(server_.url("/downloads/blob.bin"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, content_);
  auto tail = testing::plain_get(server_.url("/downloads/blob.bin"), "4990-");
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.content_range, "bytes 4990-4999/5000");
  EXPECT_EQ(tail.body, content_.substr(4990));
  // The last byte is number 4999, so a range starting at 5000 lies wholly outside the file.
  EXPECT_EQ(testing::plain_get(server_.url("/downloads/blob.bin"), "5000-").status, 416);
  EXPECT_EQ(testing::plain_get(server_.url("/downloads/none")).status, 404);

  // The first rule serves one request for the blob and is then spent, which leaves the next
  // request to the "*" rule. The third request meets no rule.
  server_.set_faults(Json::array({{{"path", "/downloads/blob.bin"}, {"times", 1}, {"corrupt_at", 3}},
                                  {{"path", "*"}, {"times", 1}, {"truncate_at", 10}}}));
  auto corrupt = testing::plain_get(server_.url("/downloads/blob.bin"));
  ASSERT_EQ(corrupt.body.size(), content_.size());
  EXPECT_NE(corrupt.body[3], content_[3]);
  EXPECT_EQ(testing::plain_get(server_.url("/downloads/blob.bin")).body, content_.substr(0, 10));
  EXPECT_EQ(testing::plain_get(server_.url("/downloads/blob.bin")).body, content_);  // rules used up

  const auto log = server_.requests_for("/downloads/blob.bin");
  // Six requests named the blob: whole, tail, out of range, corrupt, truncated and whole again.
  // The 404 was for another path. Entry 1 is therefore the tail and entry 2 the refused range.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(
      log[1],
      (Json{{"method", "GET"}, {"path", "/downloads/blob.bin"}, {"range", "bytes=4990-"}, {"status", 206}}));
  EXPECT_EQ(log[2]["status"], 416);
}

TEST_F(Download, WholeAndResumedRequests) {
  auto whole = download_part(client_, server_.url("/downloads/blob.bin"), 0);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->start, 0u);
  EXPECT_EQ(drain(*whole->body), content_);

  auto resumed = download_part(client_, server_.url("/downloads/blob.bin"), 1000);
  ASSERT_TRUE(resumed);
  EXPECT_EQ(resumed->start, 1000u);
  EXPECT_EQ(drain(*resumed->body), content_.substr(1000));

  const auto log = server_.requests_for("/downloads/blob.bin");
  ASSERT_EQ(log.size(), 2u);
  // An offset of 0 sends no Range header at all, rather than "bytes=0-".
  EXPECT_TRUE(log[0]["range"].is_null());
  EXPECT_EQ(log[1]["range"], "bytes=1000-");
}

TEST_F(Download, AServerIgnoringTheRangeAnswersFromByteZero) {
  server_.set_faults(Json::array({{{"path", "*"}, {"ignore_range", true}}}));
  auto answer = download_part(client_, server_.url("/downloads/blob.bin"), 1000);
  ASSERT_TRUE(answer);
  // The request was for 1000 but the body begins at 0. A caller that resumes must place the bytes
  // by start, not by the offset it asked for.
  EXPECT_EQ(answer->start, 0u);
  EXPECT_EQ(drain(*answer->body), content_);
}

TEST_F(Download, StatusesAreSortedIntoCodes) {
  const std::string address = server_.url("/downloads/blob.bin");
  // Redirects are errors here, and so are 201 and 204 despite being success codes. 408 and 429
  // share the "server" code with the 5xx statuses.
  const std::map<int, std::string> codes = {{404, "http-status"}, {403, "http-status"}, {301, "http-status"},
                                            {302, "http-status"}, {307, "http-status"}, {201, "http-status"},
                                            {204, "http-status"}, {408, "server"},      {429, "server"},
                                            {500, "server"},      {503, "server"},      {599, "server"}};
  for (const auto& [status, code] : codes) {
    // The rule has no "times", so it stays in force until the next set_faults replaces it.
    server_.set_faults(Json::array({{{"path", "*"}, {"status", status}}}));
    // Counted before the call so that the check below can demand exactly one more request, which
    // shows that the status was neither retried nor followed to the same path.
    const std::size_t asked = server_.requests_for("/downloads/blob.bin").size();
    auto answer = download_part(client_, address, 0);
    ASSERT_FALSE(answer) << status;
    EXPECT_EQ(answer.error(), game_error(code, address + ": HTTP " + std::to_string(status))) << status;
    EXPECT_EQ(server_.requests_for("/downloads/blob.bin").size(), asked + 1) << status;
  }
  // Without this, the last rule would still answer 599 and the range request would not get its
  // 416.
  server_.set_faults(Json::array());
  // Resuming at 5000, the file's full size, asks for nothing that exists. It has its own code,
  // "range", apart from the other statuses.
  auto beyond = download_part(client_, address, 5000);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error(), game_error("range", address + ": 416"));
}

TEST_F(Download, TransportFailuresAreNetworkErrors) {
  // A port that was just free: nothing listens there.
  const std::string address = "http://127.0.0.1:1/downloads/blob.bin";
  auto refused = download_part(client_, address, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "network");
  EXPECT_TRUE(refused.error().message.starts_with(address + ": ")) << refused.error().message;
  // Two characters are the ": " after the address, so some text describing the failure must follow
  // them.
  EXPECT_GT(refused.error().message.size(), address.size() + 2);
}

TEST_F(Download, ABodyThatStallsEndsAtTheBodyTimeOut) {
  HttpClientSettings settings;
  // Far shorter than the 5-second stall, so the time-out is what ends the body.
  settings.body_timeout = std::chrono::milliseconds(300);
  InstallHttpClient client(settings);
  server_.set_faults(Json::array({{{"path", "*"}, {"stall_after", 100}, {"stall_seconds", 5}}}));
  auto answer = download_part(client, server_.url("/downloads/blob.bin"), 0);
  // The call itself succeeds because the response has begun; the time-out appears later, from
  // read.
  ASSERT_TRUE(answer);
  char buffer[8192];
  std::size_t received = 0;
  std::string failure;
  while (true) {
    auto count = answer->body->read(buffer, sizeof buffer);
    if (!count) {
      failure = count.error();
      break;
    }
    // A count of 0 would mean a normal end, which must not be reported for a body cut off by the
    // time-out.
    ASSERT_NE(*count, 0u) << "the body ended early";
    received += *count;
  }
  // Bytes that arrived before the stall are still handed out ahead of the error.
  EXPECT_EQ(received, 100u);
  EXPECT_EQ(failure, "the body took longer than 300 ms");
}

TEST_F(Download, ALargeBodyIsPulledThroughASmallWindow) {
  // 8 << 20 is 8,388,608 bytes, so drain needs at least 2048 reads of its 4096-byte buffer.
  const std::string big = pattern_bytes(8 << 20);
  std::ofstream(root_ / "downloads/big.bin", std::ios::binary) << big;
  auto answer = download_part(client_, server_.url("/downloads/big.bin"), 0);
  ASSERT_TRUE(answer);
  EXPECT_EQ(drain(*answer->body), big);
}

TEST(ContentRangeStart, Table) {
  // 77 is the fallback passed in below, and no valid row starts there, so a refused value is easy
  // to tell. Extra spaces and a plus sign are accepted around the number, but other characters are
  // not. 18446744073709551616 is 2 to the power of 64, one more than the type can hold, so it
  // gives the fallback instead of wrapping to 0.
  const std::vector<std::tuple<std::optional<std::string>, std::uint64_t>> cases = {
      {"bytes 1000-1999/5000", 1000},
      {"bytes 0-1999/5000", 0},
      {"bytes */5000", 77},
      {"items 0-9/10", 77},
      {std::nullopt, 77},
      {"bytes  +12 -20/30", 12},
      {"bytes + -20/30", 77},
      {"bytes 1x-20/30", 77},
      {"bytes 1\x01-2/3", 77},
      {"bytes 18446744073709551616-1/2", 77},
  };
  for (const auto& [value, start] : cases)
    EXPECT_EQ(content_range_start(value, 77), start) << value.value_or("none");
}

TEST(ProxyFromEnvironment, RanksTheVariablesAndSkipsUnusableOnes) {
  using Env = std::map<std::string, std::string>;
  // Looks names up in a map instead of the process environment, so the outcome does not depend on
  // the machine. An unset name gives a null pointer, as getenv does.
  auto choose = [](const Env& env) {
    return proxy_from_environment([&](const char* name) -> const char* {
      auto found = env.find(name);
      return found == env.end() ? nullptr : found->second.c_str();
    });
  };
  EXPECT_EQ(choose({}), ProxyChoice{});
  EXPECT_EQ(choose({{"HTTP_PROXY", "http://upper:1"}, {"http_proxy", "http://lower:1"}}).proxy,
            "http://upper:1");
  // The kind of variable ranks before its case: lower-case https_proxy beats upper-case
  // HTTP_PROXY. Case decides between two variables of one kind, where upper wins.
  EXPECT_EQ(choose({{"https_proxy", "http://s:1"}, {"HTTP_PROXY", "http://h:1"}}).proxy, "http://s:1");
  EXPECT_EQ(choose({{"all_proxy", "socks5h://a:1"}, {"HTTPS_PROXY", "http://s:1"}}).proxy, "socks5h://a:1");
  // The empty value and the gopher address are passed over, and the third value is used with its
  // spaces trimmed.
  EXPECT_EQ(choose({{"ALL_PROXY", ""}, {"all_proxy", "gopher://x"}, {"HTTPS_PROXY", " proxy:3128 "}}).proxy,
            "proxy:3128");
  EXPECT_EQ(choose({{"NO_PROXY", "a,b"}, {"no_proxy", "c"}}).no_proxy, "a,b");
  EXPECT_EQ(choose({{"no_proxy", "c"}}).no_proxy, "c");
}

TEST_F(Download, ThePickedProxyCarriesTheRequest) {
  // The loopback server itself stands in for a proxy: a proxied request
  // arrives with the whole address as its target, which it serves by path.
  HttpClientSettings settings;
  settings.proxy.proxy = "http://127.0.0.1:" + std::to_string(server_.port());
  InstallHttpClient client(settings);
  // Names under .invalid are reserved and do not resolve, so an answer can come only by way of the
  // proxy.
  auto answer = download_part(client, "http://downloads.invalid/downloads/blob.bin", 0);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(drain(*answer->body), content_);
}

}  // namespace
}  // namespace yarvo::game
