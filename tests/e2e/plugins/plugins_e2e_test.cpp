// The image, menu and resource plugins in a real shell: pages of the panel
// host, served by the service stand-in, call them through the bridge, and
// probes of the test shell read the menus back from GTK and press keys.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "src/config/build_settings.h"
#include "support/json.h"
#include "tests/e2e/mainroad/desktop.h"
#include "tests/fakes/fake_service.h"
#include "tests/fakes/netns.h"
#include "tests/fakes/page_prelude.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/image_fixtures.h"

namespace yarvo {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kHost(config::kServiceHost);
// Strings at namespace scope in one file are initialised from top to bottom, so this line has to
// stay below kHost, which it reads. run() puts this origin in front of a window address that names
// none of its own.
const std::string kOrigin = "https://" + kHost;
// Used from both sides: run() copies the served fixtures out of this folder, and html() hands its
// path to the pages as FIXTURES, which they extend and pass to image|from_path. So the path has to
// open from the test and from the shell alike. It is written between single quotes in the page
// script and must therefore hold no quote and no backslash.
const std::string kFixtures = PLUGINS_FIXTURES;

// After the shared prelude.
const char* const kHelpers = R"(
const inv = (cmd, args) => ipc.invoke(cmd, args);
// The body of image|new: width and height, then the pixels.
function imageBody(width, height, pixels) {
  const body = new Uint8Array(8 + pixels.length);
  const view = new DataView(body.buffer);
  view.setUint32(0, width, true);
  view.setUint32(4, height, true);
  body.set(pixels, 8);
  return body;
}
const bytesOf = text => Array.from(atob(text), c => c.charCodeAt(0));
const fetchBytes = async path => new Uint8Array(await (await fetch(path)).arrayBuffer());
const report = result => inv('report', { result });
)";

// The 28 commands of the three plugins.
const std::vector<std::string> kCommands = {"plugin:image|new",
                                            "plugin:image|from_bytes",
                                            "plugin:image|from_path",
                                            "plugin:image|rgba",
                                            "plugin:image|size",
                                            "plugin:menu|new",
                                            "plugin:menu|append",
                                            "plugin:menu|prepend",
                                            "plugin:menu|insert",
                                            "plugin:menu|remove",
                                            "plugin:menu|remove_at",
                                            "plugin:menu|items",
                                            "plugin:menu|get",
                                            "plugin:menu|popup",
                                            "plugin:menu|create_default",
                                            "plugin:menu|set_as_app_menu",
                                            "plugin:menu|set_as_window_menu",
                                            "plugin:menu|text",
                                            "plugin:menu|set_text",
                                            "plugin:menu|is_enabled",
                                            "plugin:menu|set_enabled",
                                            "plugin:menu|set_accelerator",
                                            "plugin:menu|set_as_windows_menu_for_nsapp",
                                            "plugin:menu|set_as_help_menu_for_nsapp",
                                            "plugin:menu|is_checked",
                                            "plugin:menu|set_checked",
                                            "plugin:menu|set_icon",
                                            "plugin:resources|close"};

// Wraps a test script into a full page. The prelude and the helpers come first because the script
// calls them, and the body stands before the script element so that the script can find its
// elements while it runs. The script runs inside an async function, so it may await at its top
// level. A rejection it doesn't handle ends in the catch, which reports {crashed: text}; run()
// fails the test for such a report. Calls wrapped in settle become answers instead and do not end
// the page.
std::string html(const std::string& script, const std::string& body = "") {
  return "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>" + body + "<script>" +
         fakes::kPagePrelude + kHelpers + "const FIXTURES = '" + kFixtures + "';\n(async () => {\n" + script +
         "\n})().catch(e => report({ crashed: String(e) }));</script></body></html>";
}

// One entry of the service's route list. The script goes through html(), so callers pass only the
// statements of the test, and body only where the page needs elements of its own. Routes are
// collected in a JSON array; run() adds the image fixtures to its own copy.
Json page_route(const std::string& path, const std::string& script, const std::string& body = "") {
  return Json{{"method", "GET"},
              {"path", path},
              {"headers", {{"Content-Type", "text/html; charset=utf-8"}}},
              {"body", html(script, body)}};
}

// ok() and refused() build the two shapes a page gets from settle, so a test can compare a whole
// answer at once: an unexpected field or another error text fails the comparison. A command that
// answers nothing is ok(nullptr), which is {"ok": true, "value": null}.
Json ok(Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; }
Json refused(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }

// Fixture for the cases below. SetUp() prepares the display and the environment, then the test
// body calls run() with its routes and windows and checks the reports that come back. The page
// scripts do the acting; the C++ side compares what they reported, after the shell has ended.
// output_ keeps the shell's text so that a failed assertion can show it.
class Plugins : public ::testing::Test {
 protected:
  // The display has to exist and DISPLAY has to name it before run() starts the shell, which is
  // why both happen here and not in run(). A fatal failure in SetUp() makes googletest leave out
  // the test body.
  void SetUp() override {
    YARVO_REQUIRE_NETNS();
    YARVO_REQUIRE_DISPLAY();
    // Popups grab the pointer and the keyboard, and xdotool's keys go to
    // whatever has the focus: each case has a display of its own, so that no
    // other test's windows take either.
    auto display = desktop::PrivateDisplay::start();
    // Must stay fatal: the next line dereferences the result, and without a display of its own a
    // case would send its keys to whichever display the environment named before.
    ASSERT_TRUE(display.ok()) << display.error();
    // Kept in the fixture because the display has to outlive SetUp() and last for the whole test
    // body. The variable below is set with overwrite on, so each case replaces the display name
    // left by the case before it in the same process.
    display_ = std::move(*display);
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    // The proxy also reaches the stand-in as "localhost", a host outside the
    // service domain that the namespace's certificate names.
    std::string hosts;
    // Every name gets a space behind it, the last one included, so the search below can look for
    // "localhost " and not match a longer name that merely starts that way. For example the names
    // a.test and localhost give "a.test localhost ", which is found, and the variable is left
    // alone; with a.test alone it becomes "a.test localhost".
    for (const auto& host : fakes::service_host_names()) hosts += host + " ";
    if (hosts.find("localhost ") == std::string::npos)
      ::setenv("YARVO_TEST_HOSTS", (hosts + "localhost").c_str(), 1);
  }

  // Runs the test shell with one window per label=path (the first on the
  // service host unless the path names its origin); the reports by label.
  std::map<std::string, Json> run(Json routes,
                                  const std::vector<std::pair<std::string, std::string>>& windows) {
    // routes was passed by value, so these additions stay out of the caller's array, and a test
    // that calls run() again starts from its own routes. body_file is a bare name here and relies
    // on the copies made further down in the service's folder; the test with generated images
    // gives full paths instead.
    for (const char* fixture : {"rgba-3x2.png", "corrupt.png", "bgra-2x2.ico"}) {
      routes.push_back(Json{{"method", "GET"},
                            {"path", std::string("/fixtures/") + fixture},
                            {"headers", {{"Content-Type", "application/octet-stream"}}},
                            {"body_file", fixture}});
    }
    fakes::StandInOptions options;
    options.folder = yarvo::testing::make_temp_dir("plugins");
    // The same three names as in the route loop above: a fixture added to one list needs to be in
    // the other. copy_file without an error code throws when the source is missing or the target
    // exists, which the fresh folder rules out for the target.
    for (const char* fixture : {"rgba-3x2.png", "corrupt.png", "bgra-2x2.ico"}) {
      fs::copy_file(fs::path(kFixtures) / fixture, options.folder / fixture);
    }
    // ASSERT macros return without a value and so cannot be used in a function that returns a map.
    // Failures here are recorded with EXPECT and followed by an explicit return of an empty map;
    // the callers' own ASSERT on the reports then ends the test before they index anything.
    auto service = fakes::FakeService::start(routes, options);
    EXPECT_TRUE(service.ok()) << (service.ok() ? "" : service.error());
    if (!service.ok()) return {};
    // Moved into the fixture so that the service lives on after run() returns. When a test calls
    // run() twice, the assignment replaces the service of the first call.
    service_ = std::move(*service);
    std::vector<std::string> argv = {PLUGINS_TEST_APP};
    for (const auto& [label, address] : windows) {
      argv.push_back(label + "=" + (address.rfind("https://", 0) == 0 ? address : kOrigin + address));
    }
    // All windows of a case live in this one shell process, which is what lets their pages hand
    // values to each other with put and take. The limit covers the whole run, so the waits inside
    // the page scripts have to fit into it together.
    auto captured = service_->run(argv, std::chrono::seconds(150));
    EXPECT_TRUE(captured.ok()) << (captured.ok() ? "" : captured.error());
    if (!captured.ok()) return {};
    output_ = captured->stdout_bytes + captured->stderr_bytes;
    std::map<std::string, Json> reports;
    // Picks the reports out of the shell's standard output. A line such as `REPORT main
    // {"bar":null}` gives the word REPORT, the label main and the remaining text, whose leading
    // space the JSON parser ignores. Other lines are passed over. Parsing is told not to throw, so
    // broken text becomes a discarded value rather than an exception, and a second report under
    // one label replaces the first.
    std::istringstream lines(captured->stdout_bytes);
    for (std::string word, label, rest; lines >> word >> label && std::getline(lines, rest);) {
      if (word == "REPORT") reports[label] = Json::parse(rest, nullptr, false);
    }
    // A window that never reported shows up here, with the shell's output beside it. The check
    // does not end the test, so callers still assert that their label is present before they use
    // at(), which would throw for a missing one.
    EXPECT_EQ(reports.size(), windows.size()) << output_;
    // The field comes from the catch in html(). The message names the window and carries the error
    // text, which says more than the comparisons that fail afterwards because the page stopped
    // halfway.
    for (const auto& [label, report] : reports)
      EXPECT_FALSE(report.contains("crashed")) << label << ": " << report;
    return reports;
  }

