// Who hears the shell's events, in a real shell with real pages: only a page
// whose listen the shell admitted, in the window it listens in, and only
// until it unlistens or another page replaces it, whatever the pages do to
// their own scripts.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/json.h"
#include "tests/e2e/window_shell/app_runner.h"
#include "tests/support/environment.h"

namespace yarvo::shell::testing {
namespace {

namespace fs = std::filesystem;

Json must_report(const AppRun& run) {
  EXPECT_TRUE(run.finished) << run.output;
  EXPECT_TRUE(run.report.has_value()) << run.output;
  const Json report = run.report.value_or(Json());
  EXPECT_FALSE(report.contains("crashed")) << report.dump();
  return report;
}

// Counts, in `looked`, every delivery the page API of this page is handed
// for one of `names`: it looks each event up in its listeners, and these are
// names the page itself never listens for.
constexpr const char* kWatchDeliveries = R"(
const looked = {};
function watchDeliveries(names) {
  const get = Map.prototype.get;
  Map.prototype.get = function (key) {
    if (names.includes(key)) looked[key] = (looked[key] || 0) + 1;
    return get.call(this, key);
  };
}
)";

std::string flood_program(const fs::path& folder, long lines) {
  const fs::path program = folder / ("flood-" + std::to_string(lines));
  std::ofstream(program) << "#!/bin/sh\nexec stdbuf -o65536 seq -f '%015.0f' 1 " << lines << "\n";
  fs::permissions(program, fs::perms(0755));
  return program.native();
}

TEST(EventsE2e, AFloodingTerminalPageThatGoesToAForeignHostHearsNothingThere) {
  YARVO_REQUIRE_DISPLAY();
  const fs::path dir = yarvo::testing::make_temp_dir("events-e2e");
  Scenario scenario;
  scenario.open = "index.html";
  scenario.pages["index.html"] = page("const FLOOD = '" + flood_program(dir, 8'000'000) + "';\n" + R"(
  let received = 0;
  await ipc.listen('pty-data', e => { received += e.payload.data.length; });
  await ipc.listen('pty-exit', () => {});
  const id = (await ipc.invoke('pty_spawn', { shell: FLOOD })).id;
  while (received < (1 << 20)) await new Promise(resolve => setTimeout(resolve, 5));
  // Away while the flood is under way and a full window of it on its way.
  location.href = await ipc.invoke('foreign_url', { page: 'foreign.html?id=' + id });
)");
  // The host elsewhere tries every way in: listens again and again, takes
  // over the page API's table of listeners, and tries to replace its
  // dispatch.
  scenario.pages["foreign.html"] = page(R"(
  const heard = { events: 0, refused: 0, admitted: 0, refusal: null, replaced: [] };
  const hear = () => { heard.events++; };
  const get = Map.prototype.get;
  Map.prototype.get = function (key) {
    if (key === 'pty-data' || key === 'pty-exit') {
      if (!get.call(this, key)) this.set(key, new Map());
      get.call(this, key).set('taken', hear);
    }
    return get.call(this, key);
  };
  const own = (p, t) => { heard.events++; };
  try { ipc.__dispatchList = own; if (ipc.__dispatchList === own) heard.replaced.push('__dispatchList'); } catch (e) {}
  try { ipc.__dispatch = own; if (ipc.__dispatch === own) heard.replaced.push('__dispatch'); } catch (e) {}
  try {
    Object.defineProperty(window, '__YV_IPC', { value: { __dispatchList: own, __dispatch: own } });
    heard.replaced.push('__YV_IPC');
  } catch (e) {}
  let listening = true;
  (async () => {
    while (listening) {
      for (const name of ['pty-data', 'pty-exit']) {
        const r = await settle(ipc.listen(name, hear));
        if (r.ok) heard.admitted++; else { heard.refused++; heard.refusal = r.error; }
      }
    }
  })();
  const id = +new URLSearchParams(location.search).get('id');
  heard.ended = await ipc.invoke('session_ended', { id });
  listening = false;
  heard.host = location.hostname;
  await report(heard);
)");
  const Json r = must_report(run_scenario(scenario, 110));
  EXPECT_EQ(r["host"], "127.0.0.1");
  EXPECT_EQ(r["ended"], true) << "the flood did not end while the foreign page waited";
  EXPECT_EQ(r["events"], 0);
  EXPECT_EQ(r["admitted"], 0);
  EXPECT_GT(r["refused"].get<int>(), 10) << "the page did not keep on listening";
  EXPECT_EQ(r["refusal"], "Command plugin:event|listen not allowed by ACL");
  EXPECT_EQ(r["replaced"], Json::array());
}

TEST(EventsE2e, AServicePageThatGoesToAnotherHearsNothingThereUntilItListens) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.open = "index.html";
  scenario.pages["index.html"] = page(R"(
  let ticks = 0;
  await ipc.listen('tick', () => { ticks++; });
  await ipc.invoke('tick_start', { label: 'main' });
  await ipc.invoke('ticks_decided', { count: 20 });
  if (ticks < 20) await report({ first_page_heard: ticks });
  location.href = 'next.html';
)");
  scenario.pages["next.html"] = page(std::string(kWatchDeliveries) + R"(
  watchDeliveries(['tick']);
  const r = {};
  // The ticks go on; the page hears none of them, nor does its page API.
  await ipc.invoke('ticks_decided', { count: 50 });
  r.before = looked.tick || 0;
  const heard = [];
  const stop = await ipc.listen('tick', e => heard.push(e.payload.n));
  await ipc.invoke('ticks_decided', { count: 20 });
  r.listening = heard.length;
  r.in_order = heard.every((n, i) => i === 0 || n === heard[i - 1] + 1);
  await stop();
  const kept = heard.length;
  await ipc.invoke('ticks_decided', { count: 20 });
  r.after_unlisten = heard.length - kept;
  await ipc.invoke('tick_stop', {});
  await report(r);
)");
  const Json r = must_report(run_scenario(scenario));
  EXPECT_EQ(r["before"], 0) << "the new page was handed events before it listened";
  EXPECT_GE(r["listening"].get<int>(), 20);
  EXPECT_EQ(r["in_order"], true);
  EXPECT_EQ(r["after_unlisten"], 0);
}

