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
  EXPECT_TRUE(run.finished) << run.output.substr(0, 4000) << "\n....\n"
                            << (run.output.size() > 4000 ? run.output.substr(run.output.size() - 4000) : "");
  EXPECT_TRUE(run.report.has_value()) << run.output;
  Json report = run.report.value_or(Json());
  EXPECT_FALSE(report.contains("crashed")) << report.dump();
  return report;
}

// `sent(event, label)`: whether the shell sent this page the event. The
// shell emits it while the page is busy: an event sent to the page waits for
// it ("held"), one the shell drops counts as run at once ("ran").
constexpr const char* kSent = R"(
const busy = ms => { const end = performance.now() + ms; while (performance.now() < end) {} };
async function sent(event, label) {
  const decided = ipc.invoke('emit_native', { event, label, limit_ms: 1000 });
  busy(3000);
  return (await decided) === 'held';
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
  // A flood with no end of its own: it ends once the page elsewhere has been
  // refused often enough, so all of that page's tries meet it.
  scenario.pages["index.html"] = page("const FLOOD = '" + flood_program(dir, 1'000'000'000) + "';\n" + R"(
  let received = 0;
  await ipc.listen('pty-data', e => { received += e.payload.data.length; });
  await ipc.listen('pty-exit', () => {});
  const id = (await ipc.invoke('pty_spawn', { shell: FLOOD })).id;
  await ipc.invoke('kill_when_noted', { id, key: 'refused enough' });
  while (received < (1 << 20)) await new Promise(resolve => setTimeout(resolve, 5));
  // Away while the flood is under way and a full window of it on its way.
  location.href = await ipc.invoke('foreign_url', { page: 'foreign.html?id=' + id });
)");
  // The host elsewhere tries every way in: listens again and again, tries
  // to take over the page API's table of listeners through the map methods,
  // and to replace its dispatch.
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
      if (heard.refused + heard.admitted === 4000) await ipc.invoke('note', { key: 'refused enough', value: true });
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
  EXPECT_GE(r["refused"].get<int>(), 4000) << "the page did not keep on listening through the flood";
  EXPECT_EQ(r["refusal"], "Command plugin:event|listen not allowed by ACL");
  EXPECT_EQ(r["replaced"], Json::array());
}

TEST(EventsE2e, AServicePageThatGoesToAnotherHearsNothingThereUntilItListens) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.open = "index.html";
  scenario.pages["index.html"] = page(std::string(kSent) + R"(
  await ipc.listen('tick', () => {});
  await ipc.invoke('note', { key: 'first page', value: await sent('tick', 'main') });
  location.href = 'next.html';
)");
  scenario.pages["next.html"] = page(std::string(kSent) + R"(
  const r = { first_page: await ipc.invoke('wait_note', { key: 'first page' }) };
  r.before = await sent('tick', 'main');
  const heard = [];
  const stop = await ipc.listen('tick', e => heard.push(e.payload.from));
  r.listening = await sent('tick', 'main');
  await stop();
  r.after_unlisten = await sent('tick', 'main');
  r.heard = heard;
  await report(r);
)");
  const Json r = must_report(run_scenario(scenario));
  EXPECT_EQ(r["first_page"], true) << "the listening page did not get the event";
  EXPECT_EQ(r["before"], false) << "the new page was sent an event before it listened";
  EXPECT_EQ(r["listening"], true);
  EXPECT_EQ(r["after_unlisten"], false);
  EXPECT_EQ(r["heard"], Json({"native"}));
}

TEST(EventsE2e, OfTwoWindowsOnlyTheOneThatListensHearsEachFamily) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.open = "index.html";
  // The main page listens for every family and "hello". The second page
  // listens for "bye" alone, and then its script never ends: whatever the
  // shell sends it stays unrun there ("held"); what it drops counts as run.
  scenario.pages["index.html"] = page(R"(
  const heard = {};
  const count = e => { heard[e.event] = (heard[e.event] || 0) + 1; };
  for (const name of ['pty-data', 'pty-exit', 'yarvo-game-progress', 'yarvo://update-progress', 'hello'])
    await ipc.listen(name, count);
  await ipc.invoke('open_second', { page: 'second.html' });
  await ipc.invoke('wait_note', { key: 'second listens' });
  const within = (promise, ms) => Promise.race([promise.then(() => 'ran'),
                                                new Promise(resolve => setTimeout(() => resolve('held'), ms))]);
  const r = { heard };
  const term = (await ipc.invoke('pty_spawn', { shell: '/bin/pwd' })).id;
  r.terminal = await ipc.invoke('session_ended', { id: term }) ? 'ran' : 'held';
  r.game_to_main = await ipc.invoke('emit_family', { family: 'game_client', label: 'main' });
  r.game_to_second = await ipc.invoke('emit_family', { family: 'game_client', label: 'second' });
  r.update = await ipc.invoke('emit_family', { family: 'update', label: '' });
  r.native_to_all = await ipc.invoke('emit_native', { event: 'hello' });
  r.native_to_second = await ipc.invoke('emit_native', { event: 'hello', label: 'second' });
  r.page_to_all = await within(ipc.emit('hello', 1), 5000);
  r.page_to_second = await within(ipc.emitTo('second', 'hello', 2), 5000);
  // What the second page listens for reaches it, and it holds it unrun.
  r.bye_to_second = await ipc.invoke('emit_native', { event: 'bye', label: 'second', limit_ms: 500 });
  await ipc.invoke('close_second', {});
  await report(r);
)");
  scenario.pages["second.html"] = page(R"(
  await ipc.listen('bye', () => {});
  await ipc.invoke('note', { key: 'second listens', value: true });
  for (;;) {}
)");
  const Json r = must_report(run_scenario(scenario));
  for (const char* emit : {"terminal", "game_to_main", "game_to_second", "update", "native_to_all",
                           "native_to_second", "page_to_all", "page_to_second"}) {
    EXPECT_EQ(r[emit], "ran") << emit << " reached the second window: " << r.dump();
  }
  EXPECT_EQ(r["bye_to_second"], "held");
  const Json& heard = r["heard"];
  EXPECT_GE(heard.value("pty-data", 0), 1) << r.dump();
  EXPECT_EQ(heard.value("pty-exit", 0), 1);
  EXPECT_EQ(heard.value("yarvo-game-progress", 0), 1) << "only the game event to this window";
  EXPECT_EQ(heard.value("yarvo://update-progress", 0), 1);
  EXPECT_EQ(heard.value("hello", 0), 2) << "the native and the page's broadcast, not the ones to the second";
}