  // Members are destroyed in reverse order of declaration, so the display, declared first, goes
  // after the service. Keep it first.
  std::unique_ptr<desktop::PrivateDisplay> display_;
  std::unique_ptr<fakes::FakeService> service_;
  std::string output_;
};

// Every plugin's arguments: each read by its kind with the shared texts, in
// the command's own order, and where a command checks a handle before it
// reads the rest, the handle's answer comes first.
TEST_F(Plugins, ArgumentsAreReadInEachCommandsOrderWithTheSharedTexts) {
  // The page makes one live menu and one plain item, then sends a table of deliberately wrong
  // calls one after another and keeps each settled answer under its name. Many calls are wrong in
  // two places, and the error shows which was looked at first: {directory: 'nope', path: 3} has to
  // complain about path, not about the unknown folder. For the menu commands a Closed and a Type
  // case form a pair: the same bad value is sent with handle 999999 and with a live one, and only
  // the live one may get as far as the type error.
  const auto reports = run(Json::array({page_route("/test/main.html", R"(
    const BYTES = new Uint8Array([1, 2, 3]);
    const menu = await inv('plugin:menu|new', {});
    const [item] = await inv('plugin:menu|append', { rid: menu, items: [{ text: 'a' }] });
    const calls = {
      normalizeMissing: ['path|normalize', {}],
      joinMixed: ['path|join', { paths: ['a', 1] }],
      basenameExt: ['path|basename', { path: 'a/b.txt', ext: 5 }],
      resolveBytes: ['path|resolve_directory', BYTES],
      resolvePathBeforeFolder: ['path|resolve_directory', { directory: 'nope', path: 3 }],
      resolveUnknown: ['path|resolve_directory', { directory: 'nope' }],
      visibleLabel: ['window|is_visible', { label: 3 }],
      visibleNobody: ['window|is_visible', { label: 'nobody' }],
      pointMissingY: ['window|monitor_from_point', { x: 1 }],
      pointX: ['window|monitor_from_point', { x: 'a', y: 1 }],
      activityBytes: ['window|activity_name', BYTES],
      versionBytes: ['app|version', BYTES],
      listenNameBeforePage: ['event|listen', { event: 'bad name', page: 5 }],
      listenPage: ['event|listen', { event: 'fine', page: 5 }],
      unlistenMissing: ['event|unlisten', { event: 'fine' }],
      unlistenNameBeforeId: ['event|unlisten', { event: 'bad name', eventId: 'x' }],
      emitToTarget: ['event|emit_to', { event: 'fine', target: 5 }],
      emitToNameBeforeTarget: ['event|emit_to', { event: 'bad name', target: 5 }],
      emitToBytes: ['event|emit_to', BYTES],
      emitBytes: ['event|emit', BYTES],
      emitToLabel: ['event|emit_to', { event: 'fine', target: { label: 'main' }, payload: 1 }],
      fromBytesJson: ['image|from_bytes', {}],
      fromPathType: ['image|from_path', { path: 1 }],
      rgbaType: ['image|rgba', { rid: '1' }],
      sizeBytes: ['image|size', BYTES],
      menuNewItems: ['menu|new', { items: 5 }],
      menuNewBytes: ['menu|new', BYTES],
      appendItems: ['menu|append', { rid: menu, items: {} }],
      insertPositionFirst: ['menu|insert', { items: [] }],
      insertRid: ['menu|insert', { position: 0, items: [] }],
      removeItem: ['menu|remove', { rid: menu }],
      removeAtNegative: ['menu|remove_at', { rid: menu, position: -1 }],
      getId: ['menu|get', { rid: menu, id: 5 }],
      setTextClosed: ['menu|set_text', { rid: 999999 }],
      setTextMenu: ['menu|set_text', { rid: menu }],
      setTextMissing: ['menu|set_text', { rid: item }],
      setEnabledClosed: ['menu|set_enabled', { rid: 999999, enabled: 'x' }],
      setEnabledType: ['menu|set_enabled', { rid: item, enabled: 'x' }],
      setCheckedPlain: ['menu|set_checked', { rid: item, checked: 'x' }],
      setAcceleratorClosed: ['menu|set_accelerator', { rid: 999999, accelerator: 5 }],
      setAcceleratorType: ['menu|set_accelerator', { rid: item, accelerator: 5 }],
      setIconClosed: ['menu|set_icon', { rid: 999999, icon: 'x' }],
      setIconType: ['menu|set_icon', { rid: item, icon: 'x' }],
      popupClosed: ['menu|popup', { rid: 999999, x: 'a' }],
      popupX: ['menu|popup', { rid: menu, x: 'a' }],
      popupHalf: ['menu|popup', { rid: menu, x: 1 }],
      windowMenuRid: ['menu|set_as_window_menu', { rid: 'x' }],
      windowMenuNull: ['menu|set_as_window_menu', { rid: null }],
      otherDesktopClosed: ['menu|set_as_help_menu_for_nsapp', { rid: 999999 }],
      closeMissing: ['resources|close', {}],
      tray: ['tray|new', {}],
    };
    const out = { menu, item, version: await inv('plugin:app|version', {}) };
    for (const [name, [command, args]] of Object.entries(calls)) {
      out[name] = await settle(inv('plugin:' + command, args));
    }
    await report(out);
  )")}),
                           {{"main", "/test/main.html"}});
  ASSERT_EQ(reports.count("main"), 1u) << output_;
  // A const Json does not create missing keys, and reading one through [] is undefined. Each name
  // that is read below therefore has to be written by the page script.
  const Json& r = reports.at("main");
  // Handle numbers are given out at run time, so the expected texts that mention them are built
  // from what the page reported instead of from fixed numbers.
  const std::string menu = r["menu"].dump(), item = r["item"].dump();
  // The frame shared by argument errors. invalid("path|basename", "ext", reason) gives: invalid
  // args `ext` for command `plugin:path|basename`: reason. The plugin: prefix is added here, so
  // callers pass the command without it, just as the page's table does.
  const auto invalid = [](const std::string& command, const std::string& key, const std::string& reason) {
    return refused("invalid args `" + key + "` for command `plugin:" + command + "`: " + reason);
  };
  // Built on invalid(), so the command and the key each appear twice in the text: invalid args
  // `path` for command `plugin:path|normalize`: command plugin:path|normalize missing required key
  // path.
  const auto missing = [&](const std::string& command, const std::string& key) {
    return invalid(command, key, "command plugin:" + command + " missing required key " + key);
  };
  // For calls whose whole payload is a Uint8Array, where there are no keys to look up. The key
  // named is the one the command asks for first. For emit_to that is target, although with
  // ordinary arguments a bad event name is refused before a bad target is. Commands that read no
  // arguments, such as app|version, accept the bytes and answer as usual.
  const auto bytes = [&](const std::string& command, const std::string& key) {
    return invalid(command, key,
                   "command plugin:" + command + " expected a value for key " + key +
                       " but the IPC call used a bytes payload");
  };
  const std::string not_a_string = "invalid type: integer `5`, expected a string";
  // Handles, positions and icons share this range, which ends at 2^32 - 1. The words in front of
  // it differ by the fault: a string such as "1" is an invalid type even though it looks like a
  // number, while -1 is a whole number outside the range and so an invalid value.
  const std::string u32 = "a whole number from 0 to 4294967295";
  const std::string bad_event =
      "invalid event name `bad name`: only letters, digits and the characters - / : _ are allowed";
  // 999999 fits the range above, so it is read without complaint and fails only when the handle is
  // looked up. That makes it the probe for whether the lookup comes before the remaining arguments
  // are read.
  const std::string not_open = "resource 999999 is not open in this window";
  // Keyed by the names in the page's table. Some entries only prove an order together:
  // insertPositionFirst sends neither position nor rid and is told about position, insertRid adds
  // the position and is told about rid. Three entries expect success: the version asked with
  // bytes, an emit_to with a proper target, and a window menu set to null, which counts as giving
  // no menu.
  const std::map<std::string, Json> expected = {
      {"normalizeMissing", missing("path|normalize", "path")},
      {"joinMixed", invalid("path|join", "paths", "invalid type: integer `1`, expected a string")},
      {"basenameExt", invalid("path|basename", "ext", not_a_string)},
      {"resolveBytes", bytes("path|resolve_directory", "directory")},
      {"resolvePathBeforeFolder",
       invalid("path|resolve_directory", "path", "invalid type: integer `3`, expected a string")},
      {"resolveUnknown", refused("unknown base directory `nope`")},
      {"visibleLabel", invalid("window|is_visible", "label", "invalid type: integer `3`, expected a string")},
      {"visibleNobody", refused("window not found: nobody")},
      {"pointMissingY", missing("window|monitor_from_point", "y")},
      {"pointX", invalid("window|monitor_from_point", "x", "invalid type: string \"a\", expected a number")},
      {"activityBytes", refused("plugin:window|activity_name is not available on this platform")},
      {"versionBytes", ok(r["version"])},
      {"listenNameBeforePage", refused(bad_event)},
      {"listenPage", invalid("event|listen", "page", not_a_string)},
      {"unlistenMissing", missing("event|unlisten", "eventId")},
      {"unlistenNameBeforeId", refused(bad_event)},
      {"emitToTarget", refused("emit_to needs a target label")},
      {"emitToNameBeforeTarget", refused(bad_event)},
      {"emitToBytes", bytes("event|emit_to", "target")},
      {"emitBytes", bytes("event|emit", "event")},
      {"emitToLabel", ok(nullptr)},
      {"fromBytesJson", refused("image from_bytes takes the image file's bytes as a byte body")},
      {"fromPathType", invalid("image|from_path", "path", "invalid type: integer `1`, expected a string")},
      {"rgbaType", invalid("image|rgba", "rid", "invalid type: string \"1\", expected " + u32)},
      {"sizeBytes", bytes("image|size", "rid")},
      {"menuNewItems", refused("invalid args `items` for command `plugin:menu|new`: expected a list")},
      {"menuNewBytes", bytes("menu|new", "items")},
      {"appendItems", refused("invalid args `items` for command `plugin:menu|append`: expected a list")},
      {"insertPositionFirst", missing("menu|insert", "position")},
      {"insertRid", missing("menu|insert", "rid")},
      {"removeItem", missing("menu|remove", "item")},
      {"removeAtNegative",
       invalid("menu|remove_at", "position", "invalid value: integer `-1`, expected " + u32)},
      {"getId", invalid("menu|get", "id", not_a_string)},
      {"setTextClosed", refused(not_open)},
      {"setTextMenu", refused("resource " + menu + " is not a menu item")},
      {"setTextMissing", missing("menu|set_text", "text")},
      {"setEnabledClosed", refused(not_open)},
      {"setEnabledType",
       invalid("menu|set_enabled", "enabled", "invalid type: string \"x\", expected a boolean")},
      {"setCheckedPlain", refused("menu item " + item + " is not a check item")},
      {"setAcceleratorClosed", refused(not_open)},
      {"setAcceleratorType", invalid("menu|set_accelerator", "accelerator", not_a_string)},
      {"setIconClosed", refused(not_open)},
      {"setIconType", invalid("menu|set_icon", "icon", "invalid type: string \"x\", expected " + u32)},
      {"popupClosed", refused(not_open)},
      {"popupX", invalid("menu|popup", "x", "invalid type: string \"a\", expected a number")},
      {"popupHalf", refused("popup takes both `x` and `y`, or neither")},
      {"windowMenuRid",
       invalid("menu|set_as_window_menu", "rid", "invalid type: string \"x\", expected " + u32)},
      {"windowMenuNull", ok(nullptr)},
      {"otherDesktopClosed", refused(not_open)},
      {"closeMissing", missing("resources|close", "rid")},
      {"tray", refused("plugin tray not found")},
  };
  // Walks the expected answers, not the reported ones, so a call added to the page is checked only
  // once it has an entry here too. EXPECT lets one run list every answer that differs.
  for (const auto& [name, answer] : expected) EXPECT_EQ(r[name], answer) << name;
}

// Expects COMMANDS to be declared in front of it, which every_command_script() does. Each command
// gets the same {rid: 1}, which is wrong or incomplete for many of them; if arguments were read
// before access was checked, those commands would answer with an argument error instead of the
// refusal.
const char* const kCallEveryCommand = R"(
  const out = {};
  for (const cmd of COMMANDS) out[cmd] = await settle(inv(cmd, { rid: 1 }));
  await report(out);
)";

// Dumped JSON is also a valid JavaScript array, so the page calls exactly the list that the test
// later walks, and the two cannot drift apart.
std::string every_command_script() {
  return "const COMMANDS = " + Json(kCommands).dump() + ";\n" + kCallEveryCommand;
}

// Four windows in one shell. main decodes and makes images and collects errors; private-1 makes an
// image, publishes its handle as 'theirs' and keeps its page alive until main has put 'tried', so
// main's attempts meet a handle that is really open elsewhere. The round trip sends 64 x 32 x 4 =
// 8192 bytes that run 7, 38, 69 and so on; as 31 is odd, each stretch of 256 bytes holds every
// byte value once, so swapped channels or shifted rows would show. The other two windows only
// collect refusals.
TEST_F(Plugins, ImagesDecodeRoundTripAndRefuseBadInputWhileHandlesStayInTheirWindow) {
  const auto reports = run(Json::array({page_route("/test/main.html", R"(
    const out = {};
    const describe = async rid => ({
      size: await inv('plugin:image|size', { rid }),
      rgba: bytesOf(await inv('plugin:image|rgba', { rid })),
    });
    out.png = await describe(await inv('plugin:image|from_bytes', await fetchBytes('/fixtures/rgba-3x2.png')));
    out.ico = await describe(await inv('plugin:image|from_path', { path: FIXTURES + '/bgra-2x2.ico' }));
    out.pngFromPath = await describe(await inv('plugin:image|from_path', { path: FIXTURES + '/rgba-3x2.png' }));

    const pixels = new Uint8Array(64 * 32 * 4);
    for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 31 + 7) & 255;
    const made = await inv('plugin:image|new', imageBody(64, 32, pixels));
    const back = bytesOf(await inv('plugin:image|rgba', { rid: made }));
    out.roundTrip = back.length === pixels.length && back.every((v, i) => v === pixels[i]);
    out.madeSize = await inv('plugin:image|size', { rid: made });

    out.errors = {};
    const errors = out.errors;
    errors.corrupt = await settle(inv('plugin:image|from_bytes', await fetchBytes('/fixtures/corrupt.png')));
    errors.tall = await settle(inv('plugin:image|from_path', { path: FIXTURES + '/tall-1x100000.png' }));
    errors.decoded65 = await settle(inv('plugin:image|from_path', { path: FIXTURES + '/decoded-65mib.png' }));
    errors.missing = await settle(inv('plugin:image|from_path', { path: FIXTURES + '/no-such.png' }));
    errors.directory = await settle(inv('plugin:image|from_path', { path: FIXTURES }));
    errors.notImage = await settle(inv('plugin:image|from_bytes', new TextEncoder().encode('<svg></svg>')));
    errors.shortPixels = await settle(inv('plugin:image|new', imageBody(4, 4, new Uint8Array(10))));
    errors.wide = await settle(inv('plugin:image|new', imageBody(16385, 1, new Uint8Array(0))));
    errors.json = await settle(inv('plugin:image|new', { width: 1, height: 1 }));
    errors.hugeBody = await settle(inv('plugin:image|new', new Uint8Array(21 << 20)));

    const menu = await inv('plugin:menu|new', {});
    errors.menuAsImage = await settle(inv('plugin:image|size', { rid: menu }));
    out.menu = menu;
    await inv('plugin:resources|close', { rid: made });
    out.made = made;
    out.closed = await settle(inv('plugin:image|size', { rid: made }));
    out.closedTwice = await settle(inv('plugin:resources|close', { rid: made }));

    const theirs = await waitFor(() => inv('take', { key: 'theirs' }), v => v !== null);
    out.theirs = theirs;
    out.theirSize = await settle(inv('plugin:image|size', { rid: theirs }));
    out.theirClose = await settle(inv('plugin:resources|close', { rid: theirs }));
    await inv('put', { key: 'tried', value: true });
    await report(out);
  )"),
                                        page_route("/test/other.html", R"(
    const rid = await inv('plugin:image|new', imageBody(2, 1, new Uint8Array(8)));
    await inv('put', { key: 'theirs', value: rid });
    await waitFor(() => inv('take', { key: 'tried' }), v => v === true);
    await report({ rid, size: await settle(inv('plugin:image|size', { rid })) });
  )"),
                                        page_route("/test/refused.html", every_command_script())}),
                           {{"main", "/test/main.html"},
                            {"private-1", "/test/other.html"},
                            {"splash", "/test/refused.html"},
                            {"private-away", "https://localhost/test/refused.html"}});
  // Fatal, because the at() calls below need all four labels and the splash and private-away
  // reports are read only at the very end.
  ASSERT_EQ(reports.size(), 4u) << output_;
  const Json& r = reports.at("main");

  // What GdkPixbuf gives for the fixtures: straight RGBA, rows top down.
  const Json png_rgba = {255, 0,  0,  255, 0,   255, 0,   128, 0, 0, 255, 0,
                         10,  20, 30, 40,  250, 240, 230, 220, 1, 2, 3,   255};
  // Four numbers per pixel, so a 2 x 2 image has 16 and the 3 x 2 one above has 24. The values
  // include an alpha below 255 with the colours left at full strength, so premultiplied output
  // would not match.
  const Json ico_rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  EXPECT_EQ(r["png"], Json({{"size", {{"width", 3}, {"height", 2}}}, {"rgba", png_rgba}}));
  // The same file once as bytes and once by path: both ways into the decoder have to give the same
  // size and the same pixels.
  EXPECT_EQ(r["pngFromPath"], r["png"]);
  EXPECT_EQ(r["ico"], Json({{"size", {{"width", 2}, {"height", 2}}}, {"rgba", ico_rgba}}));
  // The page compares the bytes itself and reports only the verdict, so the report does not have
  // to carry 8192 numbers.
  EXPECT_EQ(r["roundTrip"], true);
  EXPECT_EQ(r["madeSize"], Json({{"width", 64}, {"height", 32}}));

  const Json& e = r["errors"];
  // Prefixes, not whole texts: what follows "cannot open image" after the colon is left open.
  // Errors from from_path name the file first, those from from_bytes do not. The sizes sit on the
  // limits: 16385 is one pixel over, and it is refused for its side although the body holds no
  // pixels at all; 4096 x 4160 x 4 bytes are 65 MiB with both sides allowed, so only the decoded
  // size can refuse it; 21 MiB is the first whole MiB above the body limit.
  const std::map<std::string, std::string> errors = {
      {"corrupt", "the png image could not be decoded"},
      {"tall", "image `" + kFixtures +
                   "/tall-1x100000.png`: an image of 1 x 100000 pixels is larger than 16384 "
                   "pixels a side"},
      {"decoded65", "image `" + kFixtures +
                        "/decoded-65mib.png`: an image of 4096 x 4160 pixels takes more than "
                        "32 MiB decoded"},
      {"missing", "cannot open image `" + kFixtures + "/no-such.png`: "},
      {"directory", "cannot read image `" + kFixtures + "`: it is a directory"},
      {"notImage", "the data is not a PNG, JPEG or ICO image"},
      {"shortPixels", "image new: 4 x 4 pixels need 64 bytes of RGBA, the body has 10"},
      {"wide", "an image of 16385 x 1 pixels is larger than 16384 pixels a side"},
      {"json", "image new takes a byte body: width and height (32-bit little-endian), then RGBA"},
      {"hugeBody", "a byte body may hold at most 20 MiB"},
      {"menuAsImage", "resource " + r["menu"].dump() + " is not an image"},
  };
  for (const auto& [key, text] : errors) {
    SCOPED_TRACE(key);
    // Has to be fatal. A call that unexpectedly succeeded has no error field, and the next line
    // would read a key that is not there.
    ASSERT_EQ(e[key]["ok"], false) << e[key];
    EXPECT_THAT(e[key]["error"].get<std::string>(), StartsWith(text));
  }

  // Closing releases the handle at once, and closing it again is an error with the same text as
  // any other use of it, not a silent success.
  const std::string closed = "resource " + r["made"].dump() + " is not open in this window";
  EXPECT_EQ(r["closed"], refused(closed));
  EXPECT_EQ(r["closedTwice"], refused(closed));
  // main sees another window's handle exactly as it sees a closed one. This relies on the number
  // not also being one of main's own open handles, or size would have answered for main's image;
  // at this point main still holds three images and a menu.
  const std::string theirs = "resource " + r["theirs"].dump() + " is not open in this window";
  EXPECT_EQ(r["theirSize"], refused(theirs));
  EXPECT_EQ(r["theirClose"], refused(theirs));
  // Nothing changed in the window that owns it.
  EXPECT_EQ(reports.at("private-1")["size"], ok({{"width", 2}, {"height", 1}}));
  EXPECT_GT(r["theirs"].get<int>(), 0);

  // The access check comes first: the splash window, and a granted window
  // label on a host outside the service domain.
  for (const char* label : {"splash", "private-away"}) {
    const Json& calls = reports.at(label);
    // The full text is compared for each command, so a command that did run, or that got as far as
    // reading its arguments, fails here by name.
    for (const std::string& command : kCommands) {
      EXPECT_EQ(calls[command], refused("Command " + command + " not allowed by ACL"))
          << label << " " << command;
    }
  }
}