TEST(EventsE2e, OfTwoWindowsOnlyTheOneThatListensHearsEachFamily) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.open = "index.html";
  // The main page listens for every family and "hello", never for "bye".
  scenario.pages["index.html"] = page(std::string(kWatchDeliveries) + R"(
  watchDeliveries(['bye']);
  const heard = {};
  const count = e => { heard[e.event] = (heard[e.event] || 0) + 1; };
  for (const name of ['pty-data', 'pty-exit', 'yarvo-game-progress', 'yarvo://update-progress', 'hello'])
    await ipc.listen(name, count);
  await ipc.invoke('open_second', { page: 'second.html' });
  await ipc.invoke('wait_note', { key: 'second ready' });

  const term = (await ipc.invoke('pty_spawn', { shell: '/bin/pwd' })).id;
  await ipc.invoke('session_ended', { id: term });
  await ipc.invoke('emit_family', { family: 'game', label: 'main' });
  await ipc.invoke('emit_family', { family: 'game', label: 'second' });
  await ipc.invoke('emit_family', { family: 'update', label: '' });
  await ipc.invoke('emit_native', { event: 'hello' });
  await ipc.invoke('emit_native', { event: 'hello', label: 'second' });
  await ipc.emit('hello', 1);
  await ipc.emitTo('second', 'hello', 2);
  // The other way round: the second page listens for "bye", this one not.
  await ipc.invoke('emit_native', { event: 'bye' });
  await ipc.emit('bye', { last: true });
  const second = await ipc.invoke('wait_note', { key: 'second heard' });
  await report({ heard, looked, second });
)");
  scenario.pages["second.html"] = page(std::string(kWatchDeliveries) + R"(
  watchDeliveries(['pty-data', 'pty-exit', 'yarvo-game-progress', 'yarvo://update-progress', 'hello']);
  let byes = 0;
  await ipc.listen('bye', e => {
    byes++;
    if (e.payload && e.payload.last) ipc.invoke('note', { key: 'second heard', value: { looked, byes } });
  });
  await ipc.invoke('note', { key: 'second ready', value: true });
)");
  const Json r = must_report(run_scenario(scenario));
  const Json& heard = r["heard"];
  EXPECT_GE(heard.value("pty-data", 0), 1) << r.dump();
  EXPECT_EQ(heard.value("pty-exit", 0), 1);
  EXPECT_EQ(heard.value("yarvo-game-progress", 0), 1) << "only the game event to this window";
  EXPECT_EQ(heard.value("yarvo://update-progress", 0), 1);
  EXPECT_EQ(heard.value("hello", 0), 2) << "the native and the page's broadcast, not the ones to the second";
  EXPECT_EQ(r["looked"], Json::object()) << "the main page was handed a \"bye\"";
  EXPECT_EQ(r["second"]["looked"], Json::object())
      << "the second page was handed events it does not listen for";
  EXPECT_EQ(r["second"]["byes"], 2);
}