// Back and Forward bring a page back as a page that commits afresh: it
// listens again, and hears what it listens for.
TEST(EventsE2e, APanelThatListenedHearsItsEventsAfterBackAndForward) {
  YARVO_REQUIRE_DISPLAY();
  const std::string visit = R"(
  const name = location.pathname.endsWith('a.html') ? 'a' : 'b';
  const visit = await ipc.invoke('visit', { key: name });
  const heard = [];
  await ipc.listen('hello', e => heard.push(e.payload.from));
  const decided = await ipc.invoke('emit_native', { event: 'hello', label: 'main' });
  await ipc.invoke('note', { key: name + visit, value: { decided, heard: heard.length } });
)";
  Scenario scenario;
  scenario.open = "a.html";
  scenario.pages["a.html"] = page(visit + R"(
  if (visit === 1) location.href = 'b.html'; else history.forward();
)");
  scenario.pages["b.html"] = page(visit + R"(
  if (visit === 1) return history.back();
  const r = {};
  for (const key of ['a1', 'b1', 'a2', 'b2']) r[key] = await ipc.invoke('wait_note', { key });
  await report(r);
)");
  const Json r = must_report(run_scenario(scenario));
  for (const char* key : {"a1", "b1", "a2", "b2"}) {
    EXPECT_EQ(r[key], Json({{"decided", "ran"}, {"heard", 1}})) << key << ": " << r.dump();
  }
}

