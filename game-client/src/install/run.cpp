#include "game-client/src/install/run.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "game-client/src/install/disk_chores.h"
#include "game-client/src/install/file_handle.h"
#include "game-client/src/install/pipelined_sha256.h"
#include "game-client/src/install/progress.h"
#include "game-client/src/install/stage.h"
#include "support/text.h"

namespace yarvo::game {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t kJoinBlock = 1 << 20;

GameResult<Unit> create_folder(const fs::path& folder, const char* step) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return Err{io_error(step, error.value())};
  return Unit{};
}

// Held for the whole run; the kernel drops it when the process ends, so a
// killed run never leaves the folder locked.
GameResult<FileHandle> lock_game_folder(const fs::path& game_dir) {
  FileHandle fd(::open((game_dir / kInstallLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return Err{io_error_now("lock the game folder")};
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Err{game_error("busy", "another install is using this game folder")};
    return Err{io_error_now("lock the game folder")};
  }
  return fd;
}

// Reads `size` bytes at `offset`; false with errno set on failure or a
// short file.
bool read_back(int fd, char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t count = ::pread(fd, data, size, offset);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (count == 0) {
      errno = EIO;
      return false;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
    offset += count;
  }
  return true;
}

bool has_size(const fs::path& path, std::uint64_t size) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) == size;
}

// Writes the install record as files are placed, without rewriting the whole
// record after every one of them: a record of n files costs O(n) to write, so
// a write per file would make an install's cost grow with the square of its
// files. A write is due once the time since the last one ended is at least
// kRecordInterval and ten times as long as that write took (so that writing
// takes at most a tenth of the run, however large the record grows), or once
// kRecordBytes have been placed since (a large file is recorded at once).
// Placed files that a killed run had not yet recorded are planned again by
// the next run and checked like any other file; the run writes the record
// at its end and before it gives up, whatever the time.
class RecordSaver {
 public:
  static constexpr auto kRecordInterval = std::chrono::milliseconds(250);
  static constexpr std::uint64_t kRecordBytes = 64 << 20;

  explicit RecordSaver(const fs::path& game_dir) : game_dir_(game_dir), last_end_(SteadyClock::now()) {}

  GameResult<Unit> placed(const Record& record, std::uint64_t bytes) {
    pending_ = true;
    pending_bytes_ += bytes;
    const auto since = SteadyClock::now() - last_end_;
    if (pending_bytes_ < kRecordBytes && (since < kRecordInterval || since < 10 * last_took_)) return Unit{};
    return write(record);
  }

  // Writes what is not yet on disk.
  GameResult<Unit> flush(const Record& record) { return pending_ ? write(record) : GameResult<Unit>(Unit{}); }

  GameResult<Unit> write(const Record& record) {
    const auto started = SteadyClock::now();
    auto written = write_install_record(game_dir_, record);
    last_end_ = SteadyClock::now();
    last_took_ = last_end_ - started;
    if (written) {
      pending_ = false;
      pending_bytes_ = 0;
    }
    return written;
  }

 private:
  const fs::path& game_dir_;
  SteadyClock::time_point last_end_;
  SteadyClock::duration last_took_{};
  bool pending_ = false;
  std::uint64_t pending_bytes_ = 0;
};

// Moves the one verified part of a single-part file into place.
GameResult<Unit> place_single_part(const InstallOptions& options, const PlannedFile& planned) {
  const fs::path dest = options.game_dir / "client" / planned.file.path;
  YARVO_TRY(create_folder(dest.parent_path(), "create folder"));
  const fs::path verified = options.game_dir / ".parts" / (planned.parts.front().sha256 + ".ok");
  // The digest of a single part is the file's: nothing is hashed again.
  if (std::rename(verified.c_str(), dest.c_str()) != 0) return Err{io_error_now("move into place")};
  ::chmod(dest.c_str(), planned.file.exec ? 0755 : 0644);
  return Unit{};
}

// A file of several parts, joined part by part as each part is staged: the
// copy of one part runs on a thread of the join's own while the next part
// downloads, and the disk takes the joined bytes meanwhile. The parts are
// copied inside the kernel where the file system can, and each copied block
// is read back from the join file and hashed on a helper thread, so that the
// digest covers the very bytes that are placed. A join given up before it is
// complete and flushed is deleted (nothing of it could be used again); a
// complete one stays when it cannot be placed, also when its digest is
// wrong, with its parts.
class Join {
 public:
  Join(const InstallOptions& options, DiskChores& chores, const PlannedFile& planned,
       const InstallProgress& progress)
      : options_(options),
        chores_(chores),
        planned_(planned),
        progress_(progress),
        dest_(options.game_dir / "client" / planned.file.path),
        digest_(kJoinBlock, 2) {
    const std::string name = dest_.filename().string();
    join_path_ = dest_.parent_path() / ((is_valid_utf8(name) ? name : "file") + ".yvjoin");
  }

