/*
 * Reads the graphics adapters from nvidia-smi and sysfs into one JSON value and keeps the latest
 * in a cache. sample_gpus builds the value; the sampler's thread calls its sample function, stores
 * the result under the cache lock and pauses, while current copies what is stored. Sampling
 * happens outside that lock, so a slow tool does not hold up readers. The first call of current
 * starts the thread, and the stopping flag with the pause condition variable ends it.
 */
#include "src/system_monitor/gpu_sampler.h"

#include <filesystem>
#include <map>
#include <system_error>

#include "src/system_monitor/services.h"
#include "support/folders.h"
#include "support/lines.h"
#include "support/read_file.h"
#include "support/text.h"

namespace yarvo::sysmon {

namespace {

// The caller chooses what a missing reading becomes: NVIDIA loads fall back to 0.0, temperatures
// and sysfs figures to null.
Json number_or(std::optional<double> value, Json fallback) {
  return value ? json_number(*value) : std::move(fallback);
}

// Empty fields are kept so that positions still match the queried columns: "a,,b" gives three
// fields. An empty line gives one empty field, which sample_gpus then drops by its count.
std::vector<std::string> split_commas_trimmed(std::string_view line) {
  std::vector<std::string> fields;
  for (;;) {
    const auto comma = line.find(',');
    fields.emplace_back(trim_unicode(line.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  return fields;
}

// The indexes follow the column order of the query in sample_gpus, so the two must change
// together. Fields 0, 1, 6 and 7 are read unchecked and the caller must supply at least eight; the
// encoder and decoder loads at 8 and 9 may be absent.
Json nvidia_adapter(const std::vector<std::string>& f) {
  const auto number = [&](std::size_t i) { return i < f.size() ? parse_decimal_number(f[i]) : std::nullopt; };
  constexpr double kMiB = 1048576.0;
  Json adapter = Json::object();
  adapter["id"] = "nv" + f[0];
  adapter["vendor"] = "nvidia";
  adapter["name"] = f[1];
  adapter["util"] = number_or(number(2), 0.0);
  Json engines = Json::object();
  engines["3D"] = number_or(number(2), 0.0);
  engines["VideoEncode"] = number_or(number(8), 0.0);
  engines["VideoDecode"] = number_or(number(9), 0.0);
  adapter["engines"] = std::move(engines);
  // Memory arrives in MiB without its unit and is stored in bytes: 512 becomes 536870912.
  adapter["ded_used"] = number(3) ? json_number(*number(3) * kMiB) : Json(0.0);
  adapter["ded_total"] = number(4) ? json_number(*number(4) * kMiB) : Json(0.0);
  adapter["temp"] = number_or(number(5), nullptr);
  adapter["driver"] = f[6];
  adapter["location"] = f[7];
  return adapter;
}

void add_process_loads(std::string_view pmon, Json& procs) {
  // The larger of each process's loads, 0 before its first, is taken before
  // it is written: an infinite one is written as null, and null would not
  // compare.
  std::map<std::string, double> loads;
  for (const auto line : split_lines(pmon)) {
    if (line.starts_with("#")) continue;
    const auto fields = split_unicode_white_space(line);
    // Field 1 is the process id and field 3 its load, so a row needs at least four fields.
    if (fields.size() <= 3) continue;
    const auto pid = parse_u32(fields[1]);
    const auto load = parse_decimal_number(fields[3]);
    if (!pid || !load) continue;
    // try_emplace leaves an existing entry alone, so a process listed once per adapter with loads
    // 12 and 30 ends at 30.
    double& stored = loads.try_emplace(std::to_string(*pid), 0.0).first->second;
    stored = std::max(stored, *load);
  }
  for (const auto& [pid, load] : loads) procs[pid] = json_number(load);
}

// Builds the entry from sysfs files, any of which a driver may not provide; a missing figure
// becomes null. The one engine listed repeats the overall load.
Json drm_adapter(const SystemFiles& files, const std::string& card, const std::string& vendor) {
  const std::string device = "/sys/class/drm/" + card + "/device";
  const auto number_file = [&](const std::string& file) -> Json {
    const auto text = files.read(device + "/" + file);
    return number_or(text ? parse_decimal_number(*text) : std::nullopt, nullptr);
  };
  Json adapter = Json::object();
  adapter["id"] = card;
  adapter["vendor"] = vendor;
  adapter["name"] = vendor == "0x1002" ? "AMD Radeon" : vendor == "0x8086" ? "Intel Graphics" : "GPU";
  adapter["util"] = number_file("gpu_busy_percent");
  adapter["engines"] = Json{{"3D", adapter["util"]}};
  adapter["ded_used"] = number_file("mem_info_vram_used");
  adapter["ded_total"] = number_file("mem_info_vram_total");
  Json temp = nullptr;
  // The first entry of the hwmon folder in listing order.
  const std::string hwmon = files.path(device + "/hwmon");
  if (const auto sensors = folder_entry_names(hwmon); sensors && !sensors->empty()) {
    std::string text;
    // The sensor file counts thousandths of a degree: 45000 is stored as 45.
    if (read_file_into((hwmon + "/" + sensors->front() + "/temp1_input").c_str(), text))
      if (const auto milli = parse_decimal_number(text)) temp = json_number(*milli / 1000.0);
  }
  adapter["temp"] = temp;
  std::error_code error;
  // The device entry is a link, and the last part of its target is the bus address, such as
  // 0000:03:00.0 for a PCI card.
  const auto resolved = std::filesystem::canonical(files.path(device), error);
  adapter["location"] = error ? Json(nullptr) : Json(lossy_utf8(resolved.filename().native()));
  return adapter;
}

}  // namespace

Json sample_gpus(const SystemFiles& files, ToolRunner& tools, Clock& clock) {
  Json gpus = Json::array();
  Json procs = Json::object();
  const std::string listing = run_capture_stdout(tools, "nvidia-smi",
                                                 {"--query-gpu=index,name,utilization.gpu,memory.used,memory."
                                                  "total,temperature.gpu,driver_version,pci.bus_id,"
                                                  "utilization.encoder,utilization.decoder",
                                                  "--format=csv,noheader,nounits"});
  for (const auto line : split_lines(listing)) {
    const auto fields = split_commas_trimmed(line);
    // Shorter lines, such as an error message, are dropped because nvidia_adapter reads up to
    // field 7 without a check.
    if (fields.size() >= 8) gpus.push_back(nvidia_adapter(fields));
  }
  // This must come before the sysfs loop: until then the array holds NVIDIA adapters alone, so the
  // second tool run is skipped on machines without one.
  if (!gpus.empty())
    add_process_loads(run_capture_stdout(tools, "nvidia-smi", {"pmon", "-c", "1", "-s", "u"}), procs);

  for (const std::string& card :
       folder_entry_names(files.path("/sys/class/drm")).value_or(std::vector<std::string>{})) {
    // Connectors such as card0-HDMI-A-1 sit in the same folder and are told apart by the hyphen.
    if (!card.starts_with("card") || card.find('-') != std::string::npos) continue;
    const auto vendor_text = files.read("/sys/class/drm/" + card + "/device/vendor");
    const std::string vendor = vendor_text ? std::string(trim_unicode(lossy_utf8(*vendor_text))) : "";
    // 0x10de is NVIDIA's PCI vendor id. Those cards come from nvidia-smi and would be listed
    // twice, so one that nvidia-smi does not report is absent from the sample.
    if (vendor == "0x10de") continue;
    gpus.push_back(drm_adapter(files, card, vendor));
  }

  Json sample = Json::object();
  sample["gpus"] = std::move(gpus);
  sample["procs"] = std::move(procs);
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::seconds>(clock.wall().time_since_epoch()).count();
  // A wall clock set before 1970 gives 0 instead of wrapping to a huge unsigned number.
  sample["t"] = since_epoch > 0 ? static_cast<std::uint64_t>(since_epoch) : 0;
  return sample;
}

// The cache starts with empty lists, so current has an answer before the first sample is stored;
// "t" is absent until then.
GpuSampler::GpuSampler(SampleFn sample, PauseFn pause)
    : sample_(std::move(sample)),
      pause_(std::move(pause)),
      cache_(Json{{"gpus", Json::array()}, {"procs", Json::object()}}) {}

GpuSampler::~GpuSampler() {
  // The flag is set before the notification so that the woken thread sees it. Taking the mutex
  // keeps the notification from falling between the thread's test of the flag and its wait, and
  // the lock is released before the join because the waking thread needs it. A sample or a
  // supplied pause function in progress is not cut short; the join waits for it.
  stopping_ = true;
  {
    std::lock_guard lock(pause_mutex_);
    pause_wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

Json GpuSampler::current() {
  // However many threads call this at once, one sampling thread is started. A sampler that was
  // never read has none, hence the joinable test in the destructor.
  std::call_once(started_, [this] { thread_ = std::thread([this] { loop(); }); });
  auto held = cache_.lock();
  if (!held) return Json{{"gpus", Json::array()}};
  return **held;
}

void GpuSampler::loop() {
  while (!stopping_) {
    Json sample = sample_();
    // If the lock is refused, this sample is dropped and the loop carries on.
    if (auto held = cache_.lock()) **held = std::move(sample);
    if (stopping_) break;
    pause();
  }
}

void GpuSampler::pause() {
  if (pause_) {
    pause_();
    return;
  }
  std::unique_lock lock(pause_mutex_);
  // The predicate guards against spurious wake-ups and returns at once if stopping was set before
  // the wait began.
  pause_wake_.wait_for(lock, kPause, [this] { return stopping_.load(); });
}

GpuSampler& process_gpu_sampler() {
  // Kept for the life of the process: the thread is never stopped.
  static GpuSampler* sampler = new GpuSampler([] {
    static const SystemFiles files;
    return sample_gpus(files, system_tool_runner(), system_clock());
  });
  return *sampler;
}

}  // namespace yarvo::sysmon
