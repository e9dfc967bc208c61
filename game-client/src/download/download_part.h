#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "game-client/src/download/http_client.h"
#include "game-client/src/error.h"

namespace yarvo::game {

struct PartResponse {
  std::unique_ptr<BodyStream> body;
  std::uint64_t start = 0;  // offset in the resource of the first body byte
};

// A GET of `address` from `offset` ("Range: bytes=<offset>-" when above 0),
// sorted into a body or an error whose code tells the caller what to do:
// "network" and "server" try again, "range" starts over, "http-status" gives up.
GameResult<PartResponse> download_part(InstallHttpClient& client, const std::string& address,
                                       std::uint64_t offset);

// How the install run gets its bytes; download_part over the job's client
// in the shell, anything that answers alike in tests.
using PartFetcher = std::function<GameResult<PartResponse>(const std::string& address, std::uint64_t offset)>;

PartFetcher fetcher_over(InstallHttpClient& client);

// The first byte of a 206 answer: the start of a "bytes <start>-..." value,
// else the offset that was asked for.
std::uint64_t content_range_start(const std::optional<std::string>& content_range, std::uint64_t requested);

}  // namespace yarvo::game