  ~Join() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (copier_.joinable()) copier_.join();
    if (out_ && !keep_) ::unlink(join_path_.c_str());
  }

  Join(const Join&) = delete;
  Join& operator=(const Join&) = delete;

  // Has the staged part added to the end of the join file; a failure of an
  // earlier part's copy comes back here or from `finish`.
  GameResult<Unit> append(const PlannedPart& part) {
    if (!out_) {
      YARVO_TRY(create_folder(dest_.parent_path(), "create folder"));
      // Read and write: the join file's blocks are read back for the digest.
      auto out = std::make_shared<FileHandle>(
          ::open(join_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
      if (!*out) return Err{io_error_now("create joined file")};
      out_ = std::move(out);
      try {
        copier_ = std::thread([this] { copy_queued(); });
      } catch (const std::system_error&) {
        // No thread to spare: each part is copied here as it comes.
      }
    }
    if (!copier_.joinable()) return copy(part);
    std::lock_guard guard(lock_);
    if (failure_) return Err{*failure_};
    queued_.push_back(&part);
    changed_.notify_all();
    return Unit{};
  }

  // Once every part is in: flushes the join file, checks its digest, and
  // moves it into place; its parts are then deleted.
  GameResult<Unit> finish() {
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [this] { return failure_ || (queued_.empty() && !copying_); });
      if (failure_) return Err{*failure_};
    }
    if (::fsync(out_->get()) != 0) return Err{io_error_now("flush joined file")};
    const std::string hex = digest_.finish_hex();
    keep_ = true;
    if (hex != planned_.file.sha256) {
      return Err{game_error("mismatch", planned_.file.path + ": joined sha256 is " + hex +
                                            ", the manifest says " + planned_.file.sha256)};
    }
    if (std::rename(join_path_.c_str(), dest_.c_str()) != 0) return Err{io_error_now("move into place")};
    ::chmod(dest_.c_str(), planned_.file.exec ? 0755 : 0644);
    std::vector<fs::path> used;
    for (const PlannedPart& part : planned_.parts)
      used.push_back(options_.game_dir / ".parts" / (part.sha256 + ".ok"));
    chores_.remove(std::move(used));
    return Unit{};
  }

 private:
  void copy_queued() {
    std::unique_lock guard(lock_);
    while (true) {
      changed_.wait(guard, [this] { return stopping_ || !queued_.empty(); });
      if (stopping_) return;
      const PlannedPart* part = queued_.front();
      queued_.pop_front();
      copying_ = true;
      guard.unlock();
      auto copied = copy(*part);
      guard.lock();
      copying_ = false;
      if (!copied) {
        failure_ = copied.error();
        queued_.clear();
      }
      changed_.notify_all();
      if (failure_) return;
    }
  }

  bool stopping() {
    std::lock_guard guard(lock_);
    return stopping_;
  }

  GameResult<Unit> copy(const PlannedPart& part) {
    FileHandle in(
        ::open((options_.game_dir / ".parts" / (part.sha256 + ".ok")).c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return Err{io_error_now("open a verified part")};
    if (progress_.cancelled()) return Err{cancelled_error()};
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const off_t part_start = written_;
    while (true) {
      const std::span<char> block = digest_.next_block();
      ssize_t count = -1;
      if (kernel_copy_) {
        count = ::copy_file_range(in.get(), nullptr, out_->get(), nullptr, block.size(), 0);
        if (count < 0 && errno == EINTR) continue;
        // Any failure is met again by the plain copy, which names its step.
        if (count < 0) kernel_copy_ = false;
        if (count > 0 && !read_back(out_->get(), block.data(), static_cast<std::size_t>(count), written_)) {
          return Err{io_error_now("write joined file")};
        }
      }
      if (!kernel_copy_) {
        count = ::read(in.get(), block.data(), block.size());
        if (count < 0) {
          if (errno == EINTR) continue;
          return Err{io_error_now("read a verified part")};
        }
        if (count > 0 && !write_fully(out_->get(), block.data(), static_cast<std::size_t>(count))) {
          return Err{io_error_now("write joined file")};
        }
      }
      if (count == 0) break;
      digest_.submit(static_cast<std::size_t>(count));
      written_ += count;
      if (progress_.cancelled()) return Err{cancelled_error()};
      // The run gave the join up: what is left of it will be deleted.
      if (stopping()) return Unit{};
    }
    // Only a hint, off this thread: the flush at the end is what makes the
    // file durable, and finds little left to do.
    if (written_ > part_start) chores_.start_write_back(out_, part_start, written_ - part_start);
    return Unit{};
  }

  const InstallOptions& options_;
  DiskChores& chores_;
  const PlannedFile& planned_;
  const InstallProgress& progress_;
  fs::path dest_;
  fs::path join_path_;
  std::shared_ptr<FileHandle> out_;
  // Used by the copier alone while it runs; by the run once it is idle.
  PipelinedSha256 digest_;
  off_t written_ = 0;
  bool kernel_copy_ = true;
  bool keep_ = false;

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<const PlannedPart*> queued_;
  bool copying_ = false;
  bool stopping_ = false;
  std::optional<GameError> failure_;
  std::thread copier_;
};

}  // namespace

