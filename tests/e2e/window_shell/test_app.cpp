// A small shell for the end-to-end tests: a few test commands behind the
// real bridge, local pages from a folder given on the command line, and a
// plain-http server on loopback standing in for a remote site.
//
//   window_shell_test_app --assets DIR (--local PAGE | --remote PAGE) [--label L]
//
// Prints "ROUTED <name> <args>" for every call the router gets and
// "REPORT <json>" when a page calls `report`, then exits.

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <thread>

#include "tests/test_app/test_app_support.h"
#include "window-shell/core/arguments.h"
#include "window-shell/engine/application.h"
#include "window-shell/engine/window.h"

using namespace yarvo;
using namespace yarvo::shell;
using namespace yarvo::testing;

namespace {

// `page` depends on `remote`: a local page's name when it is false, a path on the loopback server
// when it is true.
struct Options {
  std::string assets;
  std::string page;
  bool remote = false;
  std::string label = "main";
  std::string style = "plain";  // plain | splash | hidden
  bool permission_hook = false;
};

// Decides which pages may call which commands: first one entry per kind of page, then grants that
// tie command names to entries. A command added to route also needs a grant here. The reverse case
// is deliberate in "unknown_cmd", which is granted but has no branch in route and so takes its
// unanswered path.
AccessTable test_table() {
  // The second pattern takes in "yarvo-battle-2", the label that gone_window gives its extra
  // window.
  const auto windows = {"main", "yarvo-battle-*"};
  const AccessEntry local = local_pages(windows);
  const AccessEntry service = remote_pages("https://app.yarvo.example", windows);
  const AccessEntry loopback = remote_pages("http://127.0.0.1:*", windows);
  const AccessEntry other_host = remote_pages("http://localhost:*", windows);
  const auto keys = {
      "echo",
      "fail",
      "slow_worker",
      "quick_main",
      "noop",
      "big",
      "emit_native",
      "take_u32",
      "needs_state",
      "unknown_cmd",
      "exit_with",
      "where",
      "clear_data",
      "gone_window",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:event|emit",
      "plugin:event|emit_to",
      "plugin:tray|new",
      "plugin:app|name",
      "plugin:app|version",
      "plugin:app|identifier",
      "plugin:app|supports_multiple_windows",
      "plugin:window|title",
      "plugin:window|get_all_windows",
      "plugin:window|is_visible",
      "plugin:window|is_decorated",
      "plugin:window|is_resizable",
      "plugin:window|is_always_on_top",
      "plugin:window|inner_size",
      "plugin:window|scale_factor",
      "plugin:window|is_maximized",
      "plugin:webview|get_all_webviews",
      "plugin:webview|internal_toggle_devtools",
      "plugin:path|join",
      "plugin:path|dirname",
      "plugin:path|basename",
      "plugin:path|extname",
      "plugin:path|is_absolute",
      "plugin:path|normalize",
      "plugin:path|resolve_directory",
      "plugin:image|new",
  };
  AccessTable table;
  grant(table, keys, {local, service});
  // The widest grant: all four entries and one more window label, because a page without `report`
  // could not hand its result to the test.
  grant(table, {"report"}, {local, service, loopback, other_host, local_pages({"yarvo-game"})});
  grant(table, {"probe"}, {local, other_host});
  grant(table, {"load_url"}, {local, loopback});
  grant(table, {"mark", "echo_remote"}, {local, service, loopback});
  return table;
}

// Serves only as the type to look up in needs_state. Nothing registers a value of it, so that
// command exercises a lookup of absent state.
struct NeverManaged {};

// Takes the call by value so that slow branches can move it, reply included, to another thread and
// return at once. The result says whether the name was known, not whether the command succeeded: a
// rejected call still returns true.
bool route(CommandCall call) {
  // This refers into call, so it must not be read once a branch has moved call away.
  const std::string& name = call.name;
  // Printed before any argument is looked at, so a call that is rejected further down still leaves
  // its ROUTED line.
  print_line(stdout, "ROUTED " + name + " " +
                         (call.args.is_bytes() ? std::string("<bytes>") : to_compact_json(call.args.json())));
  if (name == "echo" || name == "echo_remote") {
    auto value = arg<Json>(call, "value");
    // Both arms are spelled out as Result<Json> because the conditional operator needs a common
    // type.
    call.reply.answer(value ? Result<Json>(*value) : Result<Json>(Err{value.error()}));
  } else if (name == "fail") {
    call.reply.reject("it failed on purpose");
  } else if (name == "noop" || name == "probe" || name == "mark") {
    call.reply.resolve(nullptr);
  } else if (name == "big") {
    auto data = arg<std::string>(call, "data");
    // Answers with the length only, so a large argument does not travel back. size() counts bytes:
    // in UTF-8 an "é" adds 2.
    call.reply.answer(data ? Result<Json>(Json(data->size())) : Result<Json>(Err{data.error()}));
  } else if (name == "take_u32") {
    auto id = arg<std::uint32_t>(call, "id");
    call.reply.answer(id ? Result<Json>(Json(*id)) : Result<Json>(Err{id.error()}));
  } else if (name == "needs_state") {
    auto state = call.app.states().state<NeverManaged>("state", name);
    call.reply.answer(state ? Result<Json>(Json(nullptr)) : Result<Json>(Err{state.error()}));
  } else if (name == "slow_worker") {
    // Fetched in a statement of its own, before the lambda's capture moves call and its app handle
    // away. The other spawning branches do the same.
    auto pools = &call.app.pools();
    pools->spawn([call = std::move(call)]() mutable {
      auto ms = arg<std::uint32_t>(call, "ms");
      // A missing or unusable `ms` means no sleep rather than a rejection. The sleep is on a pool
      // thread and route has already returned, so a later quick_main can be answered first.
      std::this_thread::sleep_for(std::chrono::milliseconds(ms ? *ms : 0));
      call.reply.resolve("worker done");
    });
  } else if (name == "load_url") {
    // Through the cross-thread handle, as background jobs navigate.
    auto pools = &call.app.pools();
    pools->spawn([call = std::move(call)]() mutable {
      auto url = arg<std::string>(call, "url");
      if (!url) return call.reply.reject(url.error());
      call.reply.resolve(call.window.load(*url));
    });
  } else if (name == "where") {
    call.reply.resolve(call.window.current_url().value_or("?"));
  } else if (name == "clear_data") {
    // The callback may run after route has returned, so it must own the reply. The shared pointer
    // also keeps the lambda copyable, even if Reply can only be moved.
    auto reply = std::make_shared<Reply>(std::move(call.reply));
    call.window.clear_website_data([reply](bool done) { reply->resolve(done); });
  } else if (name == "gone_window") {
    // Opens a second window, closes it from another thread and then uses
    // the stale handle: every request must quietly do nothing.
    WindowOptions second;
    second.label = "yarvo-battle-2";
    second.content = WindowContent::local("none.html");
    auto built = call.app.build_window(std::move(second));
    if (!built) {
      call.reply.reject(built.error());
      // The call has been answered with the error, so it counts as handled.
      return true;
    }
    // Taken while the window still exists. The thread below uses only the handle, since the Window
    // behind `built` is gone once the close has gone through.
    WindowHandle handle = (*built)->handle();
    std::thread([call = std::move(call), handle]() mutable {
      const bool alive_before = handle.alive();
      handle.close();
      // Waits up to 500 times 10 ms, about 5 s, because the close need not be complete when
      // close() returns. The requests after the loop are meant for a window that is gone.
      for (int i = 0; i < 500 && handle.alive(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // get() below blocks until the callback has set this promise, so the page gets its answer
      // only if the callback runs for a closed window too.
      auto cleared = std::make_shared<std::promise<bool>>();
      handle.clear_website_data([cleared](bool done) { cleared->set_value(done); });
      handle.evaluate_script("1");
      handle.show();
      handle.focus();
      auto ran = handle.run([](Window&) {});
      Json out = {{"alive_before", alive_before},
                  {"alive_after", handle.alive()},
                  {"load", handle.load("https://app.yarvo.example/")},
                  {"url", handle.current_url() ? Json(*handle.current_url()) : Json(nullptr)},
                  {"run", ran ? Json("ran") : Json(ran.error())},
                  {"cleared", cleared->get_future().get()},
                  {"found", call.app.window("yarvo-battle-2").has_value()}};
      call.reply.resolve(out);
    }).detach();
  } else if (name == "exit_with") {
    auto code = arg<std::uint32_t>(call, "code");
    // Answered before the exit thread starts, since a reply sent after app.exit might not get out.
    // With { code: 7 } the thread calls app.exit(7); without a usable code it passes 1.
    call.reply.resolve(nullptr);
    // From another thread, as a background job would end the shell.
    std::thread([app = call.app, code = code ? static_cast<int>(*code) : 1] { app.exit(code); }).detach();
  } else if (name == "quick_main") {
    call.reply.resolve("main done");
  } else if (name == "emit_native") {
    auto pools = &call.app.pools();
    pools->spawn([call = std::move(call)]() mutable {
      auto event = arg<std::string>(call, "event");
      auto payload = arg<Json>(call, "payload");
      if (!event || !payload) return call.reply.reject("bad emit_native arguments");
      // The payload goes through text to turn a Json into the OrderedJson passed here. The event
      // goes to the calling window's label, and is emitted before the reply is sent.
      call.app.events().emit_to(call.window_label, *event, OrderedJson::parse(payload->dump()));
      call.reply.resolve(nullptr);
    });
  } else if (name == "report") {
    report_and_exit(call, stdout);
  } else {
    return false;  // the call is dropped unanswered, as the router contract says
  }
  return true;
}

// The presence of --remote picks the mode, so if both page options are given --local is ignored.
// The permission hook needs exactly "on"; any other word, or no option, leaves it off.
Options parse(int argc, char** argv) {
  const CommandLine line(argc, argv,
                         {"--assets", "--local", "--remote", "--label", "--style", "--permission-hook"},
                         "--assets DIR (--local PAGE | --remote PAGE) [--label L]");
  if (!line.words().empty()) line.usage_exit();
  Options options;
  options.assets = line.required("--assets");
  options.remote = line.value("--remote").has_value();
  options.page = line.required(options.remote ? "--remote" : "--local");
  options.label = line.value_or("--label", options.label);
  options.style = line.value_or("--style", options.style);
  options.permission_hook = line.value("--permission-hook") == "on";
  return options;
}

// The one window, in the style asked for, and its permission hook.
Result<Unit> open_test_window(const AppHandle& app, const Options& options) {
  WindowOptions window;
  window.label = options.label;
  window.title = "window shell test";
  // Saves the type of window.__YV_IPC as it was when the init script ran, so a page can tell
  // whether the object existed by then; if not, the value is "undefined".
  window.init_scripts = {"window.__TEST_INIT = typeof window.__YV_IPC;"};
  window.inner_size = {640, 480};
  if (options.style == "splash") {
    window.inner_size = {640, 400};
    window.resizable = false;
    window.decorations = false;
    window.keep_above = true;
    window.skip_taskbar = true;
    window.centered = true;
    window.background = Rgba{0, 0, 0, 255};
  } else if (options.style == "hidden") {
    window.visible = false;
    window.maximized = true;
    window.min_inner_size = Size{480, 360};
  }
  if (options.remote) {
    window.content = WindowContent::remote(
        "http://127.0.0.1:" + std::to_string(serve_folder_over_http(options.assets)) + "/" + options.page);
  } else {
    window.content = WindowContent::local(options.page);
  }
  auto built = app.build_window(std::move(window));
  // An empty label ends here; the error leaves through the setup hook, and the start fails.
  if (!built) return Err{built.error()};
  if (options.permission_hook) {
    (*built)->enable_media_capture();
    (*built)->set_permission_handler([](Window&, WebKitPermissionRequest* request) {
      // Geolocation is printed as a fixed word that tests can compare, other requests under their
      // GObject type name. The request is then denied, and true reports it as handled.
      const bool location = WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request);
      print_line(stdout,
                 std::string("PERMISSION ") + (location ? "geolocation" : G_OBJECT_TYPE_NAME(request)));
      webkit_permission_request_deny(request);
      return true;
    });
  }
  return Unit{};
}

}  // namespace

// Bad arguments end the program in parse, before any window or server exists. The setup lambda
// keeps its own copy of the options, so it does not depend on when it is called.
int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  run_test_app(test_app_config({
      .name = "test",
      .version = "9.8.7",
      .access = test_table(),
      .assets = folder_assets(options.assets),
      .invoke = route,
      .setup = [options](const AppHandle& app) { return open_test_window(app, options); },
  }));
}