// A keystroke's echo in one session does not wait behind the output that
// another session piled up while the page was busy: once the page is free
// again, the echo comes before the rest of that backlog.
TEST(EventsE2e, ASessionThatWritesLittlePassesAnothersBacklog) {
  YARVO_REQUIRE_DISPLAY();
  const fs::path dir = yarvo::testing::make_temp_dir("events-e2e");
  Scenario scenario;
  scenario.open = "index.html";
  scenario.pages["index.html"] = page("const FLOOD = '" + flood_program(dir, 1'000'000'000) + "';\n" + R"(
  const busy = ms => { const end = performance.now() + ms; while (performance.now() < end) {} };
  const idle = ms => new Promise(resolve => setTimeout(resolve, ms));
  let flooded = 0, atEcho = -1, flood = 0, typed = 0;
  await ipc.listen('pty-data', e => {
    if (e.payload.id === flood) flooded += e.payload.data.length;
    if (e.payload.id === typed && atEcho < 0 && e.payload.data.includes('k')) atEcho = flooded;
  });
  flood = (await ipc.invoke('pty_spawn', { shell: FLOOD })).id;
  typed = (await ipc.invoke('pty_spawn', { shell: '/bin/cat' })).id;
  while (flooded < (1 << 20)) await idle(5);
  // The key is typed once 2 MiB more of the flood is on its way, while this
  // page is busy.
  const written = ipc.invoke('write_when', { id: typed, data: 'k', after: flood, bytes: 2 << 20 });
  const before = flooded;
  busy(3000);
  const r = { written: await settle(written) };
  const end = Date.now() + 30000;
  while (atEcho < 0 && Date.now() < end) await idle(5);
  r.ahead_of_echo = atEcho - before;
  // What of the flood was on its way before the key comes after the echo.
  while (flooded - before < (2 << 20) && Date.now() < end) await idle(5);
  r.flood_after_busy = flooded - before;
  await ipc.invoke('pty_kill', { id: flood });
  await ipc.invoke('pty_kill', { id: typed });
  await report(r);
)");
  const Json r = must_report(run_scenario(scenario, 110));
  EXPECT_EQ(r["written"]["ok"], true) << r.dump();
  EXPECT_GE(r["flood_after_busy"].get<long>(), 2L << 20) << r.dump();
  EXPECT_GE(r["ahead_of_echo"].get<long>(), 0) << "no echo";
  EXPECT_LT(r["ahead_of_echo"].get<long>(), 1L << 20) << "the echo waited behind the other session's backlog";
}

}  // namespace
}  // namespace yarvo::shell::testing