std::uint64_t unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

GameResult<Record> run_install(const InstallOptions& options, const Manifest& manifest,
                               const Url& manifest_address, const std::string& pack,
                               const ProgressCallback& on_progress) {
  // 1. Selection.
  const std::vector<std::string> selection = YARVO_TRY(select_packs(manifest, pack));
  for (const std::string& name : selection) {
    if (manifest.packs.at(name).planned)
      return Err{game_error("pack-planned", "pack " + name + " is not built yet")};
  }

  // 2. Folders, and the folder lock for the rest of the run.
  const fs::path& game_dir = options.game_dir;
  YARVO_TRY(create_folder(game_dir / "client", "create the install folder"));
  YARVO_TRY(create_folder(game_dir / ".parts", "create the staging folder"));
  const FileHandle lock = YARVO_TRY(lock_game_folder(game_dir));

  // 3. Record: kept for the same version; for another version its file
  // entries stay and its packs start over.
  Record record;
  if (auto existing = read_install_record(game_dir)) {
    record = std::move(*existing);
    if (record.version != manifest.version) record.packs.clear();
  }
  record.schema = 1;
  record.product = "yarvo-battle";
  record.version = manifest.version;
  record.executable = manifest.executable.linux;

  // 4. Plan: one entry per path, the later pack of the selection winning.
  std::map<std::string, const FileEntry*> files;
  for (const std::string& name : selection) {
    for (const FileEntry& file : manifest.packs.at(name).files) files[file.path] = &file;
  }
  Plan plan;
  for (const auto& [path, file] : files) {
    const auto recorded = record.files.find(path);
    if (recorded != record.files.end() && recorded->second.size == file->size &&
        recorded->second.sha256 == file->sha256 && has_size(game_dir / "client" / path, file->size)) {
      continue;
    }
    std::vector<PlannedPart> parts = YARVO_TRY(plan_file(*file, manifest_address, options.policy));
    plan.push_back(PlannedFile{*file, std::move(parts)});
  }

  // What the plan replaces is not what the record says any more: its entries
  // go before any file is touched, so that a run cut off while it replaces a
  // file never leaves a record that vouches for the file's old bytes.
  RecordSaver saver(game_dir);
  bool dropped = false;
  for (const PlannedFile& planned : plan) dropped |= record.files.erase(planned.file.path) > 0;
  if (dropped) {
    record.installed_at = unix_seconds();
    YARVO_TRY(saver.write(record));
  }

  // 5. Counters.
  JobStatus status;
  status.pack = pack;
  status.total = plan_total_bytes(plan);
  status.files_total = static_cast<std::uint32_t>(plan.size());
  InstallProgress progress(status, plan_present_bytes(game_dir / ".parts", plan), on_progress,
                           *options.control);
  progress.report_status("running");

  // 6. Files.
  DiskChores chores;
  // The files placed so far are recorded before the failure is reported;
  // the failure stays what the run gives back.
  const auto fail = [&](const GameError& error) -> GameResult<Record> {
    (void)saver.flush(record);
    progress.report_failure(error);
    return Err{error};
  };
  const fs::path staging = game_dir / ".parts";
  for (std::size_t index = 0; index < plan.size(); ++index) {
    const PlannedFile& planned = plan[index];
    progress.status().file = planned.file.path;
    progress.status().files_done = static_cast<std::uint32_t>(index);
    std::optional<Join> join;
    if (planned.parts.size() > 1) join.emplace(options, chores, planned, progress);
    DiskChores* const write_back = join ? nullptr : &chores;
    for (const PlannedPart& part : planned.parts) {
      // A part with the digest of one that a joined file used is staged anew.
      chores.wait_for(staging / (part.sha256 + ".ok"));
      if (auto staged = stage_part(part, staging, options, progress, write_back); !staged)
        return fail(staged.error());
      progress.report_status("running");
      if (join) {
        if (auto appended = join->append(part); !appended) return fail(appended.error());
      }
    }
    if (auto placed = join ? join->finish() : place_single_part(options, planned); !placed)
      return fail(placed.error());
    // A failed record write is reported by the worker, like the steps before.
    record.files[planned.file.path] = RecFile{planned.file.size, planned.file.sha256};
    record.installed_at = unix_seconds();
    YARVO_TRY(saver.placed(record, planned.file.size));
    progress.status().files_done = static_cast<std::uint32_t>(index + 1);
    progress.report_status("running");
  }

  // 7. End.
  for (const std::string& name : selection) {
    if (std::find(record.packs.begin(), record.packs.end(), name) == record.packs.end())
      record.packs.push_back(name);
  }
  record.installed_at = unix_seconds();
  YARVO_TRY(saver.write(record));
  progress.status().file.clear();
  progress.status().files_done = progress.status().files_total;
  progress.status().mbps = 0;
  progress.set_byte_counter(progress.status().total);
  progress.report_status("done");
  return record;
}

}  // namespace yarvo::game