// Two pages follow each other in one window. The first collects the decoding errors, fills the
// budget and navigates; the second looks at what is left. A navigation discards the script's
// variables, so the results travel through put and take, and both puts are awaited before the
// address changes. Only the second page reports, once, for both.
TEST_F(Plugins, ImagesCutShortOrTooLargeAreRefusedAndAPagesImagesAndTheirBudgetGoWithIt) {
  // Made here: a PNG cut in half (the loader alone takes it as whole, with
  // grey rows), an inflate bomb, a PNG of 16,384 pixels a side, and a small
  // file that decodes to 32 MiB, an eighth of what a page may hold.
  const fs::path made = yarvo::testing::make_temp_dir("made-images");
  const testing::ImageBytes whole = testing::patterned_png(256, 256);
  // Each file is stopped by a different rule. bomb.png announces 100000 pixels a side and fails on
  // the side limit. big.png is at that limit but would need 16384 x 16384 x 4 bytes, which is 1
  // GiB. 32mib.png needs 4096 x 2048 x 4 = 33554432 bytes, exactly the 32 MiB one image may take,
  // so it is accepted and can be used to count against the page's budget.
  const std::map<std::string, testing::ImageBytes> files = {
      {"cut.png", testing::cut(whole, whole.size() / 2)},
      {"bomb.png", testing::inflate_bomb(100000, 100000, 8u << 20)},
      {"big.png", testing::zero_png(16384, 16384)},
      {"32mib.png", testing::zero_png(4096, 2048)},
  };
  Json routes = Json::array();
  for (const auto& [name, bytes] : files) {
    // The files are both served and read from disk, so the same bytes can go through from_bytes
    // and from_path. The route carries the full path because the folder is not the one the service
    // is started with.
    yarvo::testing::write_file(made / name, testing::as_string(bytes));
    routes.push_back(Json{{"method", "GET"},
                          {"path", "/made/" + name},
                          {"headers", {{"Content-Type", "application/octet-stream"}}},
                          {"body_file", (made / name).string()}});
  }
  // Put in front of both page scripts, as each page starts with nothing declared. Dumping the path
  // as JSON gives a quoted and escaped string that JavaScript reads unchanged.
  const std::string made_path = "const MADE = " + Json(made.string()).dump() + ";\n";
  routes.push_back(page_route("/test/main.html", made_path + R"(
    const out = {};
    const fromBytes = async name => settle(inv('plugin:image|from_bytes', await fetchBytes('/made/' + name)));
    out.cut = await fromBytes('cut.png');
    out.cutFromPath = await settle(inv('plugin:image|from_path', { path: MADE + '/cut.png' }));
    out.bomb = await fromBytes('bomb.png');
    out.big = await fromBytes('big.png');
    // All at once: the page's decoded bytes bound how many it keeps.
    const many = await Promise.all(Array.from({ length: 40 },
        () => settle(inv('plugin:image|from_path', { path: MADE + '/32mib.png' }))));
    out.kept = many.filter(r => r.ok).length;
    out.refusedWith = [...new Set(many.filter(r => !r.ok).map(r => r.error))];
    await inv('put', { key: 'old', value: many.find(r => r.ok).value });
    await inv('put', { key: 'first', value: out });
    location.href = '/test/next.html';
  )"));
  // Runs under the same window label as the first page, so a handle or a share of the budget tied
  // to the window instead of the page would still be there. It loads eight images, the full
  // budget: if even one old image still counted, only seven would fit.
  routes.push_back(page_route("/test/next.html", made_path + R"(
    const out = await inv('take', { key: 'first' });
    const old = await inv('take', { key: 'old' });
    out.old = old;
    out.oldSize = await settle(inv('plugin:image|size', { rid: old }));
    out.oldClose = await settle(inv('plugin:resources|close', { rid: old }));
    // The old page's images went with it, and their share of the budget.
    out.keptAfter = (await Promise.all(Array.from({ length: 8 },
        () => settle(inv('plugin:image|from_path', { path: MADE + '/32mib.png' }))))).filter(r => r.ok).length;
    await report(out);
  )"));
  const auto reports = run(routes, {{"main", "/test/main.html"}});
  ASSERT_EQ(reports.count("main"), 1u) << output_;
  const Json& r = reports.at("main");
  const std::string cut_path = "image `" + (made / "cut.png").string() + "`: ";
  EXPECT_EQ(r["cut"], refused("the png image is cut short"));
  EXPECT_EQ(r["cutFromPath"], refused(cut_path + "the png image is cut short"));
  EXPECT_EQ(r["bomb"], refused("an image of 100000 x 100000 pixels is larger than 16384 pixels a side"));
  EXPECT_EQ(r["big"], refused("an image of 16384 x 16384 pixels takes more than 32 MiB decoded"));
  // 256 MiB divided by 32 MiB. All 40 requests are under way together, so the budget has to hold
  // while several images are being decoded at the same time, not only between finished ones. The
  // other 32 requests fail, and the set in the page reduces their errors to one text.
  EXPECT_EQ(r["kept"], 8);
  EXPECT_EQ(r["refusedWith"],
            Json::array({"image `" + (made / "32mib.png").string() +
                         "`: the images of this page would take more than 256 MiB decoded"}));
  // The handle was one of the eight kept, so it was open when the first page left. The refusal is
  // therefore due to the navigation and not to a handle that never existed.
  const std::string not_open = "resource " + r["old"].dump() + " is not open in this window";
  EXPECT_EQ(r["oldSize"], refused(not_open));
  EXPECT_EQ(r["oldClose"], refused(not_open));
  EXPECT_EQ(r["keptAfter"], 8);
}

// The page hears "yarvo://menu" with the item's id; a listen comes first,
// as in any page.
const char* const kListen = R"(
    const events = [];
    await ipc.listen('yarvo://menu', e => events.push(e.payload));
)";

// One page walks a menu bar through its life. Every activation is followed by a wait until the
// event count has grown, so the order of events is fixed and a lost event is noticed. "Wrap lines"
// starts unchecked and is chosen three times in all, which makes it checked, unchecked, checked.
// Then the menu is changed while it is shown, wrong calls are collected, and finally the default
// menu becomes the app menu: it stays hidden while the window has a menu of its own and appears
// when that one is taken away.
TEST_F(Plugins, AWindowMenuBarShowsItsItemsAndEachActivationSendsOneEventWithTheId) {
  const auto reports = run(Json::array({page_route("/test/main.html", std::string(kListen) + R"(
    const out = {};
    const icon = await inv('plugin:image|from_bytes', await fetchBytes('/fixtures/rgba-3x2.png'));
    const menu = await inv('plugin:menu|new', { items: [
      { text: 'File', items: [
        { text: 'Open', id: 'open', icon, accelerator: 'Ctrl+O' },
        { text: 'Wrap lines', id: 'wrap', checked: false },
        { separator: true },
        { text: 'Recent', items: [{ text: 'notes.txt', id: 'recent-1' }] },
      ] },
      { text: 'Help', items: [{ text: 'Contents', id: 'contents', enabled: false }] },
    ] });
    out.replaced = await inv('plugin:menu|set_as_window_menu', { rid: menu });
    out.bar = await inv('bar');

    out.clicked = [];
    for (const [path, count] of [[['File', 'Wrap lines'], 1], [['File', 'Recent', 'notes.txt'], 2],
                                 [['File', 'Open'], 3], [['File', 'Wrap lines'], 4]]) {
      out.clicked.push(await inv('activate', { path }));
      await waitFor(() => events.length, n => n >= count);
    }
    out.events = events.slice();
    const wrap = await inv('plugin:menu|get', { rid: menu, id: 'wrap' });
    out.wrapKind = (await inv('plugin:menu|items', { rid: (await inv('plugin:menu|items', { rid: menu }))[0].rid }))
        .map(item => item.kind);
    out.checkedAfterTwo = await inv('plugin:menu|is_checked', { rid: wrap });
    await inv('activate', { path: ['File', 'Wrap lines'] });
    await waitFor(() => events.length, n => n >= 5);
    out.checkedAfterThree = await inv('plugin:menu|is_checked', { rid: wrap });
    out.barChecked = (await inv('bar'))[0].items[1].checked;

    // Changes reach the bar on show; setting a check state is no activation.
    await inv('plugin:menu|set_text', { rid: wrap, text: 'Wrap' });
    await inv('plugin:menu|set_checked', { rid: wrap, checked: false });
    const help = (await inv('plugin:menu|items', { rid: menu }))[1].rid;
    const contents = await inv('plugin:menu|get', { rid: menu, id: 'contents' });
    await inv('plugin:menu|set_enabled', { rid: contents, enabled: true });
    out.added = await inv('plugin:menu|append', { rid: help, items: [{ text: 'Docs', id: 'docs' }] });
    out.removed = await inv('plugin:menu|remove_at', { rid: help, position: 0 });
    out.text = await inv('plugin:menu|text', { rid: wrap });
    out.barChanged = await inv('bar');
    out.eventCount = events.length;

    const open = await inv('plugin:menu|get', { rid: menu, id: 'open' });
    out.errors = {
      accelerator: await settle(inv('plugin:menu|set_accelerator', { rid: open, accelerator: 'Ctrl+Nope+X' })),
      acceleratorKey: await settle(inv('plugin:menu|set_accelerator', { rid: open, accelerator: 'Ctrl+NoSuchKey' })),
      notCheck: await settle(inv('plugin:menu|is_checked', { rid: open })),
      notMenu: await settle(inv('plugin:menu|append', { rid: icon, items: [] })),
      past: await settle(inv('plugin:menu|remove_at', { rid: help, position: 9 })),
      intoItself: await settle(inv('plugin:menu|append', { rid: help, items: [help] })),
    };
    const file = (await inv('plugin:menu|items', { rid: menu }))[0].rid;
    const recent = (await inv('plugin:menu|items', { rid: file }))[3].rid;
    out.errors.intoItsOwnSubmenu = await settle(inv('plugin:menu|append', { rid: recent, items: [file] }));
    out.recentAfter = (await inv('plugin:menu|items', { rid: recent })).length;
    out.acceleratorOk = await settle(inv('plugin:menu|set_accelerator', { rid: open, accelerator: 'Ctrl+Shift+S' }));
    out.otherDesktop = [await settle(inv('plugin:menu|set_as_windows_menu_for_nsapp', { rid: menu })),
                        await settle(inv('plugin:menu|set_as_help_menu_for_nsapp', { rid: menu }))];

    // The default menu as the app menu: under the window's own menu until
    // that goes, and on a window opened later.
    const fallback = await inv('plugin:menu|create_default', {});
    out.appReplaced = await inv('plugin:menu|set_as_app_menu', { rid: fallback });
    out.barWithApp = (await inv('bar')).map(item => item.label);
    out.windowReplaced = await inv('plugin:menu|set_as_window_menu', {});
    out.menu = menu;
    out.defaultBar = await inv('bar');
    await inv('open_window', { label: 'private-later', url: location.origin + '/test/later.html' });
    out.laterBar = await waitFor(() => inv('bar', { label: 'private-later' }), b => b !== null);
    await report(out);
  )"),
                                        page_route("/test/later.html", "await report({});")}),
                           {{"main", "/test/main.html"}});
  ASSERT_EQ(reports.count("main"), 1u) << output_;
  const Json& r = reports.at("main");
  // Setting a window menu answers with the handle of the menu it displaced. The first call finds
  // none and answers null; the call further down that removes the menu answers with the menu set
  // here.
  EXPECT_EQ(r["replaced"], nullptr);
  const Json open_item = {{"label", "Open"}, {"enabled", true}, {"icon", true}};
  // What the bar probe gives for the File menu: a separator is the bare string "-", and icon,
  // checked and items appear only on the entries that have them. Json::array is spelled out
  // because nested braces are ambiguous to the JSON library, which turns a list made up of pairs
  // that start with a string into an object.
  const Json file_items = Json::array(
      {open_item,
       {{"label", "Wrap lines"}, {"enabled", true}, {"checked", false}},
       "-",
       {{"label", "Recent"}, {"enabled", true}, {"items", {{{"label", "notes.txt"}, {"enabled", true}}}}}});
  EXPECT_EQ(
      r["bar"],
      Json::array(
          {{{"label", "File"}, {"enabled", true}, {"items", file_items}},
           {{"label", "Help"}, {"enabled", true}, {"items", {{{"label", "Contents"}, {"enabled", false}}}}}}))
      << r["bar"];
  EXPECT_EQ(r["clicked"], Json::array({true, true, true, true}));
  // One event per activation, in order: none doubled, none lost.
  EXPECT_EQ(r["events"], Json::array({"wrap", "recent-1", "open", "wrap"}));
  // These are the kinds of all four File items, not only of Wrap. Open counts as an icon item
  // because it was created with an icon, and Wrap lines as a check item because it was given a
  // checked value, even though that value was false.
  EXPECT_EQ(r["wrapKind"], Json::array({"icon", "check", "separator", "submenu"}));
  // False, then true, then false after two choices; the third makes it true. The bar is read as
  // well, so the state behind the handle and the widget on screen have to agree.
  EXPECT_EQ(r["checkedAfterTwo"], false);
  EXPECT_EQ(r["checkedAfterThree"], true);
  EXPECT_EQ(r["barChecked"], true);

  EXPECT_EQ(r["text"], "Wrap");
  const Json changed = r["barChanged"];
  // Wrap was checked by its third activation, so the false here comes from set_checked. Text and
  // state changed on the live bar without the menu being set again.
  EXPECT_EQ(changed[0]["items"][1], Json({{"label", "Wrap"}, {"enabled", true}, {"checked", false}}));
  // Help held Contents; Docs was appended behind it, then position 0 was removed. Only Docs may
  // remain, which shows that both changes arrived and in that order.
  EXPECT_EQ(changed[1]["items"], Json::array({{{"label", "Docs"}, {"enabled", true}}}));
  // append answers with one handle per added item, and remove_at with the handle of the item it
  // took out.
  EXPECT_EQ(r["added"].size(), 1u);
  EXPECT_TRUE(r["removed"].is_number());
  // Four activations in the loop and one after it. The count is read after set_checked and several
  // further calls, so an event sent by changing the state from the script would have made it six.
  EXPECT_EQ(r["eventCount"], 5);

  const Json& e = r["errors"];
  // One accelerator has an unknown part between valid ones, the other an unknown key behind a
  // valid modifier. Both are refused with the text as it was given.
  EXPECT_EQ(e["accelerator"], refused("invalid accelerator `Ctrl+Nope+X`"));
  EXPECT_EQ(e["acceleratorKey"], refused("invalid accelerator `Ctrl+NoSuchKey`"));
  // The full message contains the handle number, which the page does not report for this item, so
  // only the fixed part is compared.
  EXPECT_THAT(e["notCheck"]["error"].get<std::string>(), HasSubstr("is not a check item"));
  EXPECT_THAT(e["notMenu"]["error"].get<std::string>(), HasSubstr("is not a menu"));
  EXPECT_EQ(e["past"], refused("position 9 is past the end of the menu (1 items)"));
  // A menu that contained itself would never end when it is walked or shown. The direct case puts
  // Help into Help; the indirect one puts File into Recent, which already lies inside File.
  for (const char* cycle : {"intoItself", "intoItsOwnSubmenu"}) {
    EXPECT_EQ(e[cycle], refused("a submenu cannot be put into itself or into one of its own submenus"))
        << cycle;
  }
  // The refused append changed nothing: Recent still holds only notes.txt.
  EXPECT_EQ(r["recentAfter"], 1);
  EXPECT_EQ(r["acceleratorOk"], ok(nullptr));
  // On this desktop these two commands do nothing visible and answer null for an open menu. They
  // still check the handle, as otherDesktopClosed in the arguments test shows.
  EXPECT_EQ(r["otherDesktop"], Json::array({ok(nullptr), ok(nullptr)}));

  EXPECT_EQ(r["appReplaced"], nullptr);
  EXPECT_EQ(r["barWithApp"], Json::array({"File", "Help"}));
  EXPECT_EQ(r["windowReplaced"], r["menu"]);
  const Json default_bar = r["defaultBar"];
  // The lines below index three menus, so the count has to be right before they run.
  ASSERT_EQ(default_bar.size(), 3u) << default_bar;
  EXPECT_EQ(default_bar[0]["label"], "Yarvo-plugins-test");
  // Reduces a menu to its labels. Separators are plain strings in the probe's answer and have no
  // label to read, so they are copied as they are: an item, a separator and an item give ["About",
  // "-", "Quit"].
  auto labels = [](const Json& menu) {
    Json out = Json::array();
    for (const Json& item : menu["items"]) out.push_back(item.is_string() ? item : item["label"]);
    return out;
  };
  EXPECT_EQ(labels(default_bar[0]), Json::array({"About Yarvo-plugins-test", "-", "Quit"}));
  EXPECT_EQ(default_bar[1]["label"], "Edit");
  EXPECT_EQ(labels(default_bar[1]),
            Json::array({"Undo", "Redo", "-", "Cut", "Copy", "Paste", "-", "Select All"}));
  EXPECT_EQ(default_bar[2]["label"], "Window");
  EXPECT_EQ(labels(default_bar[2]), Json::array({"Minimize", "Maximize", "-", "Close Window"}));
  // The app menu was set before this window was opened, so it has to be given to new windows too,
  // and look the same there as in main.
  EXPECT_EQ(r["laterBar"], default_bar);
}

// Keys go to the popup's own grab, so the page first waits until the popup is shown and only then
// presses them. The second half asks for 60 popups without waiting for any of them and then for a
// last one: the earlier requests are still under way when it comes, and it has to be the one that
// stays.
TEST_F(Plugins, AContextMenuAtAPositionIsChosenByKeyboard) {
  const auto reports = run(Json::array({page_route("/test/main.html", std::string(kListen) + R"(
    const out = {};
    const menu = await inv('plugin:menu|new', { items: [
      { text: 'First', id: 'first' }, { text: 'Second', id: 'second' }, { text: 'Third', id: 'third' }] });
    out.badPosition = await settle(inv('plugin:menu|popup', { rid: menu, x: 40 }));
    out.popup = await settle(inv('plugin:menu|popup', { rid: menu, x: 40, y: 30 }));
    out.shown = await waitFor(() => inv('popup_items'), items => items !== null);
    out.pressed = await inv('keys', { keys: ['Down', 'Down', 'Return'] });
    await waitFor(() => events.length, n => n >= 1);
    out.gone = await waitFor(() => inv('popup_items'), items => items === null);
    out.events = events.slice();

    // One popup per window, the last one asked for, however many come at once.
    const others = [];
    for (let i = 0; i < 3; i++) others.push(await inv('plugin:menu|new', { items: [{ text: 'Other ' + i }] }));
    const last = await inv('plugin:menu|new', { items: [{ text: 'Last' }] });
    for (let i = 0; i < 60; i++) inv('plugin:menu|popup', { rid: others[i % 3], x: 40 + i, y: 30 });
    await inv('plugin:menu|popup', { rid: last, x: 40, y: 30 });
    out.last = await waitFor(() => inv('popup_items', { mine: true }), items => items !== null);
    out.count = await inv('popup_count');
    await inv('keys', { keys: ['Escape'] });
    out.countAfter = await waitFor(() => inv('popup_count'), n => n === 0);
    await report(out);
  )")}),
                           {{"main", "/test/main.html"}});
  ASSERT_EQ(reports.count("main"), 1u) << output_;
  const Json& r = reports.at("main");
  EXPECT_EQ(r["badPosition"], refused("popup takes both `x` and `y`, or neither"));
  EXPECT_EQ(r["popup"], ok(nullptr));
  // The probe reads the widgets in their order in the menu; the keyboard steps below depend on
  // that order.
  EXPECT_EQ(r["shown"], Json::array({{{"label", "First"}, {"enabled", true}},
                                     {{"label", "Second"}, {"enabled", true}},
                                     {{"label", "Third"}, {"enabled", true}}}));
  EXPECT_EQ(r["pressed"], true);
  // Nothing is selected when the popup opens, so the first Down goes to First and the second to
  // Second, which Return then chooses. Exactly one event is expected, with the id and not the
  // label.
  EXPECT_EQ(r["events"], Json::array({"second"}));
  // Choosing an item also has to take the popup down. The page waits for that before it starts the
  // burst, so the later count does not include this popup.
  EXPECT_EQ(r["gone"], nullptr);
  EXPECT_EQ(r["last"], Json::array({{{"label", "Last"}, {"enabled", true}}}));
  // One, not 61: each new popup replaced the one before it. Escape then has to bring the count to
  // zero, which shows that no replaced popup stayed behind.
  EXPECT_EQ(r["count"], 1);
  EXPECT_EQ(r["countAfter"], 0);
}

// Three built-in items work on the page in a chain, and each step waits for the effect of the one
// before: the selection has to exist before Copy, the clipboard has to be filled before Paste, and
// the text area needs the focus to receive the text. The listener is registered only to prove that
// nothing is sent.
TEST_F(Plugins, BuiltInItemsSelectCopyAndPasteThroughTheClipboard) {
  const auto reports =
      run(Json::array({page_route("/test/main.html", std::string(kListen) + R"(
    const out = {};
    const menu = await inv('plugin:menu|new', { items: [{ text: 'Edit', items: [
      { builtin: 'select_all' }, { builtin: 'copy' }, { builtin: 'paste', text: 'Paste here' }] }] });
    await inv('plugin:menu|set_as_window_menu', { rid: menu });
    out.bar = (await inv('bar'))[0].items.map(item => item.label);
    out.selected = await inv('activate', { path: ['Edit', 'Select All'] });
    await waitFor(async () => String(window.getSelection()), text => text.includes('Menus copy this line'));
    out.copied = await inv('activate', { path: ['Edit', 'Copy'] });
    out.clipboard = await waitFor(() => inv('clipboard'), text => text && text.includes('Menus copy this line'));
    const field = document.getElementById('field');
    field.focus();
    out.pasted = await inv('activate', { path: ['Edit', 'Paste here'] });
    out.field = await waitFor(async () => field.value, value => value.includes('Menus copy this line'));
    out.events = events.length;
    await report(out);
  )",
                                  "<p>Menus copy this line</p><textarea id=\"field\"></textarea>")}),
          {{"main", "/test/main.html"}});
  ASSERT_EQ(reports.count("main"), 1u) << output_;
  const Json& r = reports.at("main");
  // Built-in items bring their own labels; a text given with one, as for paste, replaces it. The
  // label is also the path by which the page activates the item.
  EXPECT_EQ(r["bar"], Json::array({"Select All", "Copy", "Paste here"}));
  EXPECT_EQ(r["selected"], true);
  EXPECT_EQ(r["copied"], true);
  // Only part of the text is compared, as Select All may pick up more than the paragraph. dump()
  // works for any value, so a null fails the match instead of throwing on a conversion to string.
  EXPECT_THAT(r["clipboard"].dump(), HasSubstr("Menus copy this line"));
  EXPECT_THAT(r["field"].dump(), HasSubstr("Menus copy this line"));
  EXPECT_EQ(r["events"], 0) << "built-in items act natively and send no event";
}

// What a page made goes with it: after a navigation its popup is closed,
// its bars are gone (its window's, and the app menu from every window),
// its handles are not open, and nothing of it sends the next page an
// event, however it is chosen. The next page's own item is chosen last:
// its event arrives after anything the old items would have sent.
TEST_F(Plugins, AnOldPagesPopupBarsAndHandlesGoWithItAndItsItemsSendTheNextPageNothing) {
  // The page that goes away. It makes one of everything, records that all of it was really shown,
  // and has the shell hold on to the popup's Second item so that it can still be chosen later. The
  // handles are stored before the navigation, because the next page has no other way to learn
  // them. It leaves with the popup open and sends no report of its own.
  const char* const first = R"(
    const by = new URLSearchParams(location.search).get('by');
    await ipc.listen('yarvo://menu', () => {});
    const image = await inv('plugin:image|new', imageBody(1, 1, new Uint8Array(4)));
    const popup = await inv('plugin:menu|new', { items: [
      { text: 'First', id: 'first' }, { text: 'Second', id: 'second' }, { text: 'Third', id: 'third' }] });
    const bar = await inv('plugin:menu|new', { items: [
      { text: 'Old', items: [{ text: 'Old item', id: 'old', accelerator: 'Ctrl+Shift+K' }] }] });
    const app = await inv('plugin:menu|new', { items: [{ text: 'Old app', items: [{ text: 'App item', id: 'app' }] }] });
    await inv('plugin:menu|set_as_window_menu', { rid: bar });
    await inv('plugin:menu|set_as_app_menu', { rid: app });
    const before = {
      bar: (await inv('bar')).map(item => item.label),
      otherBar: (await waitFor(() => inv('bar', { label: 'private-1' }), b => b !== null)).map(item => item.label),
    };
    await inv('plugin:menu|popup', { rid: popup, x: 40, y: 30 });
    before.popup = (await waitFor(() => inv('popup_items', { mine: true }), items => items !== null)).length;
    before.held = await inv('hold_popup_item', { label: 'Second' });
    await inv('put', { key: 'old', value: { image, popup, bar, app, before } });
    location.href = '/test/next.html?by=' + by;
  )";
  // Listens before it tries anything old, so a stray event could not slip by unheard. With by=gtk
  // the held item is activated directly; otherwise real keys are pressed, the ones that would have
  // chosen Second in the popup and the accelerator of the old bar's item. For the keys the page
  // has to have the focus first, or they would prove nothing.
  const char* const next = R"(
    const by = new URLSearchParams(location.search).get('by');
    const events = [];
    await ipc.listen('yarvo://menu', e => events.push(e.payload));
    const old = await inv('take', { key: 'old' });
    const out = { before: old.before, rids: [old.image, old.popup, old.bar, old.app] };
    out.popup = await inv('popup_items');
    out.bar = await inv('bar');
    out.otherBar = await inv('bar', { label: 'private-1' });
    out.handles = [await settle(inv('plugin:image|size', { rid: old.image }))];
    for (const rid of [old.popup, old.bar, old.app]) out.handles.push(await settle(inv('plugin:menu|items', { rid })));
    if (by === 'gtk') {
      out.tried = await inv('activate_held');
    } else {
      await inv('focus');
      await waitFor(async () => document.hasFocus(), focused => focused);
      out.tried = await inv('keys', { keys: ['Down', 'Down', 'Return', 'ctrl+shift+k'] });
    }
    const now = await inv('plugin:menu|new', { items: [{ text: 'Now', items: [{ text: 'Last', id: 'last' }] }] });
    await inv('plugin:menu|set_as_window_menu', { rid: now });
    await inv('activate', { path: ['Now', 'Last'] });
    await waitFor(() => events.length, n => n >= 1);
    out.events = events.slice();
    await report(out);
  )";
  // Two complete runs, each with a new shell and a new service, on the one display of this test.
  // The way to try the old items travels in the address, since the first page hands it on to the
  // second.
  for (const char* by : {"gtk", "keys"}) {
    SCOPED_TRACE(by);
    const auto reports =
        run(Json::array({page_route("/test/first.html", first), page_route("/test/next.html", next),
                         page_route("/test/other.html", "await report({});")}),
            {{"main", std::string("/test/first.html?by=") + by}, {"private-1", "/test/other.html"}});
    ASSERT_EQ(reports.count("main"), 1u) << output_;
    const Json& r = reports.at("main");
    // Shows that there was something to clean up; without it the null checks below would also pass
    // if nothing had ever been shown. main shows its own menu, while private-1 has none and
    // therefore shows main's app menu.
    EXPECT_EQ(r["before"], Json({{"bar", {"Old"}}, {"otherBar", {"Old app"}}, {"popup", 3}, {"held", true}}));
    EXPECT_EQ(r["popup"], nullptr) << "the old page's popup is still open";
    EXPECT_EQ(r["bar"], nullptr) << "the old page's window menu is still shown";
    EXPECT_EQ(r["otherBar"], nullptr) << "the old page's app menu is still shown";
    // rids and handles are filled in the same order by the page: image, popup, window bar, app
    // menu. The image is asked for its size and the menus for their items, but the refusal has the
    // same form for all four.
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(r["handles"][i], refused("resource " + r["rids"][i].dump() + " is not open in this window"))
          << i;
    }
    EXPECT_EQ(r["tried"], true);
    // The whole list is compared, so an event from Second or from the old bar's item, which would
    // have come before "last", fails the test.
    EXPECT_EQ(r["events"], Json::array({"last"}));
  }
}

