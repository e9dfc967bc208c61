/*
 * Converts the install record between its JSON text and a Record, and loads and stores it in the
 * game folder. Reading fills the fields through small lambdas and then checks schema and product.
 * Writing builds the text by hand, puts it into a temporary file, flushes that and renames it into
 * place. The two directions share no field list, so a changed field has to be changed in both.
 */
#include "game-client/src/install/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "game-client/src/manifest/record_decoding.h"
#include "support/json.h"
#include "support/read_file.h"

namespace yarvo::game {
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

RecFile read_rec_file(StrictJsonReader& reader) {
  RecFile file;
  // The lambdas write into the local variable by reference, so the table must not outlive this
  // call.
  const std::array<FieldSpec, 2> fields{{
      {"size", true, false, [&](StrictJsonReader& r) { file.size = read_unsigned(r, kU64Max, "u64"); }},
      {"sha256", true, false, [&](StrictJsonReader& r) { file.sha256 = r.read_string(); }},
  }};
  read_record(reader, "RecFile", fields);
  return file;
}

Record read_record_fields(StrictJsonReader& reader) {
  Record record;
  const std::array<FieldSpec, 7> fields{{
      {"schema", true, false,
       [&](StrictJsonReader& r) {
         // The limit passed is the largest 32-bit value, to match the cast that follows.
         record.schema = static_cast<std::uint32_t>(read_unsigned(r, kU32Max, "u32"));
       }},
      {"product", true, false, [&](StrictJsonReader& r) { record.product = r.read_string(); }},
      {"version", true, false, [&](StrictJsonReader& r) { record.version = r.read_string(); }},
      {"executable", false, false, [&](StrictJsonReader& r) { record.executable = read_optional_string(r); }},
      {"packs", true, false,
       [&](StrictJsonReader& r) {
         record.packs = read_list<std::string>(r, [](StrictJsonReader& x) { return x.read_string(); });
       }},
      {"files", true, false,
       [&](StrictJsonReader& r) { record.files = read_map<RecFile>(r, read_rec_file); }},
      {"installed_at", true, false,
       [&](StrictJsonReader& r) { record.installed_at = read_unsigned(r, kU64Max, "u64"); }},
  }};
  read_record(reader, "Record", fields);
  return record;
}

// A write may take only part of the text, so the rest is tried again: if 4 of 10 bytes are
// written, the loop goes on with the last 6. An interrupted call is repeated and does not count as
// a failure.
GameResult<Unit> write_all_and_sync(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Err{io_error_now("write record")};
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(fd) != 0) return Err{io_error_now("write record")};
  return Unit{};
}

}  // namespace

std::optional<Record> parse_install_record(std::string_view text) {
  auto record = read_document<Record>(text, read_record_fields);
  // A well-formed record with another schema number or product is turned down just like faulty
  // text, so callers cannot tell the cases apart.
  if (!record || record->schema != 1 || record->product != "yarvo-battle") return std::nullopt;
  return std::move(record).value();
}

std::string format_install_record(const Record& record) {
  std::string out = "{\n  \"schema\": " + std::to_string(record.schema) + ",\n  \"product\": ";
  append_json_string(out, record.product);
  out += ",\n  \"version\": ";
  append_json_string(out, record.version);
  out += ",\n  \"executable\": ";
  if (record.executable) {
    append_json_string(out, *record.executable);
  } else {
    // An absent executable is written as null, so the member is present in every record.
    out += "null";
  }
  out += ",\n  \"packs\": ";
  if (record.packs.empty()) {
    out += "[]";
  } else {
    out += "[";
    for (std::size_t i = 0; i < record.packs.size(); ++i) {
      // The separator goes before each item, which leaves no comma after the last: the first item
      // gets only a line break, later ones a comma and a line break.
      out += i == 0 ? "\n    " : ",\n    ";
      append_json_string(out, record.packs[i]);
    }
    out += "\n  ]";
  }
  out += ",\n  \"files\": ";
  if (record.files.empty()) {
    out += "{}";
  } else {
    out += "{";
    bool first = true;
    // The map yields its paths in sorted order, so equal records give identical text.
    for (const auto& [path, file] : record.files) {
      out += first ? "\n    " : ",\n    ";
      first = false;
      append_json_string(out, path);
      out += ": {\n      \"size\": " + std::to_string(file.size) + ",\n      \"sha256\": ";
      append_json_string(out, file.sha256);
      out += "\n    }";
    }
    out += "\n  }";
  }
  out += ",\n  \"installed_at\": " + std::to_string(record.installed_at) + "\n}";
  return out;
}

std::optional<Record> read_install_record(const std::filesystem::path& game_folder) {
  const auto content = read_file(game_folder / kRecordFileName);
  if (!content) return std::nullopt;
  return parse_install_record(*content);
}

GameResult<Unit> write_install_record(const std::filesystem::path& game_folder, const Record& record) {
  // In the same folder as the record, because a rename cannot cross file systems. Opening
  // truncates it, so a leftover from an interrupted write does no harm.
  const std::filesystem::path temporary = game_folder / "installed.json.tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Err{io_error_now("write record")};
  auto written = write_all_and_sync(fd, format_install_record(record));
  ::close(fd);
  // Checked only after the close, so that the descriptor is released on failure as well. The old
  // record is still untouched here.
  if (!written) return written;
  // The rename comes after the flush; the other way round, a power loss could leave the record's
  // name on incomplete contents.
  if (std::rename(temporary.c_str(), (game_folder / kRecordFileName).c_str()) != 0) {
    return Err{io_error_now("place record")};
  }
  return Unit{};
}

}  // namespace yarvo::game
