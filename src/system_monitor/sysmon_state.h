#pragma once

#include <chrono>
#include <vector>

#include "src/system_monitor/host_services.h"
#include "src/system_monitor/process_table.h"
#include "src/system_monitor/readings.h"
#include "src/system_monitor/system_files.h"

namespace yarvo::sysmon {

// The family's shared readings; the setup hook keeps it in a Guarded<> only
// in the system-monitor build.
struct SysmonState {
  // Reads everything once, and processes and processors a second time at
  // once so that shares have a baseline.
  SysmonState(const SystemFiles& files, Clock& clock);

  Processors processors;
  MemoryReading memory;
  ProcessTable processes;
  std::vector<Disk> disks;
  NetworkTable networks;
  std::chrono::steady_clock::time_point last_snapshot;
};

}  // namespace yarvo::sysmon
