#include <unistd.h>

#include <algorithm>

#include "src/system_monitor/system_monitor.h"

namespace yarvo::sysmon {

SysmonEnv system_sysmon_env() {
  return SysmonEnv{SystemFiles(), system_tool_runner(), system_signal_sender(), system_clock(),
                   static_cast<std::uint32_t>(::getpid())};
}

namespace {

Json cpu_value(const Processors& processors) {
  Json cpu = Json::object();
  const auto& list = processors.list();
  cpu["usage"] = json_number(processors.overall_usage());
  cpu["brand"] = list.empty() ? "" : list.front().brand;
  std::uint64_t mhz = processors.overall_mhz();
  if (mhz == 0 && !list.empty()) {
    std::uint64_t sum = 0;
    for (const auto& processor : list) sum += processor.mhz;
    mhz = sum / list.size();
  }
  cpu["mhz"] = mhz;
  Json cores = Json::array();
  for (const auto& processor : list)
    cores.push_back(Json{{"usage", json_number(processor.usage)}, {"mhz", processor.mhz}});
  cpu["cores"] = std::move(cores);
  return cpu;
}

Json memory_value(const MemoryReading& memory) {
  Json value = Json::object();
  value["total"] = memory.total;
  value["used"] = memory.total - std::min(memory.total, memory.available);
  value["available"] = memory.available;
  value["swap_total"] = memory.swap_total;
  value["swap_used"] = memory.swap_total - std::min(memory.swap_total, memory.swap_free);
  return value;
}

}  // namespace

Result<Json> sysmon_snapshot(const SysmonEnv& env, Guarded<SysmonState>& guarded) {
  auto held = guarded.lock();
  if (!held) return Err{"busy"};
  SysmonState& state = **held;
  const SystemFiles& files = env.files;

  state.processors.refresh(files);
  state.memory = read_memory(files);
  const auto now = env.clock.monotonic();
  const double dt = std::max(std::chrono::duration<double>(now - state.last_snapshot).count(), 0.001);
  state.last_snapshot = now;
  refresh_networks(files, state.networks);
  refresh_disk_space(files, state.disks);

  Json cpu = cpu_value(state.processors);
  Json disks = Json::array();
  for (const auto& disk : state.disks) disks.push_back(disk_value(disk));
  Json networks = Json::array();
  for (const auto& [name, counters] : state.networks)
    networks.push_back(network_record_value(files, name, counters, dt));
  Json temps = read_temperatures(files);

  Json answer = Json::object();
  const auto physical = count_physical_cores(files);
  cpu["physical"] = physical ? Json(*physical) : Json(nullptr);
  cpu["logical"] = state.processors.list().size();
  answer["cpu"] = std::move(cpu);
  answer["memory"] = memory_value(state.memory);
  answer["disks"] = std::move(disks);
  answer["networks"] = std::move(networks);
  answer["temps"] = std::move(temps);
  answer["load"] = read_load(files);
  answer["os"] = read_os(files);
  answer["processes"] = state.processes.process_count();
  return answer;
}

}  // namespace yarvo::sysmon
