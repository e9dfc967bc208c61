#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "src/system_monitor/gpu_sampler.h"
#include "src/system_monitor/system_monitor.h"
#include "tests/fakes/fake_tools.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/unit/system_monitor/fixture.h"

namespace yarvo::sysmon {
namespace {

using namespace std::chrono_literals;

constexpr const char* kQueryKey =
    "nvidia-smi "
    "--query-gpu=index,name,utilization.gpu,memory.used,memory.total,temperature.gpu,driver_version,"
    "pci.bus_id,utilization.encoder,utilization.decoder";

void add_drm_card(const testing::FixtureRoot& root, const std::string& card, const std::string& pci,
                  const std::string& vendor) {
  const std::string device = "/sys/devices/pci0000:00/" + pci;
  root.write(device + "/vendor", vendor);
  root.link("/sys/class/drm/" + card + "/device", root.dir().string() + device);
}

TEST(SampleGpus, NvidiaFromTheToolAndOthersFromSysfs) {
  testing::FakeEnv fake;
  fake.tools.outputs[kQueryKey] =
      "0, GeForce RTX 4070, 35, 2048, 12282, 61, 550.54, 00000000:01:00.0, 5, 7\r\n"
      "1, Tesla T4, [N/A], [N/A], 15360, [N/A], 550.54, 00000000:02:00.0\n"
      "2, Too Short, 1, 2, 3, 4, 5\n";
  fake.tools.outputs["nvidia-smi pmon"] =
      "# gpu         pid   type     sm    mem    enc    dec    command\n"
      "# Idx           #    C/G      %      %      %      %    name\n"
      "    0       4321     G     12      3      0      0    game\n"
      "    1       4321     C     40      9      0      0    game\n"
      "    1       4321     C     20      9      0      0    game\n"
      "    0          -     -      -      -      -      -    -\n"
      "    0       555      C      -      -      -      -    idle\n";
  add_drm_card(fake.root, "card0", "0000:00:02.0", "0x8086\n");
  add_drm_card(fake.root, "card1", "0000:01:00.0", "0x10de\n");
  add_drm_card(fake.root, "card2", "0000:03:00.0", "0x1002\n");
  add_drm_card(fake.root, "card3", "0000:04:00.0", "0x1af4");
  fake.root.link("/sys/class/drm/card0-HDMI-A-1", "card0");
  fake.root.mkdir("/sys/class/drm/renderD128");
  const std::string amd = "/sys/devices/pci0000:00/0000:03:00.0";
  fake.root.write(amd + "/gpu_busy_percent", "37\n");
  fake.root.write(amd + "/mem_info_vram_used", "1073741824\n");
  fake.root.write(amd + "/mem_info_vram_total", "8589934592\n");
  fake.root.write(amd + "/hwmon/hwmon5/temp1_input", "45000\n");

  const auto sample = sample_gpus(fake.root.files(), fake.tools, fake.clock);
  EXPECT_EQ(sample["t"], 1700000000);
  EXPECT_EQ(sample["procs"], Json::parse(R"({"4321": 40.0})"));
  const auto& gpus = sample["gpus"];
  ASSERT_EQ(gpus.size(), 5u);
  EXPECT_EQ(gpus[0],
            Json::parse(R"({"id": "nv0", "vendor": "nvidia", "name": "GeForce RTX 4070", "util": 35.0,
      "engines": {"3D": 35.0, "VideoEncode": 5.0, "VideoDecode": 7.0}, "ded_used": 2147483648.0,
      "ded_total": 12878610432.0, "temp": 61.0, "driver": "550.54", "location": "00000000:01:00.0"})"));
  EXPECT_EQ(gpus[1], Json::parse(R"({"id": "nv1", "vendor": "nvidia", "name": "Tesla T4", "util": 0.0,
      "engines": {"3D": 0.0, "VideoEncode": 0.0, "VideoDecode": 0.0}, "ded_used": 0.0,
      "ded_total": 16106127360.0, "temp": null, "driver": "550.54", "location": "00000000:02:00.0"})"));
  EXPECT_EQ(gpus[2],
            Json::parse(R"({"id": "card0", "vendor": "0x8086", "name": "Intel Graphics", "util": null,
      "engines": {"3D": null}, "ded_used": null, "ded_total": null, "temp": null, "location": "0000:00:02.0"})"));
  EXPECT_EQ(gpus[3], Json::parse(R"({"id": "card2", "vendor": "0x1002", "name": "AMD Radeon", "util": 37.0,
      "engines": {"3D": 37.0}, "ded_used": 1073741824.0, "ded_total": 8589934592.0, "temp": 45.0,
      "location": "0000:03:00.0"})"));
  EXPECT_EQ(gpus[4]["name"], "GPU");
}

// A field too large for a double reads as infinity, written as null; only
// a field that is no number at all falls back to 0.
TEST(SampleGpus, InfiniteNvidiaReadingsAreNull) {
  testing::FakeEnv fake;
  fake.tools.outputs[kQueryKey] =
      "0, Big, 1e999, 1e999, 1e999, 1e999, 550.54, 00000000:01:00.0, 1e999, -1e999\n"
      "1, Huge, 5, 1e303, 1e303, 40, 550.54, 00000000:02:00.0, x, 1\n";
  fake.tools.outputs["nvidia-smi pmon"] =
      "    0       4321     G  1e999      3      0      0    game\n"
      "    0        77      G     12      0      0      0    a\n"
      "    1        77      C  1e999      0      0      0    a\n"
      "    0        88      G -1e999      0      0      0    b\n"
      "    0        99      G     -3      0      0      0    c\n";
  const auto sample = sample_gpus(fake.root.files(), fake.tools, fake.clock);
  EXPECT_EQ(sample["procs"], Json::parse(R"({"4321": null, "77": null, "88": 0.0, "99": 0.0})"));
  ASSERT_EQ(sample["gpus"].size(), 2u);
  EXPECT_EQ(sample["gpus"][0], Json::parse(R"({"id": "nv0", "vendor": "nvidia", "name": "Big", "util": null,
      "engines": {"3D": null, "VideoEncode": null, "VideoDecode": null}, "ded_used": null,
      "ded_total": null, "temp": null, "driver": "550.54", "location": "00000000:01:00.0"})"));
  EXPECT_EQ(sample["gpus"][1], Json::parse(R"({"id": "nv1", "vendor": "nvidia", "name": "Huge", "util": 5.0,
      "engines": {"3D": 5.0, "VideoEncode": 0.0, "VideoDecode": 1.0}, "ded_used": null,
      "ded_total": null, "temp": 40.0, "driver": "550.54", "location": "00000000:02:00.0"})"));
}

TEST(SampleGpus, WithoutNvidiaThePerProcessListIsNotAskedFor) {
  testing::FakeEnv fake;
  fake.tools.outputs["nvidia-smi pmon"] = "    0       4321     G     12      3      0      0    game\n";
  const auto sample = sample_gpus(fake.root.files(), fake.tools, fake.clock);
  EXPECT_EQ(sample, Json::parse(R"({"gpus": [], "procs": {}, "t": 1700000000})"));
  ASSERT_EQ(fake.tools.calls.size(), 1u);
  EXPECT_EQ(fake.tools.calls[0].args.back(), "--format=csv,noheader,nounits");
}

TEST(SampleGpus, FakeNvidiaSmiFirstOnPath) {
  // A script of its own: its answer depends on the subcommand.
  fakes::FakeToolsOnPath tools;
  const auto log = tools.folder() / "calls.log";
  yarvo::testing::write_script(
      tools.folder() / "nvidia-smi",
      "echo \"$@\" >> '" + log.string() +
          "'\n"
          "case \"$1\" in\n"
          "  pmon) printf '# gpu pid type sm\\n    0   777   C   55   1 0 0 x\\n' ;;\n"
          "  *) printf '0, Fake GPU, 12, 100, 200, 40, 1.0, 0000:09:00.0, 0, 0\\n'; echo oops >&2 ;;\n"
          "esac\n");
  testing::FakeEnv fake;
  SpawnToolRunner runner;
  const auto sample = sample_gpus(fake.root.files(), runner, fake.clock);
  ASSERT_EQ(sample["gpus"].size(), 1u);
  EXPECT_EQ(sample["gpus"][0]["name"], "Fake GPU");
  EXPECT_EQ(sample["gpus"][0]["ded_total"], 200.0 * 1048576);
  EXPECT_EQ(sample["procs"], Json::parse(R"({"777": 55.0})"));
  std::ifstream calls(log);
  std::string first, second;
  std::getline(calls, first);
  std::getline(calls, second);
  EXPECT_TRUE(first.starts_with("--query-gpu=index,name,")) << first;
  EXPECT_EQ(second, "pmon -c 1 -s u");
}

TEST(GpuSampler, AnswersTheInitialValueUntilTheFirstSampleAndStartsOnce) {
  std::atomic<int> samples{0};
  std::mutex ids_mutex;
  std::set<std::thread::id> sampling_threads;
  std::atomic<bool> release{false};
  GpuSampler sampler(
      [&] {
        {
          std::lock_guard lock(ids_mutex);
          sampling_threads.insert(std::this_thread::get_id());
        }
        while (!release) std::this_thread::sleep_for(1ms);
        return Json{{"gpus", Json::array({"x"})}, {"procs", Json::object()}, {"t", ++samples}};
      },
      [] { std::this_thread::sleep_for(1ms); });

  testing::FakeEnv fake;
  std::vector<std::thread> callers;
  callers.reserve(8);
  std::vector<Json> first(8);
  for (int i = 0; i < 8; ++i) callers.emplace_back([&, i] { first[i] = *sysmon_gpus(sampler); });
  for (auto& caller : callers) caller.join();
  for (const auto& answer : first) EXPECT_EQ(answer, Json::parse(R"({"gpus": [], "procs": {}})"));

  release = true;
  Json latest;
  for (int tries = 0; tries < 5000 && !latest.contains("t"); ++tries) {
    std::this_thread::sleep_for(1ms);
    latest = sampler.current();
  }
  ASSERT_TRUE(latest.contains("t"));
  // The cache takes a sample only after the sampling function returns it.
  for (int tries = 0; tries < 5000 && sampler.current().value("t", 0) < 3; ++tries)
    std::this_thread::sleep_for(1ms);
  EXPECT_GE(sampler.current().value("t", 0), 3);
  {
    std::lock_guard lock(ids_mutex);
    EXPECT_EQ(sampling_threads.size(), 1u) << "one sampler thread for all callers";
  }

  sampler.cache().poison();
  EXPECT_EQ(sampler.current(), Json::parse(R"({"gpus": []})"));
}

}  // namespace
}  // namespace yarvo::sysmon
