/*
 * Turns the manifest's JSON text into a Manifest. Each reader fills a local struct through a table
 * of FieldSpec entries that it hands to read_record, and nested lists and maps call the next
 * reader down, from manifest to packs to files to parts. The order of a table is part of the
 * format, because the array form assigns values by position. Faults travel up as exceptions until
 * read_document turns them into a Result.
 */
#include "game-client/src/manifest/manifest.h"

#include <array>
#include <limits>

#include "game-client/src/manifest/record_decoding.h"

namespace yarvo::game {
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// The callbacks capture the local struct by reference, which holds because read_record runs them
// before this function returns. No field may be left out in either form.
PartEntry read_part(StrictJsonReader& reader) {
  PartEntry part;
  const std::array<FieldSpec, 3> fields{{
      {"url", true, false, [&](StrictJsonReader& r) { part.url = r.read_string(); }},
      {"size", true, false, [&](StrictJsonReader& r) { part.size = read_unsigned(r, kU64Max, "u64"); }},
      {"sha256", true, false, [&](StrictJsonReader& r) { part.sha256 = r.read_string(); }},
  }};
  read_record(reader, "PartEntry", fields);
  return part;
}

// An object may omit "exec", "url" and "parts". The array form needs all six values, with null for
// a missing url or parts, because the last two fields have no seq_default.
FileEntry read_file(StrictJsonReader& reader) {
  FileEntry file;
  const std::array<FieldSpec, 6> fields{{
      {"path", true, false, [&](StrictJsonReader& r) { file.path = r.read_string(); }},
      {"size", true, false, [&](StrictJsonReader& r) { file.size = read_unsigned(r, kU64Max, "u64"); }},
      {"sha256", true, false, [&](StrictJsonReader& r) { file.sha256 = r.read_string(); }},
      {"exec", false, true, [&](StrictJsonReader& r) { file.exec = r.read_bool(); }},
      {"url", false, false, [&](StrictJsonReader& r) { file.url = read_optional_string(r); }},
      {"parts", false, false,
       [&](StrictJsonReader& r) {
         // Null means no list at all, while [] gives a list that is present but empty. plan_file
         // treats the two differently.
         if (r.peek() == StrictJsonReader::Kind::Null) {
           r.read_null();
           file.parts.reset();
         } else {
           file.parts = read_list<PartEntry>(r, read_part);
         }
       }},
  }};
  read_record(reader, "FileEntry", fields);
  return file;
}

// Every field may be missing, so both {} and [] read as a pack with no requirements and no files.
Pack read_pack(StrictJsonReader& reader) {
  Pack pack;
  const std::array<FieldSpec, 3> fields{{
      {"requires", false, true,
       [&](StrictJsonReader& r) {
         pack.requirements = read_list<std::string>(r, [](StrictJsonReader& x) { return x.read_string(); });
       }},
      {"planned", false, true, [&](StrictJsonReader& r) { pack.planned = r.read_bool(); }},
      {"files", false, true, [&](StrictJsonReader& r) { pack.files = read_list<FileEntry>(r, read_file); }},
  }};
  read_record(reader, "Pack", fields);
  return pack;
}

Executables read_executables(StrictJsonReader& reader) {
  Executables executables;
  const std::array<FieldSpec, 3> fields{{
      {"windows", false, false, [&](StrictJsonReader& r) { executables.windows = read_optional_string(r); }},
      {"linux", false, false, [&](StrictJsonReader& r) { executables.linux = read_optional_string(r); }},
      {"macos", false, false, [&](StrictJsonReader& r) { executables.macos = read_optional_string(r); }},
  }};
  read_record(reader, "Executables", fields);
  return executables;
}

Manifest read_manifest_record(StrictJsonReader& reader) {
  Manifest manifest;
  const std::array<FieldSpec, 5> fields{{
      {"schema", true, false,
       [&](StrictJsonReader& r) {
         // The cast loses nothing, since read_unsigned has already refused values above kU32Max,
         // such as 4294967296.
         manifest.schema = static_cast<std::uint32_t>(read_unsigned(r, kU32Max, "u32"));
       }},
      {"product", true, false, [&](StrictJsonReader& r) { manifest.product = r.read_string(); }},
      {"version", true, false, [&](StrictJsonReader& r) { manifest.version = r.read_string(); }},
      {"executable", false, true, [&](StrictJsonReader& r) { manifest.executable = read_executables(r); }},
      {"packs", true, false, [&](StrictJsonReader& r) { manifest.packs = read_map<Pack>(r, read_pack); }},
  }};
  // In the array form "executable" cannot be left off despite its seq_default, because "packs"
  // comes after it and must be there.
  read_record(reader, "Manifest", fields);
  return manifest;
}

}  // namespace

Result<Manifest, JsonFault> read_manifest(std::string_view document) {
  return read_document<Manifest>(document, read_manifest_record);
}

}  // namespace yarvo::game
