// Terminal sessions behind a real page in a real shell: a page whose script
// is busy holds a flood of output back, and catches up with every line. Each
// row runs a shell of its own, so the rows run side by side.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/terminal/pty_event_relay.h"
#include "support/json.h"
#include "support/spawn.h"
#include "tests/fakes/running_program.h"
#include "tests/support/environment.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Has to stay well above the relay's window plus kSlack; a flood that fits inside them could end
// without being held back. A line is 15 digits and a newline, so the program writes 16 bytes for
// each, the factor the page uses to turn received lines into bytes.
constexpr long kFloodLines = 2'000'000;  // 32 MiB of numbered lines: eight windows
// The terminal's own buffers and the program's output buffer, beyond the window.
constexpr long kSlack = 1 << 20;

// The page: listeners that check every session's numbering as it comes, and
// the row's run (PART) against a busy page.
constexpr const char* kPage = R"JS(
const ipc = window.__YV_IPC;
const sessions = new Map();
function session(id) {
  if (!sessions.has(id)) sessions.set(id, { carry: '', lines: 0, ok: true, bad: null, exits: 0, afterExit: false, text: '' });
  return sessions.get(id);
}
function take(s, data) {
  const text = s.carry + data;
  let start = 0, end;
  while ((end = text.indexOf('\r\n', start)) >= 0) {
    const line = text.substring(start, end);
    s.lines++;
    if (s.ok && (line.length !== 15 || +line !== s.lines)) { s.ok = false; s.bad = line + ' as line ' + s.lines; }
    start = end + 2;
  }
  s.carry = text.substring(start);
}
const busy = ms => { const end = performance.now() + ms; while (performance.now() < end) {} };
const idle = ms => new Promise(resolve => setTimeout(resolve, ms));
async function until(test, ms) {
  const end = Date.now() + ms;
  while (!test() && Date.now() < end) await idle(20);
  return test();
}
const summary = id => { const s = session(id); return { lines: s.lines, ok: s.ok, bad: s.bad, carry: s.carry, exits: s.exits, afterExit: s.afterExit }; };

(async () => {
  await ipc.listen('pty-data', event => {
    const s = session(event.payload.id);
    if (s.exits) s.afterExit = true;
    if (s.plain) s.text += event.payload.data; else take(s, event.payload.data);
  });
  await ipc.listen('pty-exit', event => { session(event.payload.id).exits++; });
  const out = {};

  if (PART === 'flood') {
    // A flood against a page busy 1.5 s out of every 1.8: after each busy
    // stretch the program has written no more than the window beyond what
    // the page has run.
    const flood = (await ipc.invoke('pty_spawn', { shell: FLOOD })).id;
    out.backlog = 0;
    out.cycles = 0;
    while (!session(flood).exits && out.cycles < 100) {
      busy(1500);
      const received = session(flood).lines * 16;
      const written = await ipc.invoke('written', { id: flood });
      out.backlog = Math.max(out.backlog, written - received);
      if (out.cycles === 1) {
        // Another session answers meanwhile.
        const other = (await ipc.invoke('pty_spawn', { shell: '/bin/sh' })).id;
        session(other).plain = true;
        await ipc.invoke('pty_write', { id: other, data: 'echo OTHER-$((6*7))\n' });
        out.other = await until(() => session(other).text.includes('OTHER-42'), 10000);
        await ipc.invoke('pty_kill', { id: other });
      }
      await idle(300);
      out.cycles++;
    }
    await idle(300);
    out.flood = summary(flood);
  }

  if (PART === 'killed') {
    // A session killed while held back ends with its one exit.
    const killed = (await ipc.invoke('pty_spawn', { shell: ENDLESS })).id;
    await idle(200);
    busy(1500);
    await ipc.invoke('pty_kill', { id: killed });
    out.killedEnded = await until(() => session(killed).exits > 0, 30000);
    await idle(300);
    out.killed = summary(killed);
  }

  if (PART === 'held') {
    // A second window that listens and whose script then never ends holds the
    // sessions back too; once it is closed, they go on.
    await ipc.invoke('open_second', {});
    await idle(1000);
    const held = (await ipc.invoke('pty_spawn', { shell: SMALL })).id;
    await idle(1500);
    out.heldBytes = session(held).lines * 17;
    await ipc.invoke('close_second', {});
    out.heldEnded = await until(() => session(held).exits > 0, 30000);
    out.held = summary(held);
  }

  await ipc.invoke('report', { result: out });
})().catch(error => ipc.invoke('report', { result: { crashed: String(error) } }));
)JS";

std::string flood_program(const fs::path& folder, const std::string& name, long lines) {
  const fs::path program = folder / name;
  // Output in large blocks, so that the program is far faster than a busy page.
  std::ofstream(program) << "#!/bin/sh\nexec stdbuf -o65536 seq -f '%015.0f' 1 " << lines << "\n";
  // A file made by ofstream has no execute permission, and the page spawns this path directly as
  // the session's shell.
  fs::permissions(program, fs::perms(0755));
  return program.native();
}

// Takes the last "REPORT " in the output and cuts from after those 7 characters to the line's end.
// With "x\nREPORT {}\n" the mark is at 2 and the newline at 11, leaving 11 - 2 - 7 = 2 characters.
// No mark gives null, and malformed JSON gives a discarded value instead of an exception; neither
// is an object.
Json report_in(const std::string& output) {
  const auto at = output.rfind("REPORT ");
  if (at == std::string::npos) return nullptr;
  return Json::parse(output.substr(at + 7, output.find('\n', at) - at - 7), nullptr, false);
}