// An opened window goes back and forth between a panel page and a host
// elsewhere while a terminal session floods every listening page and ticks
// go to that window, each sent once fewer than four are unrun there. Every
// panel page hears its ticks, and what was on its way to a page when it
// went counts as run when it goes, not when (or if) the engine answers.
// A call the engine never answers comes seldom (once in a hundred moves or
// so), and once it comes that window hears nothing more: hence the rounds.
TEST(EventsE2e, AnOpenedWindowSentBackAndForthWhileASessionFloodsHearsOnEveryPanelPage) {
  YARVO_REQUIRE_DISPLAY();
  const fs::path dir = yarvo::testing::make_temp_dir("events-e2e");
  Scenario scenario;
  scenario.open = "index.html";
  constexpr int kRounds = 200;
  scenario.pages["index.html"] = page("const FLOOD = '" + flood_program(dir, 1'000'000'000) +
                                      "', ROUNDS = " + std::to_string(kRounds) + ";\n" + R"(
  await ipc.listen('pty-data', () => {});
  await ipc.listen('pty-exit', () => {});
  const id = (await ipc.invoke('pty_spawn', { shell: FLOOD })).id;
  let emitting = true, emitted = 0;
  (async () => { while (emitting) { await ipc.emit('page-tick', emitted++); } })();
  await ipc.invoke('open_second', { page: 'panel.html?round=0' });
  await ipc.invoke('start_ticks', { label: 'second' });
  const rounds = [];
  for (let round = 0; round < ROUNDS; round++) {
    if (round > 0) await ipc.invoke('load_second', { page: 'panel.html?round=' + round });
    rounds.push(await ipc.invoke('wait_note', { key: 'heard ' + round }));
    if (!(rounds[round] >= 3)) break;
    await ipc.invoke('load_second', { page: 'away.html?round=' + round, foreign: true });
    await ipc.invoke('wait_note', { key: 'away ' + round });
  }
  const r = { rounds, ticks: await ipc.invoke('stop_ticks', {}) };
  emitting = false;
  r.emitted = emitted;
  await ipc.invoke('pty_kill', { id });
  await report(r);
)");
  scenario.pages["panel.html"] = page(R"(
  const round = new URLSearchParams(location.search).get('round');
  const heard = { tick: 0, data: 0, page: 0 };
  await ipc.listen('pty-data', () => { heard.data++; });
  await ipc.listen('page-tick', () => { heard.page++; });
  await ipc.listen('tick', () => { heard.tick++; });
  const start = performance.now();
  while (heard.tick < 3 && performance.now() - start < 10000) await new Promise(r => setTimeout(r, 5));
  await ipc.invoke('note', { key: 'heard ' + round, value: heard.tick });
)");
  scenario.pages["away.html"] = page(R"(
  await ipc.invoke('note', { key: 'away ' + new URLSearchParams(location.search).get('round'), value: true });
)");
  const Json r = must_report(run_scenario(scenario, 110));
  const Json& rounds = r["rounds"];
  ASSERT_FALSE(rounds.empty()) << r.dump();
  EXPECT_EQ(rounds.size(), std::size_t(kRounds))
      << "the panel page of round " << rounds.size() - 1 << " heard " << rounds.back() << " ticks";
  const Json& ticks = r["ticks"];
  EXPECT_EQ(ticks["ran"], ticks["sent"]) << ticks;
  EXPECT_LT(ticks["latest_after_commit_ms"].get<double>(), 1000) << ticks;
  EXPECT_GT(r["emitted"].get<int>(), 0);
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
  // The key is typed while this page is busy, once 1 MiB of the flood that
  // the page has not run yet is on its way.
  const before = flooded;
  const written = ipc.invoke('write_when', { id: typed, data: 'k', after: flood, bytes: before + (1 << 20) });
  const busyFrom = await ipc.invoke('now', {});
  busy(6000);
  const r = { written: await settle(written), before };
  r.typed_after_ms = r.written.ok ? r.written.value.at - busyFrom : null;
  const end = Date.now() + 30000;
  while (atEcho < 0 && Date.now() < end) await idle(5);
  r.at_echo = atEcho;
  await ipc.invoke('pty_kill', { id: flood });
  await ipc.invoke('pty_kill', { id: typed });
  await report(r);
)");
  const Json r = must_report(run_scenario(scenario, 110));
  ASSERT_EQ(r["written"]["ok"], true) << r.dump();
  ASSERT_LT(r["typed_after_ms"].get<double>(), 6000) << "the key came after the busy stretch: " << r.dump();
  const long sent = r["written"]["value"]["sent"].get<long>(), before = r["before"].get<long>();
  EXPECT_GE(sent - before, 1L << 20) << r.dump();
  ASSERT_GE(r["at_echo"].get<long>(), 0) << "no echo";
  // Of the output sent before the key, the page had run no more than it
  // ran before its busy stretch plus a little when the echo came.
  EXPECT_GE(sent - r["at_echo"].get<long>(), 512L << 10)
      << "the echo waited behind the other session's backlog: " << r.dump();
}

}  // namespace
}  // namespace yarvo::shell::testing
