// Round trips through the whole bridge (key, access check, router) against
// the engine's floor: a raw reply-mode handler on the same web view that
// answers inside the signal. The page measures; this program reports.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/harness/page_asset.h"
#include "bench/harness/report.h"
#include "tests/test_app/test_app_support.h"
#include "window-shell/core/arguments.h"
#include "window-shell/engine/application.h"
#include "window-shell/engine/window.h"

using namespace yarvo;
using namespace yarvo::shell;

namespace {

// The script runs its phases in a fixed order and ends in a report call, with figures or with an
// error, which ends the process. A round trip figure is a median of averages: each batch awaits 50
// calls one after another and divides its time by 50, and the median is taken over 100 such
// batches. One slow call is therefore spread over its batch instead of showing as a value of its
// own.
constexpr const char* kPage = R"HTML(<!doctype html><meta charset="utf-8"><script>
const ipc = window.__YV_IPC;
const raw = window.webkit.messageHandlers.benchRaw;
const BATCH = 50, BATCHES = 100;

async function batch(call) {
  const start = performance.now();
  for (let i = 0; i < BATCH; i++) await call();
  return (performance.now() - start) / BATCH;
}
function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}
// The body of image|new: width and height, then the pixels.
function imageBody(width, height) {
  const body = new Uint8Array(8 + width * height * 4);
  const view = new DataView(body.buffer);
  view.setUint32(0, width, true);
  view.setUint32(4, height, true);
  for (let i = 8; i < body.length; i++) body[i] = (i * 7919) & 255;
  return body;
}
async function parallel(call, count) {
  const start = performance.now();
  await Promise.all(Array.from({ length: count }, () => call()));
  return performance.now() - start;
}

(async () => {
  const full = () => ipc.invoke('noop', {});
  const floor = () => raw.postMessage({});
  for (let i = 0; i < 200; i++) { await full(); await floor(); }  // warm up
  // Resident memory around 10,000 images made and closed, first, before the
  // large strings below leave garbage that the allocator may give back
  // meanwhile. At 16 KiB of pixels each, images that stayed would show.
  const small = imageBody(64, 64);
  for (let i = 0; i < 500; i++) await ipc.invoke('plugin:resources|close', { rid: await ipc.invoke('plugin:image|new', small) });
  const rssBefore = await ipc.invoke('rss');
  for (let i = 0; i < 10000; i++) await ipc.invoke('plugin:resources|close', { rid: await ipc.invoke('plugin:image|new', small) });
  const rssAfter = await ipc.invoke('rss');

  const fullMs = [], rawMs = [];
  for (let b = 0; b < BATCHES; b++) {  // interleaved, so both see the same machine
    fullMs.push(await batch(full));
    rawMs.push(await batch(floor));
  }
  const parallelFull = [], parallelRaw = [];
  for (let r = 0; r < 5; r++) {
    parallelFull.push(await parallel(full, 2000));
    parallelRaw.push(await parallel(floor, 2000));
  }
  const bytes = new Uint8Array(1536 * 1024);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7919) & 255;
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  const data = btoa(binary);  // 2 MiB of base64 text
  const bigMs = [];
  let received = 0;
  for (let r = 0; r < 7; r++) {
    const start = performance.now();
    received = await ipc.invoke('big', { data: data });
    bigMs.push(performance.now() - start);
  }

  // The pixels of a 16 MiB image, back to the page.
  const image = await ipc.invoke('plugin:image|new', imageBody(2048, 2048));
  const rgbaMs = [];
  let rgbaReceived = 0;
  for (let r = 0; r < 7; r++) {
    const start = performance.now();
    rgbaReceived = (await ipc.invoke('plugin:image|rgba', { rid: image })).length;
    rgbaMs.push(performance.now() - start);
  }
  await ipc.invoke('report', { result: {
    full_p50_ms: median(fullMs), raw_p50_ms: median(rawMs),
    parallel_full_ms: median(parallelFull), parallel_raw_ms: median(parallelRaw),
    big_bytes: data.length, big_received: received, big_ms: median(bigMs),
    rss_growth: rssAfter - rssBefore, rgba_bytes: 2048 * 2048 * 4, rgba_received: rgbaReceived, rgba_ms: median(rgbaMs) } });
})().catch(error => ipc.invoke('report', { result: { error: String(error) } }));
</script>)HTML";

