#include "game-client/src/download/download_part.h"

#include <charconv>

#include "support/text.h"

namespace yarvo::game {

std::uint64_t content_range_start(const std::optional<std::string>& content_range, std::uint64_t requested) {
  if (!content_range) return requested;
  const std::string& value = *content_range;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (!((byte >= 0x20 && byte <= 0x7E) || byte == '\t')) return requested;
  }
  if (!value.starts_with("bytes ")) return requested;
  std::string_view first = std::string_view(value).substr(6);
  first = trim_ascii(first.substr(0, first.find('-')));
  if (first.starts_with('+')) first.remove_prefix(1);
  if (first.empty()) return requested;
  std::uint64_t start = 0;
  const auto parsed = std::from_chars(first.data(), first.data() + first.size(), start);
  if (parsed.ec != std::errc() || parsed.ptr != first.data() + first.size()) return requested;
  return start;
}

GameResult<PartResponse> download_part(InstallHttpClient& client, const std::string& address,
                                       std::uint64_t offset) {
  std::optional<std::string> range;
  if (offset > 0) range = "bytes=" + std::to_string(offset) + "-";
  auto answer = client.get(address, range);
  if (!answer) return Err{game_error("network", address + ": " + answer.error())};
  const long status = answer->status;
  if (status == 200) return PartResponse{std::move(answer->body), 0};
  if (status == 206)
    return PartResponse{std::move(answer->body), content_range_start(answer->content_range, offset)};
  // The body of an error answer is dropped unread with the answer.
  if (status == 416) return Err{game_error("range", address + ": 416")};
  const std::string text = address + ": HTTP " + std::to_string(status);
  if (status == 408 || status == 429 || (status >= 500 && status <= 599))
    return Err{game_error("server", text)};
  return Err{game_error("http-status", text)};
}

PartFetcher fetcher_over(InstallHttpClient& client) {
  return [&client](const std::string& address, std::uint64_t offset) {
    return download_part(client, address, offset);
  };
}

}  // namespace yarvo::game
