#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "src/system_monitor/host_services.h"
#include "src/system_monitor/system_files.h"
#include "support/guarded.h"
#include "support/json.h"

namespace yarvo::sysmon {

// One reading of every graphics adapter: NVIDIA ones from nvidia-smi, the
// others from /sys/class/drm. Never fails; missing sources add nothing.
Json sample_gpus(const SystemFiles& files, ToolRunner& tools, Clock& clock);

// The GPU cache and the thread that fills it: the thread starts at the first
// `current()` call, samples, stores, pauses and samples again. Reading the
// cache never waits for a sample.
class GpuSampler {
 public:
  using SampleFn = std::function<Json()>;
  using PauseFn = std::function<void()>;

  static constexpr std::chrono::milliseconds kPause{2500};

  // Without a pause function the thread waits kPause (cut short when the
  // sampler is destroyed).
  explicit GpuSampler(SampleFn sample, PauseFn pause = {});
  // Stops and joins the thread. The production sampler is never destroyed.
  ~GpuSampler();
  GpuSampler(const GpuSampler&) = delete;
  GpuSampler& operator=(const GpuSampler&) = delete;

  // Starts the thread once, then copies the cached value; {"gpus": []} while
  // the cache lock is poisoned.
  Json current();

  Guarded<Json>& cache() { return cache_; }

 private:
  void loop();
  void pause();

  SampleFn sample_;
  PauseFn pause_;
  Guarded<Json> cache_;
  std::once_flag started_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::mutex pause_mutex_;
  std::condition_variable pause_wake_;
};

// The process-wide sampler over the real system, made on first use and kept
// for the life of the process.
GpuSampler& process_gpu_sampler();

}  // namespace yarvo::sysmon