// Chains of submenus built one level at a time, as deep as they go: the
// 33rd level is refused, and the deepest chain there can be is shown as a
// bar with every level open, removed, popped up with every level built and
// closed by Escape, and shown in a window that closes.
const char* const kBuildChain = R"(
async function buildChain() {
  const menu = await inv('plugin:menu|new', {});
  let at = menu, refusedAt = null, error = null;
  for (let level = 2; level <= 5000; level++) {
    const added = await settle(inv('plugin:menu|append', { rid: at, items: [{ text: 'level ' + level, items: [] }] }));
    if (!added.ok) { refusedAt = level; error = added.error; break; }
    at = added.value[0];
  }
  const again = await settle(inv('plugin:menu|append', { rid: at, items: [{ text: 'again', items: [] }] }));
  return { menu, refusedAt, error, again, deepest: (await inv('plugin:menu|items', { rid: at })).length };
}
const depthOf = items => 1 + Math.max(0, ...items.map(item => item.items ? depthOf(item.items) : 0));
)";

// The menu itself is level 1 and every append adds one, so levels up to 32 succeed and the one for
// 33 is refused; the loop's limit of 5000 only ends it if no refusal ever comes. depthOf counts an
// empty list as 1, so the innermost submenu, which has no items, is included. main takes its chain
// through bar, removal and popup, then puts 'go'; private-1 waits for that with its own chain
// shown, reports, and closes, while main watches it disappear.
TEST_F(Plugins, AChainOfSubmenusIsRefusedAtLevelThirtyThreeAndTheDeepestOneShowsAndGoesEveryWay) {
  const auto reports = run(Json::array({page_route("/test/main.html", std::string(kBuildChain) + R"(
    const chain = await buildChain();
    const out = { refusedAt: chain.refusedAt, error: chain.error, again: chain.again, deepest: chain.deepest };
    let nested = [];
    for (let i = 0; i < 40; i++) nested = [{ text: 'nested', items: nested }];
    out.nested = await settle(inv('plugin:menu|new', { items: nested }));
    await inv('plugin:menu|set_as_window_menu', { rid: chain.menu });
    out.barDepth = depthOf(await inv('bar'));
    out.removed = (await inv('plugin:menu|set_as_window_menu', {})) === chain.menu;
    out.barAfter = await inv('bar');
    await inv('plugin:menu|popup', { rid: chain.menu, x: 40, y: 30 });
    out.popupDepth = depthOf(await waitFor(() => inv('popup_items', { mine: true }), items => items !== null));
    out.escaped = await inv('keys', { keys: ['Escape'] });
    out.popupAfter = await waitFor(() => inv('popup_items'), items => items === null);
    await inv('put', { key: 'go', value: true });
    out.otherGone = await waitFor(() => inv('alive', { label: 'private-1' }), alive => !alive, 30000) === false;
    await report(out);
  )"),
                                        page_route("/test/other.html", std::string(kBuildChain) + R"(
    const chain = await buildChain();
    await inv('plugin:menu|set_as_window_menu', { rid: chain.menu });
    const barDepth = depthOf(await inv('bar'));
    await waitFor(() => inv('take', { key: 'go' }), go => go === true, 30000);
    await report({ refusedAt: chain.refusedAt, barDepth });
    await inv('close');
  )")}),
                           {{"main", "/test/main.html"}, {"private-1", "/test/other.html"}});
  ASSERT_EQ(reports.size(), 2u) << output_;
  const Json& r = reports.at("main");
  // The same text for a chain built step by step and for 40 levels handed over in a single call:
  // the number named is the first level over the limit, not the full depth that was asked for.
  const std::string too_deep =
      "menus may nest 32 levels deep, the menu itself counted, and these would nest 33";
  EXPECT_EQ(r["refusedAt"], 33);
  EXPECT_EQ(r["error"], too_deep);
  // Asking again at the same place is refused in the same way, so the first refusal did not use up
  // or change anything.
  EXPECT_EQ(r["again"], refused(too_deep));
  EXPECT_EQ(r["deepest"], 0) << "a refused append left an item behind";
  EXPECT_EQ(r["nested"], refused(too_deep));
  // Equal to the deepest chain that could be built, so the bar really has every level and does not
  // stop early. The same number is expected of the popup below.
  EXPECT_EQ(r["barDepth"], 32);
  EXPECT_EQ(r["removed"], true);
  EXPECT_EQ(r["barAfter"], nullptr);
  EXPECT_EQ(r["popupDepth"], 32);
  EXPECT_EQ(r["escaped"], true);
  EXPECT_EQ(r["popupAfter"], nullptr);
  EXPECT_EQ(r["otherGone"], true);
  EXPECT_EQ(reports.at("private-1"), Json({{"refusedAt", 33}, {"barDepth", 32}}));
}

// A window closes whatever its popup does: shown and grabbing, or popped
// up in the same tick as the close, before it or after it (then refused).
// A close the window refuses leaves it closing, and a popup is refused.
TEST_F(Plugins, AWindowClosesWhileItsPopupShowsAndAPopupOfAClosingWindowIsRefused) {
  // One page for four windows, each of which learns from its address who it is. Each waits for its
  // own 'go' key, so main lets them act one at a time. The three that close report first, because
  // afterwards there is no page left to report. Their popup() swallows the error, since a popup
  // that loses against the close is refused, and that must not count as a crash. The last window's
  // close is vetoed, so its page survives and can report what the popup answered.
  const char* const closer = R"(
    const label = new URLSearchParams(location.search).get('as');
    const menu = await inv('plugin:menu|new', { items: [{ text: 'One' }, { text: 'Two' }] });
    await waitFor(() => inv('take', { key: 'go-' + label }), go => go === true, 30000);
    const popup = () => inv('plugin:menu|popup', { rid: menu, x: 20, y: 20 }).catch(() => {});
    if (label === 'private-shown') {
      await popup();
      await waitFor(() => inv('popup_items', { mine: true }), items => items !== null);
      await report({});
      inv('close');
    } else if (label === 'private-popup-close') {
      await report({});
      popup();
      inv('close');
    } else if (label === 'private-close-popup') {
      await report({});
      inv('close');
      popup();
    } else {
      await inv('close', { veto: true });
      await report({ popup: await settle(inv('plugin:menu|popup', { rid: menu, x: 20, y: 20 })) });
    }
  )";
  // Releases the closing windows one after another and waits until each is gone before the next
  // may start, so a window that hangs is known by its label. The vetoed window comes last; main
  // does not wait for it to go, because it is expected to stay.
  const auto reports = run(Json::array({page_route("/test/main.html", R"(
    const out = { gone: {} };
    for (const label of ['private-shown', 'private-popup-close', 'private-close-popup']) {
      await inv('put', { key: 'go-' + label, value: true });
      out.gone[label] = await waitFor(() => inv('alive', { label }), alive => !alive, 20000) === false;
      out.popups = await inv('popup_items');
    }
    await inv('put', { key: 'go-private-vetoed', value: true });
    await report(out);
  )"),
                                        page_route("/test/closer.html", closer)}),
                           {{"main", "/test/main.html"},
                            {"private-shown", "/test/closer.html?as=private-shown"},
                            {"private-popup-close", "/test/closer.html?as=private-popup-close"},
                            {"private-close-popup", "/test/closer.html?as=private-close-popup"},
                            {"private-vetoed", "/test/closer.html?as=private-vetoed"}});
  // Five reports although three of the windows are gone by the end, since those reported before
  // they closed.
  ASSERT_EQ(reports.size(), 5u) << output_;
  const Json& r = reports.at("main");
  EXPECT_EQ(r["gone"],
            Json({{"private-shown", true}, {"private-popup-close", true}, {"private-close-popup", true}}));
  EXPECT_EQ(r["popups"], nullptr);
  // The window is still there after the veto, yet it counts as closing from the first request on,
  // and the refusal names it by its label.
  EXPECT_EQ(reports.at("private-vetoed")["popup"], refused("window `private-vetoed` is closing"));
}

// A bar builds a submenu's widgets only when it opens, and still binds the
// keys of every item below it: a key chooses its item as a click would.
TEST_F(Plugins, AcceleratorsOfItemsDeepInSubmenusNobodyOpenedWork) {
  // The keys are pressed before any submenu has been opened, so they can only work if the bindings
  // do not depend on the widgets. Pages poll 'bound' first, because a key sent before it is bound
  // would be lost. The disabled item is tested by pressing its key just before a working one: an
  // event from it would take the place of the expected one. Later Find moves from F to G and a new
  // item is added three levels down; waiting for the new item's key also covers the move, which
  // was asked for earlier.
  const auto reports = run(Json::array({page_route("/test/main.html", std::string(kListen) + R"(
    const out = {};
    const menu = await inv('plugin:menu|new', { items: [{ text: 'File', items: [{ text: 'Deep', items: [
      { text: 'Deeper', items: [
        { text: 'Find', id: 'find', accelerator: 'Ctrl+Shift+F' },
        { text: 'Wrap', id: 'wrap', checked: false, accelerator: 'Ctrl+Shift+W' },
        { text: 'Off', id: 'off', enabled: false, accelerator: 'Ctrl+Shift+O' },
        { builtin: 'select_all' }] }] }] }] });
    await inv('plugin:menu|set_as_window_menu', { rid: menu });
    out.unopened = await inv('bar', { open: false });
    await inv('focus');
    await waitFor(async () => document.hasFocus(), focused => focused);
    await waitFor(() => inv('bound', { accelerator: '<Control><Shift>f' }), bound => bound);
    out.editingKeyBound = await inv('bound', { accelerator: '<Control>a' });
    const press = async (keys, count) => {
      await inv('keys', { keys });
      await waitFor(() => events.length, n => n >= count);
    };
    await press(['ctrl+shift+f'], 1);
    await press(['ctrl+shift+w'], 2);
    out.wrapChecked = await inv('plugin:menu|is_checked', { rid: await inv('plugin:menu|get', { rid: menu, id: 'wrap' }) });
    // The disabled item sends nothing before the next key's event.
    await press(['ctrl+shift+o', 'ctrl+shift+f'], 3);

    const find = await inv('plugin:menu|get', { rid: menu, id: 'find' });
    await inv('plugin:menu|set_accelerator', { rid: find, accelerator: 'Ctrl+Shift+G' });
    let deeper = menu;
    for (let level = 0; level < 3; level++) deeper = (await inv('plugin:menu|items', { rid: deeper }))[0].rid;
    await inv('plugin:menu|append', { rid: deeper, items: [{ text: 'Late', id: 'late', accelerator: 'Ctrl+Shift+L' }] });
    await waitFor(() => inv('bound', { accelerator: '<Control><Shift>l' }), bound => bound);
    out.oldKeyBound = await inv('bound', { accelerator: '<Control><Shift>f' });
    await press(['ctrl+shift+f', 'ctrl+shift+g'], 4);
    await press(['ctrl+shift+l'], 5);
    out.events = events.slice();
    out.stillUnopened = await inv('bar', { open: false });
    out.wrapShown = (await inv('bar'))[0].items[0].items[0].items[1];
    await report(out);
  )")}),
                           {{"main", "/test/main.html"}});
  ASSERT_EQ(reports.count("main"), 1u) << output_;
  const Json& r = reports.at("main");
  // The File entry with an empty item list is what the probe sees while the submenu's widgets have
  // not been built, though the menu behind it has three further levels.
  const Json unopened = Json::array({{{"label", "File"}, {"enabled", true}, {"items", Json::array()}}});
  EXPECT_EQ(r["unopened"], unopened);
  // A built-in item deep in the menu gets no binding of its own here, so the key goes on to the
  // page.
  EXPECT_EQ(r["editingKeyBound"], false) << "the web view's own Ctrl+A";
  EXPECT_EQ(r["wrapChecked"], true);
  EXPECT_EQ(r["oldKeyBound"], false);
  // F, W, then F again after the disabled O, then G after the old F no longer does anything, and L
  // for the item added last. An event from O or from the old F would appear as an extra entry.
  EXPECT_EQ(r["events"], Json::array({"find", "wrap", "find", "find", "late"}));
  EXPECT_EQ(r["stillUnopened"], unopened) << "a key built the widgets of the submenus";
  // Only now are the submenus opened, so the widget is built after the key was pressed. It has to
  // show the state that the key had set, not the unchecked state the item was created with.
  EXPECT_EQ(r["wrapShown"], Json({{"label", "Wrap"}, {"enabled", true}, {"checked", true}}));
}

}  // namespace
}  // namespace yarvo
