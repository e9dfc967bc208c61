/*
 * Runs the real test shell on small scenario pages and checks the bridge between page and shell
 * from both ends. The page's script makes calls and reports the answers it got, while the `ROUTED`
 * lines in the shell's output show which calls got as far as the router. Where a call must be
 * stopped early, a test can therefore check the refusal the page saw and also that `routed` is
 * false. Together the tests cover answers and error texts, grants by window label and page
 * address, the invoke key, events, and the order of replies.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "tests/e2e/window_shell/app_runner.h"
#include "tests/support/environment.h"

namespace yarvo::shell::testing {
namespace {

// Uses EXPECT because a fatal ASSERT needs a function that returns void. With no report the result
// is a JSON null, and the output is printed with the failure.
Json must_report(const AppRun& run) {
  EXPECT_TRUE(run.finished) << run.output;
  EXPECT_TRUE(run.report.has_value()) << run.output;
  return run.report.value_or(Json());
}

// The `type` key shows that the page catches a plain string and not an Error object; it is added
// by `settle` in the page.
Json rejected(const std::string& text) { return Json{{"ok", false}, {"error", text}, {"type", "string"}}; }
Json resolved(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }

TEST(WindowShellBridge, LocalPageCallsAndGetsEnvelopedAnswers) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.open = "index.html";
  scenario.pages["index.html"] = page(R"(
  const r = {};
  r.echo = await settle(ipc.invoke('echo', { value: { list: [1, 'two', null, 2.5, true], n: -7 } }));
  r.fail = await settle(ipc.invoke('fail'));
  r.init = window.__TEST_INIT;
  r.where = (await ipc.invoke('where')) === location.href;
  history.pushState({}, '', 'moved.html?q=1#frag');
  r.where_after_push = await ipc.invoke('where');
  r.cleared = await settle(ipc.invoke('clear_data'));
  r.unknown = await settle(ipc.invoke('unknown_cmd'));
  r.not_granted = await settle(ipc.invoke('status'));
  r.u32_text = await settle(ipc.invoke('take_u32', { id: '1' }));
  r.u32_big = await settle(ipc.invoke('take_u32', { id: 4294967296 }));
  r.u32_missing = await settle(ipc.invoke('take_u32', {}));
  r.u32_bytes = await settle(ipc.invoke('take_u32', new Uint8Array([1, 2])));
  r.u32_ok = await settle(ipc.invoke('take_u32', { id: 4294967295 }));
  r.state = await settle(ipc.invoke('needs_state'));
  r.tray = await settle(ipc.invoke('plugin:tray|new', {}));
  r.image = await settle(ipc.invoke('plugin:image|new', {}));
  r.app_name = await settle(ipc.invoke('plugin:app|name'));
  r.title = await settle(ipc.invoke('plugin:window|title'));
  r.join = await settle(ipc.invoke('plugin:path|join', { paths: ['/a', 'b/../c'] }));
  r.devtools = await settle(ipc.invoke('plugin:webview|internal_toggle_devtools'));
  r.paths = {
    dirname: await settle(ipc.invoke('plugin:path|dirname', { path: '/a/b/c.txt' })),
    root_dirname: await settle(ipc.invoke('plugin:path|dirname', { path: '/' })),
    basename: await settle(ipc.invoke('plugin:path|basename', { path: '/a/b/c.txt', ext: '.txt' })),
    extname: await settle(ipc.invoke('plugin:path|extname', { path: 'x/archive.tar.gz' })),
    no_ext: await settle(ipc.invoke('plugin:path|extname', { path: 'x/README' })),
    absolute: await settle(ipc.invoke('plugin:path|is_absolute', { path: 'rel/x' })),
    normalize: await settle(ipc.invoke('plugin:path|normalize', { path: '/a/./b//../c' })),
    app_data: await settle(ipc.invoke('plugin:path|resolve_directory', { directory: 'appData', path: 'db' })),
    bad_dir: await settle(ipc.invoke('plugin:path|resolve_directory', { directory: 'nowhere' })),
  };
  r.windows = await settle(ipc.invoke('plugin:window|get_all_windows'));
  r.visible = await settle(ipc.invoke('plugin:window|is_visible'));
  r.webviews = await settle(ipc.invoke('plugin:webview|get_all_webviews'));
  r.identifier = await settle(ipc.invoke('plugin:app|identifier'));
  r.multi = await settle(ipc.invoke('plugin:app|supports_multiple_windows'));
  r.closed_platform = await settle(ipc.invoke('plugin:window|set_title', { title: 'x' }));
  await report(r);
)");
  const AppRun run = run_scenario(scenario);
  const Json r = must_report(run);
  EXPECT_EQ(r["echo"], resolved(Json{{"list", {1, "two", nullptr, 2.5, true}}, {"n", -7}}));
  EXPECT_EQ(r["fail"], rejected("it failed on purpose"));
  EXPECT_EQ(r["init"], "object") << "the window's own init script runs after the page API";
  EXPECT_EQ(r["where"], true);
  EXPECT_EQ(r["where_after_push"], "yarvo://localhost/moved.html?q=1#frag")
      << "same-document moves are committed";
  EXPECT_EQ(r["cleared"], resolved(true));
  EXPECT_EQ(r["unknown"], rejected("Command unknown_cmd not found"));
  // An unknown command and one without a grant get different texts. The second must also stop
  // before the router, which the missing `ROUTED status` line shows.
  EXPECT_EQ(r["not_granted"], rejected("Command status not allowed by ACL"));
  EXPECT_FALSE(routed(run, "status"));
  // The text '1' is not converted to a number, and 4294967296 is 2^32, one more than 32 unsigned
  // bits can hold. 4294967295 is the highest value that fits and is accepted below. The reason
  // after the colon is left open: `rfind(prefix, 0) == 0` asks just whether the text starts with
  // the prefix.
  for (const char* key : {"u32_text", "u32_big"}) {
    ASSERT_EQ(r[key]["type"], "string") << key;
    EXPECT_EQ(r[key]["error"].get<std::string>().rfind("invalid args `id` for command `take_u32`: ", 0), 0u)
        << r[key];
  }
  EXPECT_EQ(r["u32_missing"],
            rejected("invalid args `id` for command `take_u32`: command take_u32 missing required key id"));
  EXPECT_EQ(
      r["u32_bytes"],
      rejected(
          "invalid args `id` for command `take_u32`: command take_u32 expected a value for key id but the "
          "IPC call used a bytes payload"));
  EXPECT_EQ(r["u32_ok"], resolved(4294967295u));
  ASSERT_EQ(r["state"]["type"], "string");
  EXPECT_EQ(r["state"]["error"].get<std::string>().rfind(
                "state not managed for field `state` on command `needs_state`", 0),
            0u);
  EXPECT_EQ(r["tray"], rejected("plugin tray not found"));
  EXPECT_EQ(r["image"],
            rejected("image new takes a byte body: width and height (32-bit little-endian), then RGBA"));
  EXPECT_EQ(r["app_name"], resolved("Yarvo-test"));
  EXPECT_EQ(r["title"], resolved("window shell test"));
  // Joining also resolves the result: `/a` and `b/../c` give `/a/b/../c`, which becomes `/a/c`.
  EXPECT_EQ(r["join"], resolved("/a/c"));
  EXPECT_EQ(r["devtools"], resolved(nullptr));
  const Json& paths = r["paths"];
  EXPECT_EQ(paths["dirname"], resolved("/a/b"));
  // The root has no parent folder, and that is an error, not null or `/`; `no_ext` below works the
  // same way.
  EXPECT_EQ(paths["root_dirname"]["type"], "string");
  EXPECT_EQ(paths["basename"], resolved("c"));
  EXPECT_EQ(paths["extname"], resolved("gz"));
  EXPECT_EQ(paths["no_ext"]["type"], "string");
  EXPECT_EQ(paths["absolute"], resolved(false));
  EXPECT_EQ(paths["normalize"], resolved("/a/c"));
  ASSERT_EQ(paths["app_data"]["ok"], true);
  // The folder in front depends on the user's environment, so the end of the path is compared,
  // which is the app's identifier and the `db` asked for.
  const std::string app_data = paths["app_data"]["value"];
  EXPECT_EQ(app_data.substr(app_data.size() - std::string("/io.yarvo.desktop.test/db").size()),
            "/io.yarvo.desktop.test/db");
  EXPECT_EQ(paths["bad_dir"], rejected("unknown base directory `nowhere`"));
  EXPECT_EQ(r["windows"], resolved(Json::array({"main"})));
  EXPECT_EQ(r["visible"], resolved(true));
  EXPECT_EQ(r["webviews"], resolved(Json::array({Json{{"label", "main"}, {"windowLabel", "main"}}})));
  EXPECT_EQ(r["identifier"], resolved("io.yarvo.desktop.test"));
  EXPECT_EQ(r["multi"], resolved(true));
  // `title` was answered above and `set_title` is refused: the grants go by single command, not by
  // plugin.
  EXPECT_EQ(r["closed_platform"], rejected("Command plugin:window|set_title not allowed by ACL"));
}

// The base folders from the environment the shell was started with, where
// the XDG rules call a relative value invalid: it counts as unset.
TEST(WindowShellBridge, BaseFoldersIgnoreRelativeValues) {
  YARVO_REQUIRE_DISPLAY();
  const std::string root = yarvo::testing::make_temp_dir("base-folders").string();
  const std::string home = root + "/home", data = root + "/data", id = "io.yarvo.desktop.test";
  struct Case {
    std::string name;
    std::map<std::string, std::optional<std::string>> environment;
    Json folders;
  };
  // To follow a relative value through: in the first case `XDG_CONFIG_HOME` is `relative/config`,
  // so `config` falls back to `.config` under HOME and `appConfig` adds the identifier to that. In
  // the second HOME itself is relative, so `home` becomes `/` and the folders derived from it
  // follow, such as `/.local/bin`; `data` and `cache` have absolute values and keep them. The
  // runtime folder has no fallback: with the variable removed the call is rejected.
  const Case cases[] = {
      {"relative_and_empty_folders",
       {{"HOME", home},
        {"XDG_CONFIG_HOME", "relative/config"},
        {"XDG_DATA_HOME", data},
        {"XDG_CACHE_HOME", ""},
        {"XDG_RUNTIME_DIR", std::nullopt}},
       {{"home", resolved(home)},
        {"config", resolved(home + "/.config")},
        {"appConfig", resolved(home + "/.config/" + id)},
        {"data", resolved(data)},
        {"appLog", resolved(data + "/" + id + "/logs")},
        {"cache", resolved(home + "/.cache")},
        {"executable", resolved(home + "/.local/bin")},
        {"runtime", rejected("no runtime folder is set for this user")}}},
      {"relative_home",
       {{"HOME", "relative/home"},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"XDG_DATA_HOME", data},
        {"XDG_CACHE_HOME", root + "/cache"},
        {"XDG_RUNTIME_DIR", root}},
       {{"home", resolved("/")},
        {"config", resolved("/.config")},
        {"appConfig", resolved("/.config/" + id)},
        {"data", resolved(data)},
        {"appLog", resolved(data + "/" + id + "/logs")},
        {"cache", resolved(root + "/cache")},
        {"executable", resolved("/.local/bin")},
        {"runtime", resolved(root)}}},
  };
  for (const Case& c : cases) {
    Scenario scenario;
    scenario.open = "index.html";
    scenario.environment = c.environment;
    scenario.pages["index.html"] = page(R"(
  const r = {};
  for (const directory of ['home', 'config', 'appConfig', 'data', 'appLog', 'cache', 'executable', 'runtime'])
    r[directory] = await settle(ipc.invoke('plugin:path|resolve_directory', { directory }));
  await report(r);
)");
    // EXPECT lets the second case run when the first fails, and the name tells which one it was.
    EXPECT_EQ(must_report(run_scenario(scenario)), c.folders) << c.name;
  }
}

// The script goes past `ipc` and posts to the raw handler, with a wrong key or none, both as an
// object and as text made of key, command and arguments on separate lines. `echo` is granted to
// this window, as the first test shows, so it is the key that stops these calls and not a missing
// grant.
TEST(WindowShellBridge, WrongKeyNeverReachesTheCheckOrTheRouter) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.open = "index.html";
  scenario.pages["index.html"] = page(R"(
  const handler = window.webkit.messageHandlers.yarvoIpc;
  // Answers come as the envelope's JSON text.
  const channel = { postMessage: async m => JSON.parse(await handler.postMessage(m)) };
  const r = {};
  r.wrong = await channel.postMessage({ key: '0000000000000000000a', cmd: 'echo', args: { value: 1 } });
  r.missing = await channel.postMessage({ cmd: 'echo', args: { value: 1 } });
  r.wrong_text = await channel.postMessage('0000000000000000000a\necho\n{"value":1}');
  r.short_text = await channel.postMessage('echo');
  r.api_hides_key = Object.keys(ipc).indexOf('key') < 0 && !('__YV_KEY' in window);
  await report(r);
)");
  const AppRun run = run_scenario(scenario);
  const Json r = must_report(run);
  const Json refused = {{"ok", false}, {"error", "invalid invoke key"}};
  EXPECT_EQ(r["wrong"], refused);
  EXPECT_EQ(r["missing"], refused);
  EXPECT_EQ(r["wrong_text"], refused);
  EXPECT_EQ(r["short_text"], refused);
  EXPECT_EQ(r["api_hides_key"], true);
  EXPECT_FALSE(routed(run, "echo"));
}

TEST(WindowShellBridge, SubFrameCannotCall) {
  YARVO_REQUIRE_DISPLAY();
  // A sandboxed frame has its own origin and no way into the top frame.
  const std::string frame = R"(<script>
  (async () => {
    const out = { api: typeof window.__YV_IPC, init: typeof window.__TEST_INIT };
    try {
      const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.yarvoIpc;
      out.direct = channel ? JSON.parse(await channel.postMessage({ key: 'guess', cmd: 'echo', args: { value: 1 } }))
                           : 'no channel';
    } catch (error) { out.direct = 'threw'; }
    parent.postMessage(out, '*');
  })();
</script>)";
  std::string escaped;
  // A double quote would end the `srcdoc` attribute the frame is placed in; the HTML parser turns
  // `&quot;` back into a quote before the frame is loaded.
  for (char c : frame) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
  Scenario scenario;
  scenario.open = "index.html";
  scenario.pages["index.html"] =
      page(R"(
  const fromFrame = await new Promise(resolve => window.addEventListener('message', e => resolve(e.data)));
  await report({ frame: fromFrame, top: typeof ipc });
)",
           "<iframe sandbox=\"allow-scripts\" srcdoc=\"" + escaped + "\"></iframe>");
  const AppRun run = run_scenario(scenario);
  const Json r = must_report(run);
  EXPECT_EQ(r["top"], "object");
  EXPECT_EQ(r["frame"]["api"], "undefined");
  EXPECT_EQ(r["frame"]["init"], "undefined") << "init scripts run in the top frame only";
  const Json direct = r["frame"]["direct"];
  // One of three outcomes will do: the frame sees no channel, posting to it throws, or the guessed
  // key is refused. What must hold in each is that `echo` is not routed.
  EXPECT_TRUE(direct == "no channel" || direct == "threw" ||
              direct == Json({{"ok", false}, {"error", "invalid invoke key"}}))
      << direct;
  EXPECT_FALSE(routed(run, "echo"));
}

// `echo` was answered for the local page under the same window label and is refused here, so the
// address decides and not the label. The value `http:` proves that the page really came over http.
TEST(WindowShellBridge, RemotePageIsJudgedByItsAddress) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.remote = true;
  scenario.open = "remote.html";
  scenario.pages["remote.html"] = page(R"(
  const r = {};
  r.refused = await settle(ipc.invoke('echo', { value: 1 }));
  r.admitted = await settle(ipc.invoke('echo_remote', { value: location.protocol }));
  await report(r);
)");
  const AppRun run = run_scenario(scenario);
  const Json r = must_report(run);
  EXPECT_EQ(r["refused"], rejected("Command echo not allowed by ACL"));
  EXPECT_EQ(r["admitted"], resolved("http:"));
  EXPECT_FALSE(routed(run, "echo"));
}

// The page is local, as in the first test, and the label is what differs, so the refusals come
// from the label.
TEST(WindowShellBridge, WindowNotInTheTableIsRefused) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.open = "index.html";
  scenario.label = "yarvo-game";
  // Only `report` is granted to this label.
  scenario.pages["index.html"] = page(R"(
  await report({ echo: await settle(ipc.invoke('echo', { value: 1 })),
                 platform: await settle(ipc.invoke('plugin:app|name')) });
)");
  const AppRun run = run_scenario(scenario);
  const Json r = must_report(run);
  EXPECT_EQ(r["echo"], rejected("Command echo not allowed by ACL"));
  EXPECT_EQ(r["platform"], rejected("Command plugin:app|name not allowed by ACL"));
  EXPECT_FALSE(routed(run, "echo"));
}

// Two listeners hear the first ping. One is then removed and must miss the second, while the other
// lets the script wait for the first. The page then emits an event of its own, to show that events
// from either side reach `listen`.
TEST(WindowShellBridge, NativeEventsReachListeners) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.open = "index.html";
  scenario.pages["index.html"] = page(R"(
  const heard = [];
  const stop = await ipc.listen('yarvo://native-ping', e => heard.push(e.payload));
  const native = new Promise(resolve => ipc.listen('yarvo://native-ping', e => resolve(e)));
  await ipc.invoke('emit_native', { event: 'yarvo://native-ping', payload: { n: 1, text: 'a"b' } });
  const first = await native;
  await stop();
  await ipc.invoke('emit_native', { event: 'yarvo://native-ping', payload: { n: 2 } });
  const fromPage = new Promise(resolve => ipc.listen('page-ev', e => resolve(e.payload)));
  await ipc.emit('page-ev', [1, 2]);
  const r = { first: first.payload, name: first.event, heard: heard, page: await fromPage,
              bad_name: await settle(ipc.emit('bad name', 1)) };
  await new Promise(resolve => setTimeout(resolve, 200));
  r.heard_after = heard.length;
  await report(r);
)");
  const AppRun run = run_scenario(scenario);
  const Json r = must_report(run);
  EXPECT_EQ(r["first"], Json({{"n", 1}, {"text", "a\"b"}}));
  EXPECT_EQ(r["name"], "yarvo://native-ping");
  EXPECT_EQ(r["page"], Json({1, 2}));
  // The script waits 200 ms before it counts, so a late delivery of the second ping would still be
  // noticed.
  EXPECT_EQ(r["heard_after"], 1) << "an unlistened handler heard a later event";
  EXPECT_EQ(r["bad_name"]["type"], "string");
}

// The page replaces `JSON.parse` after it has begun to listen, so delivery breaks if it depends on
// the parser the page can see. Three events come from the shell and the fourth from the page, to
// the same listener. The wait ends after 3 seconds, so a lost event gives a short list in the
// report and not a hang.
TEST(WindowShellBridge, EventsArriveInOrderWhateverThePageDoesToTheJsonParser) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.open = "index.html";
  scenario.pages["index.html"] = page(R"(
  const heard = [];
  await ipc.listen('yarvo://native-ping', e => heard.push(e.payload.n));
  JSON.parse = () => { throw new Error('replaced by the page'); };
  for (let n = 1; n <= 3; n++) await ipc.invoke('emit_native', { event: 'yarvo://native-ping', payload: { n } });
  await ipc.emit('yarvo://native-ping', { n: 4 });
  const end = Date.now() + 3000;
  while (heard.length < 4 && Date.now() < end) await new Promise(resolve => setTimeout(resolve, 20));
  await report({ heard });
)");
  EXPECT_EQ(must_report(run_scenario(scenario))["heard"], Json({1, 2, 3, 4}));
}

// The slow call goes out first and takes 400 ms, but must not hold up the quick one sent after it.
// If the shell worked through them one at a time, `worker done` would come first.
TEST(WindowShellBridge, WorkerCommandRepliesAfterALaterMainCommand) {
  YARVO_REQUIRE_DISPLAY();
  Scenario scenario;
  scenario.open = "index.html";
  scenario.pages["index.html"] = page(R"(
  const order = [];
  const slow = ipc.invoke('slow_worker', { ms: 400 }).then(v => order.push(v));
  const quick = ipc.invoke('quick_main').then(v => order.push(v));
  await Promise.all([slow, quick]);
  await report({ order: order });
)");
  const Json r = must_report(run_scenario(scenario));
  EXPECT_EQ(r["order"], Json({"main done", "worker done"}));
}

TEST(WindowShellBridge, OldPageCallsDuringNavigationAreJudgedByTheOldAddress) {
  YARVO_REQUIRE_DISPLAY();
  // The page on 127.0.0.1 has the shell load a page on localhost whose
  // answer the server holds back, and keeps calling `probe` (granted to
  // localhost pages only) while the new address is merely provisional.
  Scenario scenario;
  // Both addresses have the same scheme and port and differ in host, so whether `probe` is granted
  // turns on the host.
  scenario.remote = true;
  scenario.open = "leave.html";
  scenario.pages["leave.html"] = page(R"(
  const loading = await ipc.invoke('load_url', { url: 'http://localhost:' + location.port + '/slow/landing.html' });
  if (loading !== true) await report({ load_refused: loading });
  setInterval(() => {
    ipc.invoke('probe', {});
    ipc.invoke('mark', { from: 'old page' });
  }, 20);
)");
  // Its probe carries `from: new page`, so in the routed lines it cannot be taken for the old
  // page's `probe {}`.
  scenario.pages["landing.html"] = page(R"(
  await report({ landed: location.host.split(':')[0], probe: await settle(ipc.invoke('probe', { from: 'new page' })) });
)");
  const AppRun run = run_scenario(scenario);
  const Json r = must_report(run);
  EXPECT_EQ(r["landed"], "localhost");
  EXPECT_EQ(r["probe"], resolved(nullptr)) << "the new page itself may call";
  int old_page_calls = 0;
  for (const auto& line : run.routed) {
    if (line == R"(mark {"from":"old page"})") ++old_page_calls;
    EXPECT_NE(line, "probe {}") << "an old page's call was judged by the provisional address";
  }
  // Without these marks the absence of `probe {}` would prove nothing, as the old page might not
  // have called at all. At one round every 20 ms, three rounds need the navigation to last about
  // 60 ms.
  EXPECT_GE(old_page_calls, 3) << "the old page did not call during the navigation";
}

}  // namespace
}  // namespace yarvo::shell::testing
