// A 64 MiB download streamed from a real page into the app-store slot, in
// the install bridge's 2 MiB chunks encoded the bridge's way, through the
// shell's own router; against the floor of the same stream sent to a
// command that only takes the text (the bridge without decoding or
// writing). The page measures; this program reports.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/harness/page_asset.h"
#include "bench/harness/report.h"
#include "src/router/router.h"
#include "src/setup/family_states.h"
#include "tests/test_app/test_app_support.h"
#include "window-shell/core/arguments.h"
#include "window-shell/engine/application.h"
#include "window-shell/engine/window.h"

using namespace yarvo;
using namespace yarvo::shell;
namespace fs = std::filesystem;

namespace {

// Must equal the filename the page passes to yarvo_brevak_begin, since print_results looks for the
// finished file under this name.
constexpr const char* kFileName = "Yarvo-Bench.AppImage";
// 67,108,864 bytes, the same as TOTAL in the page. Both the reported count and the size on disk
// are compared with it.
constexpr std::uint64_t kTotal = 64ull * 1024 * 1024;

// Six rounds run and the first is dropped, so each median is over five. A round sends the same 32
// chunks to the real command and then to the sink, each awaited before the next. Every chunk is
// base64 text of its own: 2,097,152 bytes leave a remainder of 2 when divided by 3, so each ends
// in padding and the texts cannot simply be joined and decoded as one.
constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><script>
const ipc = window.__YV_IPC;
const CHUNK = 2097152, TOTAL = 64 * 1048576, RUNS = 5, SLICE = 32768;

// As the install bridge encodes a chunk.
function toBase64(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE));
  return btoa(binary);
}
const block = new Uint8Array(CHUNK);
let x = 2463534242;
for (let i = 0; i < CHUNK; i++) { x ^= x << 13; x ^= x >>> 17; x ^= x << 5; block[i] = x & 255; }

// The chunks are encoded before the clock starts: the page's own encoding
// is not the shell's work (it is timed once on its own).
const encodeStart = performance.now();
const chunks = [];
for (let sent = 0; sent < TOTAL; sent += CHUNK) {
  block[0] = (sent / CHUNK) & 255;  // no two chunks alike
  chunks.push(toBase64(block));
}
const encodeMs = performance.now() - encodeStart;

async function stream(send) {
  const start = performance.now();
  let received = 0;
  for (const data of chunks) received = await send(data);
  return { ms: performance.now() - start, received };
}
function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

(async () => {
  const chunkMs = [], sinkMs = [];
  let received = 0;
  for (let r = 0; r <= RUNS; r++) {  // the first round warms up
    await ipc.invoke('yarvo_brevak_begin', { filename: 'Yarvo-Bench.AppImage', total: TOTAL });
    const real = await stream((data) => ipc.invoke('yarvo_brevak_chunk', { data }));
    const sink = await stream((data) => ipc.invoke('sink', { data }));
    if (r === 0) continue;
    chunkMs.push(real.ms);
    sinkMs.push(sink.ms);
    received = real.received;
  }
  await ipc.invoke('report', { result: { bytes: TOTAL, received, chunk_ms: median(chunkMs), sink_ms: median(sinkMs), encode_ms: encodeMs } });
})().catch(error => ipc.invoke('report', { result: { error: String(error) } }));
</script>)HTML";

// Set by main before the app starts, then read and removed by print_results, which is reached from
// the invoke callback.
fs::path scratch;

void print_results(const Json& r) {
  if (!r.contains("chunk_ms")) {
    std::printf("chunks: the page failed: %s\n", r.dump().c_str());
    (void)std::fflush(stdout);
    std::_Exit(1);
  }
  std::error_code error;
  // The overload with an error code does not throw when the file is missing, so the check below
  // has to look at error as well as at the size.
  const auto on_disk = fs::file_size(scratch / "yarvo-brevak" / kFileName, error);
  // The count in the last chunk's reply and the file itself must both give the full size. A
  // mismatch is printed, the rate is still reported, and the exit status is 1.
  bool ok = r["received"] == kTotal && !error && on_disk == kTotal;
  if (!ok) {
    std::printf("chunks: %s received, %ju bytes on disk\n", r["received"].dump().c_str(),
                std::uintmax_t{on_disk});
  }

  // All three rates are based on the 67.1 MB of decoded bytes, the sink's too, although it takes
  // about a third more text. That keeps them comparable: 500 ms gives about 134 MB/s.
  const double mb = r["bytes"].get<double>() / 1e6;
  const double sink = mb / (r["sink_ms"].get<double>() / 1000);
  const double encode = mb / (r["encode_ms"].get<double>() / 1000);
  char name[200];
  (void)std::snprintf(name, sizeof name,
                      "chunks 64 MiB stream through yarvo_brevak_chunk (page-to-shell floor %.0f MB/s, "
                      "page's own encoding %.0f MB/s)",
                      sink, encode);
  // This rate alone has a goal. The floor and the encoding rate appear in the label for
  // comparison.
  ok &= bench::report(name, mb / (r["chunk_ms"].get<double>() / 1000), "MB/s", bench::Goal::AtLeast, 60);
  // Removed by hand before _Exit, which runs no destructors. With the error code, a failed removal
  // is not thrown and leaves the result as it is.
  fs::remove_all(scratch, error);
  (void)std::fflush(stdout);
  std::_Exit(ok ? 0 : 1);
}

}  // namespace

int main() {
  // The slot's folder lives in the temporary folder: a private one.
  const char* tmp = std::getenv("TMPDIR");
  // The process id keeps runs at the same time apart, and an empty TMPDIR counts as unset. The
  // path is built before setenv below, which may invalidate the pointer that getenv returned.
  scratch = fs::path(tmp && *tmp ? tmp : "/tmp") / ("yarvo-bench-chunks-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  // Has to happen before the app starts, so that the slot's folder ends up under scratch, where
  // print_results looks for the file.
  setenv("TMPDIR", scratch.c_str(), 1);

  AccessTable access;
  testing::grant(access, {"yarvo_brevak_begin", "yarvo_brevak_chunk", "sink", "report"},
                 {testing::local_pages({"main"})});
  testing::run_test_app(testing::test_app_config({
      .name = "bench",
      .access = std::move(access),
      .assets = bench::single_page_assets(kPage),
      .invoke =
          [router = router::Router(router::all_family_bindings())](CommandCall call) {
            // The benchmark's own two commands are taken first and everything else goes to the
            // shell's router. The call is moved just in that last step, so the checks before it
            // still see it whole.
            if (call.name == "sink") {
              auto data = arg<std::string>(call, "data");
              // Answers with the length of the base64 text, undecoded. The page uses the sink's
              // time and ignores this number.
              call.reply.answer(data ? Result<Json>(Json(data->size())) : Result<Json>(Err{data.error()}));
              return true;
            }
            if (call.name == "report") {
              const Json result = testing::reported_result(call);
              call.reply.resolve(nullptr);
              print_results(result);
              return true;
            }
            return router(std::move(call));
          },
      .setup =
          [](const AppHandle& app) {
            // Registered before the window opens, so the download state exists when the page sends
            // its first begin.
            setup::register_download_slots(app.states());
            return testing::open_window(app, testing::main_page("chunks bench"));
          },
  }));
}
