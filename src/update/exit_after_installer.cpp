#include <thread>

#include "src/update/update.h"

namespace yarvo::update {

void exit_after_installer(ApplicationExit& exit) {
  std::thread([&exit] {
    exit.sleep_for(kExitDelay);
    if (!exit.request_exit(0)) exit.end_process(0);
  }).detach();
}

}  // namespace yarvo::update
