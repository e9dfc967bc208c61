#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "game-client/src/download/download_part.h"
#include "game-client/src/install/job.h"
#include "game-client/src/manifest/checks.h"

namespace yarvo::game {

struct InstallOptions {
  std::chrono::milliseconds retry_delay{800};  // base wait before a repeated try of a part
  std::uint32_t attempts = 5;                  // tries per part
  std::uint64_t buffer_size = 262'144;         // bytes asked for per body read (at least 4096)
  PartFetcher fetcher;
  std::shared_ptr<JobControl> control;
  std::filesystem::path game_dir;
  AddressPolicy policy;
};

}  // namespace yarvo::game