// Each default is the failing value, so a key absent from the summary fails its check. "ok" covers
// the order of complete lines, the count shows none is missing at the end, and an empty "carry"
// means no partial line was left over.
void expect_whole(const Json& session, long lines, const std::string& name) {
  SCOPED_TRACE(name);
  EXPECT_EQ(session.value("ok", false), true) << session.dump();
  EXPECT_EQ(session.value("lines", 0L), lines);
  EXPECT_EQ(session.value("carry", "?"), "");
  EXPECT_EQ(session.value("exits", 0), 1);
  EXPECT_EQ(session.value("afterExit", true), false);
}

// Runs one row's part of the page in a shell of its own; its report.
Json run_part(const std::string& part) {
  const fs::path dir = testing::make_temp_dir("terminal-e2e");
  // The constants must come before kPage, which reads them. The program paths go into
  // single-quoted script strings unescaped, so the folder's path must hold no quote or backslash.
  const std::string head = "<!doctype html><meta charset=\"utf-8\"><script>\nconst PART = '" + part +
                           "', FLOOD = '" + flood_program(dir, "flood", kFloodLines) + "', ENDLESS = '" +
                           flood_program(dir, "endless", 100'000'000) + "', SMALL = '" +
                           flood_program(dir, "small", 1'000'000) + "';\n";
  std::ofstream(dir / "index.html") << head << kPage << "</script>";
  // The second window listens for the output, then its script never ends.
  std::ofstream(dir / "second.html")
      << "<!doctype html><script>window.__YV_IPC.listen('pty-data', () => {}).then(() => { for (;;) {} });"
         "</script>";

  fakes::RunningProgram shell({TERMINAL_TEST_APP, dir.native()}, environment_with({}));
  EXPECT_TRUE(shell.started()) << shell.error();
  // The page's cap of 100 cycles at 1.8 s each comes to 180 s, so a flood that never ends shows up
  // here as a missing status, not as a report.
  const auto status = shell.wait_for_exit(170s);
  const std::string output = shell.stop();
  EXPECT_TRUE(status.has_value()) << "no end in time:\n" << output;
  Json report = report_in(output);
  // These are EXPECTs because ASSERT needs a function returning void. The caller therefore checks
  // HasFailure() before it reads any key, as the object returned may be empty.
  EXPECT_TRUE(report.is_object() && !report.contains("crashed")) << output;
  return report.is_object() ? report : Json::object();
}

TEST(TerminalE2e, ABusyPageHoldsTheFloodBackAndCatchesUpWithEveryLine) {
  YARVO_REQUIRE_DISPLAY();
  const Json report = run_part("flood");
  ASSERT_FALSE(HasFailure());
  expect_whole(report["flood"], kFloodLines, "the flood");
  // The page starts the other session in its second pass, so at least two cycles are also what
  // gives "other" a value.
  EXPECT_GT(report["cycles"].get<int>(), 1) << "the flood never met the busy page";
  // The backlog starts at 0 and only grows. An unreadable byte count is reported as -1 and cannot
  // raise it, so a run without one usable reading fails here.
  EXPECT_GT(report["backlog"].get<long>(), 0);
  EXPECT_LE(report["backlog"].get<long>(),
            static_cast<long>(terminal::PtyEventRelay::kDefaultWindow) + kSlack);
  // The terminal's echo of the typed command holds the unevaluated $((6*7)); OTHER-42 can only
  // come from the shell having run it while the flood was going on.
  EXPECT_EQ(report["other"], true);
}

// The program has 100,000,000 lines to write, so the exit is expected from the kill, not from its
// own end. The page waits 300 ms after the first exit before it sums up, to catch a second exit or
// late data.
TEST(TerminalE2e, ASessionKilledWhileHeldBackEndsWithItsOneExit) {
  YARVO_REQUIRE_DISPLAY();
  const Json report = run_part("killed");
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(report["killedEnded"], true);
  const Json& killed = report["killed"];
  EXPECT_EQ(killed.value("ok", false), true) << killed.dump();
  // "ok" starts out true and would hold with no output at all. The total and "carry" go unchecked,
  // since a kill may cut the output anywhere.
  EXPECT_GT(killed.value("lines", 0L), 0);
  EXPECT_EQ(killed.value("exits", 0), 1);
  EXPECT_EQ(killed.value("afterExit", true), false);
}

TEST(TerminalE2e, ASecondWindowWhosePageNeverRunsHoldsTheSessionsBackUntilItCloses) {
  YARVO_REQUIRE_DISPLAY();
  const Json report = run_part("held");
  ASSERT_FALSE(HasFailure());
  // The main page is idle in this row, so only the second window can hold the output back;
  // unhindered, up to 17,000,000 bytes could arrive. Lines count as 17 bytes here because the page
  // receives them ending in \r\n.
  EXPECT_LE(report["heldBytes"].get<long>(),
            static_cast<long>(terminal::PtyEventRelay::kDefaultWindow) + kSlack);
  EXPECT_EQ(report["heldEnded"], true);
  // Holding back must delay output, not drop it: after the close, all the lines arrive in order,
  // followed by one exit.
  expect_whole(report["held"], 1'000'000, "held by the second window");
}

}  // namespace
}  // namespace yarvo
