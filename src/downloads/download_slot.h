#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/guarded.h"
#include "support/result.h"

namespace yarvo::downloads {

// One download that the page streams into a temporary file.
struct DownloadSlot {
  std::optional<std::string> path;  // the temporary file; empty when no download is in progress
  std::uint64_t total = 0;          // size the page announced; 0 when it gave none
  std::uint64_t received = 0;       // bytes appended since the download began
};

// The two slots are states of their own types so that one family can never
// be handed the other's slot. Both answer "state poisoned" when poisoned.
class BrevakSlot : public Guarded<DownloadSlot> {};
class UpdateSlot : public Guarded<DownloadSlot> {};

inline constexpr std::string_view kBrevakFolderName = "yarvo-brevak";
inline constexpr std::string_view kUpdateFolderName = "yarvo-update";
inline constexpr const char* kStatePoisoned = "state poisoned";
inline constexpr const char* kNoDownload = "no download in progress";

// TMPDIR when set, else "/tmp".
std::string system_temp_folder();

// The last path component of a page's file name, reduced to ASCII letters,
// digits, ".", "-" and "_", dots trimmed; it must end in .exe, .msi,
// .appimage or .deb (any case). Errors: "bad installer name",
// "unsupported installer kind".
Result<std::string> check_installer_name(std::string_view filename);

// Lenient standard base64: blanks skipped, the first "=" ends the input,
// trailing bits dropped; any other byte outside the alphabet: "bad base64".
Result<std::string> decode_base64_chunk(std::string_view text);

// Creates (or truncates) the download file in the slot's private folder and
// makes it the slot's download; answers the file's path as display text.
Result<std::string> begin_slot_download(Guarded<DownloadSlot>& slot, std::string_view folder_name,
                                        std::string_view filename, std::optional<std::uint64_t> total);

struct SlotProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
};

// Decodes a chunk and appends it to the slot's file under the slot's lock.
Result<SlotProgress> append_slot_chunk(Guarded<DownloadSlot>& slot, std::string_view base64);

// The size of a download file, read without following a link at the file or
// its folder; empty when it cannot be read or is not a regular file.
std::optional<std::uint64_t> download_file_size(const std::string& path);

// Deletes a download file (no link followed); failures are ignored.
void remove_download_file(const std::string& path);

}  // namespace yarvo::downloads
