#pragma once

// How the self-update ends the shell once its installer runs: through the
// window shell's exit request, which any thread may make.

#include "src/update/update.h"
#include "window-shell/engine/application.h"

namespace yarvo::adapters {

class WindowShellExit final : public update::ApplicationExit {
 public:
  explicit WindowShellExit(shell::AppHandle app) : app_(std::move(app)) {}

  // The request is queued on the main loop, which closes the windows and
  // ends the process with the code; it is always delivered while the loop
  // runs, and once the loop has ended the process is already gone.
  bool request_exit(int code) override;
  void end_process(int code) override;
  void sleep_for(std::chrono::milliseconds duration) override;

 private:
  shell::AppHandle app_;
};

// The events and exit of this process's application, made on first use and
// kept until the process ends (the exit thread may still hold them then).
update::UpdateApp& process_update_app(const shell::AppHandle& app);

}  // namespace yarvo::adapters
