#pragma once

// The start of the script of a test page that drives the shell through the
// page API: `ipc`, `settle(promise)` ({ok, value} or {ok:false, error}) and
// `waitFor(probe, test, ms)`, which polls a probe until a test holds (or
// gives the last answer).

namespace yarvo::fakes {

inline constexpr const char* kPagePrelude = R"(
const ipc = window.__YV_IPC;
async function settle(promise) {
  try { return { ok: true, value: await promise }; }
  catch (error) { return { ok: false, error: error }; }
}
async function waitFor(probe, test, ms = 8000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await probe();
    if (test(last)) return last;
    await new Promise(r => setTimeout(r, 50));
  }
  return last;
}
)";

}  // namespace yarvo::fakes
