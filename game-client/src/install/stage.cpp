#include "game-client/src/install/stage.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "game-client/src/install/file_handle.h"
#include "game-client/src/install/pipelined_sha256.h"

namespace yarvo::game {

bool write_fully(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

namespace {

constexpr std::size_t kHashBlock = 1 << 20;
constexpr std::uint64_t kWriteBackStep = 8 << 20;
constexpr auto kRetrySleep = std::chrono::milliseconds(20);

// Blocks no larger than the part needs: a small part costs a small buffer.
std::size_t hash_block_for(std::uint64_t part_size, std::size_t largest) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(part_size, 4096, largest));
}

std::uint64_t length_or_zero(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool file_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

GameResult<Unit> empty_file(const std::filesystem::path& path) {
  FileHandle fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return Err{io_error_now("restart part")};
  return Unit{};
}

class PartStager {
 public:
  PartStager(const PlannedPart& part, const std::filesystem::path& staging, const InstallOptions& options,
             InstallProgress& progress, DiskChores* write_back)
      : part_(part),
        options_(options),
        progress_(progress),
        write_back_(write_back),
        partial_(staging / (part.sha256 + ".part")),
        verified_(staging / (part.sha256 + ".ok")) {}

  GameResult<Unit> run() {
    if (file_exists(verified_) && length_or_zero(verified_) == part_.size) return Unit{};
    if (options_.attempts == 0) return Err{game_error("network", "no attempt was made")};
    GameError last;
    for (std::uint32_t attempt = 0; attempt < options_.attempts; ++attempt) {
      if (attempt > 0) {
        YARVO_TRY(wait_before(attempt));
      }
      YARVO_TRY(progress_.pause_gate());
      auto tried = try_once();
      if (tried) return tried;
      last = tried.error();
      if (last.code != "network" && last.code != "server" && last.code != "mismatch") return Err{last};
    }
    return Err{last};
  }

 private:
  GameResult<Unit> wait_before(std::uint32_t attempt) {
    const auto deadline =
        SteadyClock::now() + options_.retry_delay * (1u << std::min<std::uint32_t>(attempt - 1, 4));
    while (SteadyClock::now() < deadline) {
      YARVO_TRY(progress_.pause_gate());
      std::this_thread::sleep_for(
          std::min<SteadyClock::duration>(kRetrySleep, deadline - SteadyClock::now()));
    }
    return Unit{};
  }

  // A failure seen while the job is being cancelled is the cancellation:
  // the client gives up a stalled wait as soon as the cancel is set.
  GameError or_cancelled(GameError error) const { return progress_.cancelled() ? cancelled_error() : error; }

  GameResult<Unit> try_once() {
    received_digest_.reset();
    std::uint64_t length = length_or_zero(partial_);
    if (length > part_.size) {
      YARVO_TRY(empty_file(partial_));
      // Only the part's own size of it was counted as present.
      progress_.lower_byte_counter(part_.size);
      length = 0;
    }
    if (length < part_.size) {
      YARVO_TRY(receive(length));
    } else if (!file_exists(partial_)) {
      // An empty part is staged as an empty file, so that it verifies.
      FileHandle fd(::open(partial_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
      if (!fd) return Err{io_error_now("open part")};
    }
    return verify();
  }

  GameResult<Unit> receive(std::uint64_t length) {
    auto response = options_.fetcher(part_.url, length);
    if (!response && response.error().code == "range") {
      progress_.lower_byte_counter(length);
      response = options_.fetcher(part_.url, 0);
      if (response) length = 0;
    }
    if (!response) return Err{or_cancelled(response.error())};

    const auto shared_fd =
        std::make_shared<FileHandle>(::open(partial_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    const FileHandle& fd = *shared_fd;
    if (!fd) return Err{io_error_now("open part")};
    if (response->start != length) {
      if (response->start != 0) {
        return Err{game_error("server", "server answered from byte " + std::to_string(response->start) +
                                            " when asked for " + std::to_string(length))};
      }
      progress_.lower_byte_counter(length);
      length = 0;
    }
    if (::ftruncate(fd.get(), static_cast<off_t>(length)) != 0) return Err{io_error_now("trim part")};
    if (::lseek(fd.get(), static_cast<off_t>(length), SEEK_SET) < 0) return Err{io_error_now("seek part")};

    const std::size_t buffer_size =
        static_cast<std::size_t>(std::max<std::uint64_t>(options_.buffer_size, 4096));
    // The part is hashed while it arrives, on a helper thread, so that
    // verifying costs no second pass over the file. What an earlier attempt
    // left is hashed first: the digest covers the file from its first byte.
    PipelinedSha256 digest(hash_block_for(part_.size, buffer_size));
    if (length > 0) {
      const std::uint64_t hashed = YARVO_TRY(hash_file(digest, length));
      if (hashed != length) return Unit{};  // the file changed under us; the read-back verify decides
    }
    std::uint64_t flushed_from = length;
    while (length < part_.size) {
      YARVO_TRY(progress_.pause_gate());
      const std::span<char> block = digest.next_block();
      const auto wanted = static_cast<std::size_t>(
          std::min<std::uint64_t>(std::min(buffer_size, block.size()), part_.size - length));
      auto count = response->body->read(block.data(), wanted);
      if (!count) return Err{or_cancelled(game_error("network", part_.url + ": " + count.error()))};
      if (*count == 0) {
        return Err{game_error("network", part_.url + ": the connection ended at " + std::to_string(length) +
                                             " of " + std::to_string(part_.size) + " bytes")};
      }
      // Hashing reads the block while it is written: both only read it.
      digest.submit(*count);
      if (!write_fully(fd.get(), block.data(), *count)) return Err{io_error_now("write part")};
      length += *count;
      // Only a hint, off this thread: the bytes of a part that becomes the
      // file itself start on their way to the disk as they come, so that the
      // flush of the install record after the file is placed does not wait
      // for the whole file at once. A part to be joined is left to the page
      // cache: it is copied and deleted soon, and a part that never reached
      // the disk costs the disk nothing and is deleted at once (one that did
      // is freed block by block, and discarded where the disk asks for it).
      if (write_back_ && length - flushed_from >= kWriteBackStep) {
        write_back_->start_write_back(shared_fd, static_cast<off_t>(flushed_from),
                                      static_cast<off_t>(length - flushed_from));
        flushed_from = length;
      }
      progress_.add_received(*count);
    }
    received_digest_ = digest.finish_hex();
    return Unit{};
  }

  // Feeds the first `limit` bytes of the staging file into `digest`, looking
  // at `cancelled` before every block; gives the count read.
  GameResult<std::uint64_t> hash_file(PipelinedSha256& digest, std::uint64_t limit) {
    FileHandle fd(::open(partial_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return Err{io_error_now("open for hashing")};
    std::uint64_t length = 0;
    while (length < limit) {
      if (progress_.cancelled()) return Err{cancelled_error()};
      const std::span<char> block = digest.next_block();
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), limit - length));
      const ssize_t count = ::read(fd.get(), block.data(), wanted);
      if (count < 0) {
        if (errno == EINTR) continue;
        return Err{io_error_now("read for hashing")};
      }
      if (count == 0) break;
      digest.submit(static_cast<std::size_t>(count));
      length += static_cast<std::uint64_t>(count);
    }
    return length;
  }

  GameResult<Unit> verify() {
    progress_.status().mbps = 0;
    progress_.report_status("verifying");
    std::string hex;
    std::uint64_t length = 0;
    if (received_digest_) {
      // The bytes were hashed as they were written; a cancel that came
      // meanwhile still ends the try here, as before a read-back.
      if (progress_.cancelled()) return Err{cancelled_error()};
      struct stat info {};
      if (::stat(partial_.c_str(), &info) != 0) return Err{io_error_now("open for hashing")};
      length = static_cast<std::uint64_t>(info.st_size);
      hex = std::move(*received_digest_);
      received_digest_.reset();
    } else {
      PipelinedSha256 digest(hash_block_for(part_.size, kHashBlock));
      length = YARVO_TRY(hash_file(digest, std::numeric_limits<std::uint64_t>::max()));
      hex = digest.finish_hex();
    }
    if (hex == part_.sha256 && length == part_.size) {
      if (std::rename(partial_.c_str(), verified_.c_str()) != 0)
        return Err{io_error_now("place verified part")};
      return Unit{};
    }
    progress_.lower_byte_counter(std::min(length, part_.size));
    YARVO_TRY(empty_file(partial_));
    return Err{game_error("mismatch",
                          "sha256 of " + part_.url + " is " + hex + ", the manifest says " + part_.sha256)};
  }

  const PlannedPart& part_;
  const InstallOptions& options_;
  InstallProgress& progress_;
  DiskChores* write_back_;
  std::filesystem::path partial_;
  std::filesystem::path verified_;
  // The digest of a part received in full by this try.
  std::optional<std::string> received_digest_;
};

}  // namespace

GameResult<Unit> stage_part(const PlannedPart& part, const std::filesystem::path& staging_folder,
                            const InstallOptions& options, InstallProgress& progress,
                            DiskChores* write_back) {
  std::error_code error;
  std::filesystem::create_directories(staging_folder, error);
  if (error) return Err{io_error("create staging folder", error.value())};
  return PartStager(part, staging_folder, options, progress, write_back).run();
}

}  // namespace yarvo::game
