#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/downloads/download_slot.h"
#include "support/event_sink.h"
#include "support/json.h"
#include "support/result.h"

namespace yarvo::update {

using downloads::UpdateSlot;

inline constexpr const char* kProgressEvent = "yarvo://update-progress";
inline constexpr std::chrono::milliseconds kExitDelay{900};

// How the application is ended once the installer runs. The window shell
// implements it; tests record.
class ApplicationExit {
 public:
  virtual ~ApplicationExit() = default;
  // Asks the event loop to close the windows and return `code`; false when
  // the request cannot be delivered.
  virtual bool request_exit(int code) = 0;
  // Releases the windows and ends the process with `code` at once.
  virtual void end_process(int code) = 0;
  // Waits on the application's clock (the real one sleeps).
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// What the chunk and install commands get from the window shell besides the
// slot. Both must live as long as the process (the exit thread keeps them).
struct UpdateApp {
  EventSink& events;
  ApplicationExit& exit;
};

// Whole percent of `received` of `total`, halves away from zero, at most
// 100; -1 when no total was announced.
int update_percent(std::uint64_t received, std::uint64_t total);

// {"received","total","percent"} in that order.
OrderedJson update_progress_payload(std::uint64_t received, std::uint64_t total);

// Sends the progress event to every window; failures are not the caller's.
// `ran` is called once every window has run it (at once when it could not
// be sent).
void emit_update_progress(EventSink& events, const OrderedJson& payload, std::function<void()> ran = {});

// Page commands. Answers: the temporary file's path, the received count, the
// started installer's path.
Result<Json> yarvo_update_begin(UpdateSlot& slot, std::string_view filename,
                                std::optional<std::uint64_t> total);
// The chunk's answer goes to `answer`: an error at once, the received count
// once the chunk's progress event has run in every window. A page that
// streams its chunks one answer at a time so keeps pace with the slowest
// window, instead of events piling up in front of it.
void yarvo_update_chunk(UpdateSlot& slot, UpdateApp& app, std::string_view data,
                        std::function<void(Result<Json>)> answer);
Result<Json> yarvo_update_install(UpdateSlot& slot, UpdateApp& app);

// Starts a thread that waits 0.9 s and then ends the application with 0
// (directly when the event loop cannot be asked).
void exit_after_installer(ApplicationExit& exit);

// The program and arguments that start a downloaded installer, by its name.
struct InstallerCommand {
  std::string program;
  std::vector<std::string> args;
  bool make_executable = false;  // an AppImage gets 0755 first
};
InstallerCommand installer_command(const std::string& path);

}  // namespace yarvo::update
