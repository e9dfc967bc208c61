#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/downloads/download_slot.h"
#include "support/json.h"
#include "support/result.h"

namespace yarvo::brevak {

using downloads::BrevakSlot;

// Main-thread commands on the slot. Answers: the temporary file's path, the
// received count, null.
Result<Json> yarvo_brevak_begin(BrevakSlot& slot, std::string_view filename,
                                std::optional<std::uint64_t> total);
Result<Json> yarvo_brevak_chunk(BrevakSlot& slot, std::string_view data);
Result<Json> yarvo_brevak_cancel(BrevakSlot& slot);

// A complete download taken out of the slot, ready for the blocking worker.
struct TakenDownload {
  std::string path;
};

// The quick, locked half of the install: empties the slot and checks the
// file's size ("no download in progress", "incomplete download" with the
// file deleted).
Result<TakenDownload> take_complete_download(BrevakSlot& slot);

// The blocking half: an AppImage into HOME/Applications ({"exit":0,"path"}),
// a .deb through pkexec apt-get ({"exit": code, -1 on a signal}).
Result<Json> brevak_install_blocking(const std::string& path, std::string_view kind);

// Both halves in a row; the router runs the second on the blocking pool.
Result<Json> yarvo_brevak_install(BrevakSlot& slot, const std::optional<std::string>& kind);

// {key, name, version, location} for every *.appimage in HOME/Applications;
// an empty array when there is no such folder.
Json brevak_list_installed();
Result<Json> yarvo_brevak_installed();

// The version in an AppImage's file name ("" when none).
std::string version_from_file_name(std::string_view file_name);

// Starts an installed program; null, or "not a Yarvo program",
// "not installed", the start failure.
Result<Json> yarvo_brevak_launch(std::string_view path);

}  // namespace yarvo::brevak