// Answers before it returns, so the measured floor holds no queueing on the native side. Returning
// TRUE tells WebKit that the message has been handled.
gboolean raw_reply(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  // A JSC value belongs to a context, so the null is made in the one the message came from. The
  // new reference is owned here and is dropped once the reply has been given the value.
  JSCValue* answer = jsc_value_new_null(jsc_value_get_context(message));
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

// Does not return: both paths leave through _Exit, with 0 when all goals and size checks held and
// 1 otherwise. stdout is flushed first because _Exit need not write out buffered text.
void print_results(const Json& r) {
  // The page's catch handler reports an object holding just an error text, so a missing figure
  // marks a failed run. The whole object is printed to show that text.
  if (!r.contains("full_p50_ms")) {
    std::printf("bridge: the page failed: %s\n", r.dump().c_str());
    (void)std::fflush(stdout);
    std::_Exit(1);
  }
  const double full = r["full_p50_ms"], floor = r["raw_p50_ms"];
  char name[160];
  (void)std::snprintf(name, sizeof name, "bridge round trip p50 (full stack %.3f ms, raw handler %.3f ms)",
                      full, floor);
  // A ratio, so the goal does not depend on the machine's speed: 0.11 ms against 0.10 ms gives
  // 1.1, within 1.2.
  bool ok = bench::report(name, full / floor, "x raw handler", bench::Goal::AtMost, 1.2);
  // 2000 has to match the count the page passes to parallel(). A run of 400 ms gives 2000 / 0.4 =
  // 5000 calls/s.
  const double parallel_full = 2000 / (r["parallel_full_ms"].get<double>() / 1000);
  const double parallel_raw = 2000 / (r["parallel_raw_ms"].get<double>() / 1000);
  (void)std::snprintf(name, sizeof name, "bridge 2000 parallel calls (raw handler %.0f calls/s)",
                      parallel_raw);
  // Results are joined with &= and not &&, so a missed goal still lets the later figures be
  // measured against theirs and printed.
  ok &= bench::report(name, parallel_full, "calls/s", bench::Goal::AtLeast, 0.5 * parallel_raw);
  // Rates use decimal megabytes. The page encodes 1,572,864 bytes into 2,097,152 base64
  // characters, which count here as about 2.1 MB.
  const double mb = r["big_bytes"].get<double>() / 1e6;
  // A string that arrives shorter or longer fails the run, however fast it was. Base64 is ASCII,
  // so the page's character count and the native byte count agree.
  ok &= r["big_received"] == r["big_bytes"];
  const double string_rate = mb / (r["big_ms"].get<double>() / 1000);
  ok &= bench::report("bridge 2 MiB string argument to native code", string_rate, "MB/s",
                      bench::Goal::AtLeast, 60);
  // The pixels are expected as base64 text with padding, four characters for each three bytes
  // begun: 16,777,216 bytes make 5,592,406 groups, so 22,369,624 characters.
  ok &= r["rgba_received"].get<double>() == std::ceil(r["rgba_bytes"].get<double>() / 3) * 4;
  // Counts pixel bytes and not the longer base64 text, so the encoding's overhead lowers the rate.
  const double rgba_mb = r["rgba_bytes"].get<double>() / 1e6;
  (void)std::snprintf(name, sizeof name, "image rgba of a 16 MiB image to the page (2 MiB string %.0f MB/s)",
                      string_rate);
  ok &= bench::report(name, rgba_mb / (r["rgba_ms"].get<double>() / 1000), "MB/s", bench::Goal::AtLeast,
                      0.8 * string_rate);
  // Images that stayed would add about 156 MiB (10,000 times 16 KiB), far over the limit of 16. A
  // negative growth passes.
  ok &= bench::report("resident memory growth over 10,000 images made and closed",
                      r["rss_growth"].get<double>() / (1 << 20), "MiB", bench::Goal::AtMost, 16);
  (void)std::fflush(stdout);
  std::_Exit(ok ? 0 : 1);
}

// The shell's resident set, from /proc.
double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  // The first field of statm is the total program size, read just to reach the second, the
  // resident size. Both count pages. If the file cannot be read, the result is 0.
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * double(sysconf(_SC_PAGESIZE));
}

// Returns true when the command was answered here and false for a name it does not know. noop does
// no work of its own, so its round trip is the cost of the bridge.
bool route(CommandCall call) {
  if (call.name == "noop") {
    call.reply.resolve(nullptr);
  } else if (call.name == "big") {
    // A missing or mistyped argument goes back as an error, which rejects the page's await and
    // ends in an error report. On success just the length returns, so the timing is dominated by
    // the string's way in.
    auto data = arg<std::string>(call, "data");
    call.reply.answer(data ? Result<Json>(Json(data->size())) : Result<Json>(Err{data.error()}));
  } else if (call.name == "rss") {
    call.reply.resolve(resident_bytes());
  } else if (call.name == "report") {
    const Json result = testing::reported_result(call);
    // The reply has to come before print_results, which ends the process.
    call.reply.resolve(nullptr);
    print_results(result);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main() {
  AccessTable access;
  // Holds each command the page invokes, report included, since both results and errors arrive
  // through it. A new command in the page needs its name here too.
  testing::grant(
      access,
      {"noop", "big", "rss", "report", "plugin:image|new", "plugin:image|rgba", "plugin:resources|close"},
      {testing::local_pages({"main"})});
  testing::run_test_app(testing::test_app_config({
      .name = "bench",
      .access = std::move(access),
      .assets = bench::single_page_assets(kPage),
      .invoke = route,
      .setup = [](const AppHandle& app) -> Result<Unit> {
        auto window = app.build_window(testing::main_page("bridge bench"));
        if (!window) return Err{window.error()};
        // The content manager is taken from the window's web view, so the window has to be built
        // first.
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager((*window)->web_view());
        // The name must be the same here, in the signal detail below and in the page's
        // messageHandlers lookup. The null world name selects the page's own script world.
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "benchRaw", nullptr);
        g_signal_connect(content, "script-message-with-reply-received::benchRaw", G_CALLBACK(raw_reply),
                         nullptr);
        return Unit{};
      },
  }));
}
