#include "src/system_monitor/sysmon_state.h"

namespace yarvo::sysmon {

SysmonState::SysmonState(const SystemFiles& files, Clock& clock) {
  processes.refresh(files, clock.monotonic());
  processors.refresh(files);
  memory = read_memory(files);
  processes.refresh(files, clock.monotonic());
  processors.refresh(files);
  networks = list_networks(files);
  disks = list_disks(files);
  last_snapshot = clock.monotonic();
}

}  // namespace yarvo::sysmon
