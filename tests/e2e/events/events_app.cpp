// A small shell for the end-to-end tests of who hears the shell's events:
// the real bridge and window shell, the terminal's rows, and the real emits
// of the game's and the self-update's progress; local pages from a folder,
// a plain-http server on loopback standing in for a host outside the
// service (the access table grants it no listen), and probes that tell the
// pages when the shell has sent or dropped what it emitted.
//
//   events_test_app --assets DIR --local PAGE [--label L]
//
// Prints "REPORT <json>" when a page calls `report`, then exits.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/game_client/event.h"
#include "src/router/bind_terminal.h"
#include "src/setup/family_states.h"
#include "src/terminal/terminal.h"
#include "src/update/update.h"
#include "tests/test_app/test_app_support.h"
#include "window-shell/core/arguments.h"
#include "window-shell/engine/application.h"
#include "window-shell/engine/window.h"

using namespace yarvo;
using namespace yarvo::shell;
using namespace yarvo::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTerminalPanel = "https://app.yarvo.example/app/terminal?standalone=1&sv=1.0.0.85";

unsigned foreign_port = 0;

AccessTable test_table() {
  const AccessEntry local = local_pages({"main", "second"});
  AccessTable table;
  grant(table,
        {"pty_spawn", "pty_kill", "write_when", "kill_when_noted", "now", "foreign_url", "open_second",
         "close_second", "load_second", "start_ticks", "stop_ticks", "emit_native", "emit_family",
         "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to"},
        {local});
  // What a page elsewhere needs to tell the test what it heard; no listen.
  grant(table, {"report", "note", "wait_note", "visit", "session_ended"},
        {local, remote_pages("http://127.0.0.1:*", {"main", "second"})});
  return table;
}

double steady_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <class T>
T arg_or(const CommandCall& call, const char* key, T fallback) {
  auto given = arg<T>(call, key);
  return given ? *given : fallback;
}

// Waits of the probes: for a value to change, within a limit.
struct Probes {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::uint32_t> ended_sessions;             // whose "pty-exit" the shell has run or dropped
  std::map<std::uint32_t, std::uint64_t> sent_bytes;  // of each session's output, toward the pages
  std::map<std::string, Json> notes;
  std::map<std::string, int> visits;
  std::vector<double> second_commits;  // when a page committed in the window "second"

  template <class Test>
  bool wait(Test test) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 60s, test);
  }
  template <class Change>
  void change(Change change_it) {
    {
      std::lock_guard lock(mutex);
      change_it();
    }
    changed.notify_all();
  }
};

Probes& probes() {
  static Probes value;
  return value;
}

// The terminal's events on their way to the shell; notes when a session's
// "pty-exit" has been run by the pages or dropped, which is after every
// earlier event of that session.
class WatchedEvents : public EventSink {
 public:
  explicit WatchedEvents(EventSink& to) : to_(to) {}
  void emit_to(const std::string& label, const std::string& event, const OrderedJson& payload) override {
    to_.emit_to(label, event, payload);
  }
  void emit_all(const std::string& event, const OrderedJson& payload) override {
    to_.emit_all(event, payload);
  }
  void emit_to_then(const std::string& label, const std::string& event, const OrderedJson& payload,
                    std::function<void()> ran) override {
    to_.emit_to_then(label, event, payload, std::move(ran));
  }
  void emit_all_then(const std::string& event, const OrderedJson& payload,
                     std::function<void()> ran) override {
    to_.emit_all_then(event, payload, std::move(ran));
  }
  void emit_all_in_stream(std::uint64_t stream, const std::string& event, const OrderedJson& payload,
                          std::function<void()> ran) override {
    if (event == "pty-data") {
      const auto id = payload["id"].get<std::uint32_t>();
      const std::size_t bytes = payload["data"].get_ref<const std::string&>().size();
      probes().change([id, bytes] { probes().sent_bytes[id] += bytes; });
    }
    if (event == "pty-exit") {
      ran = [id = payload["id"].get<std::uint32_t>(), ran = std::move(ran)] {
        if (ran) ran();
        probes().change([id] { probes().ended_sessions.insert(id); });
      };
    }
    to_.emit_all_in_stream(stream, event, payload, std::move(ran));
  }

 private:
  EventSink& to_;
};

const router::Router& terminal_router() {
  static const router::Router router = [] {
    router::Bindings bindings;
    router::bind_terminal_rows(bindings, kTerminalPanel, [](const CommandCall& call) {
      // Kept for the process, as the shell's own relay: readers may outlive a page.
      static auto* const sink = new WatchedEvents(call.app.events());
      static const auto relay = terminal::PtyEventRelay::create(*sink);
      return relay;
    });
    return router::Router(std::move(bindings));
  }();
  return router;
}

// What an emit's `ran` says, within `limit_ms` of the emit: "ran" once every
// page it went to has run it or it went to none, "held" while a page that
// got it has not run it yet (its script busy).
struct Decision {
  std::mutex mutex;
  std::condition_variable changed;
  bool ran = false;

  std::function<void()> callback() {
    return [this] {
      {
        std::lock_guard lock(mutex);
        ran = true;
      }
      changed.notify_all();
    };
  }
  const char* wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [this] { return ran; }) ? "ran" : "held";
  }
};

std::chrono::milliseconds limit_of(const CommandCall& call) {
  return std::chrono::milliseconds(arg_or<std::uint32_t>(call, "limit_ms", 5000));
}

// Answers from a thread of its own once `test` holds (true), or not within
// the limit (false).
template <class Test>
void answer_when(CommandCall& call, Test test) {
  std::thread([reply = std::move(call.reply), test]() mutable {
    reply.resolve(probes().wait(test));
  }).detach();
}

// Ticks to one window, each emitted once fewer than four are unrun there,
// as a producer that keeps pace with the page would: what became of each
// is kept, for how long after its page went its `ran` came.
struct Ticks {
  std::atomic<bool> running{false};
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  int unrun = 0;
  std::vector<std::pair<double, double>> times;  // emitted, ran (0: not yet)

  void start(const AppHandle& app, const std::string& label) {
    running = true;
    thread = std::thread([this, app, label] {
      for (int n = 0; running; ++n) {
        std::size_t index;
        {
          std::unique_lock lock(mutex);
          if (!changed.wait_for(lock, 20s, [this] { return unrun < 4 || !running; }) || !running) break;
          ++unrun;
          index = times.size();
          times.push_back({steady_ms(), 0});
        }
        app.events().emit_to_then(label, "tick", OrderedJson{{"n", n}}, [this, index] {
          {
            std::lock_guard lock(mutex);
            times[index].second = steady_ms();
            --unrun;
          }
          changed.notify_all();
        });
        std::this_thread::sleep_for(2ms);
      }
    });
  }

  // The ticks sent and run, and the longest a `ran` came after the page it
  // was sent to had gone (the last commit between its emit and its `ran`).
  Json stop() {
    running = false;
    changed.notify_all();
    if (thread.joinable()) thread.join();
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 5s, [this] { return unrun == 0; });
    std::vector<double> commits;
    {
      std::lock_guard probe(probes().mutex);
      commits = probes().second_commits;
    }
    double latest = 0;
    int ran = 0;
    for (const auto& [emitted, done] : times) {
      if (done == 0) continue;
      ++ran;
      for (double commit : commits) {
        if (commit > emitted && commit <= done) latest = std::max(latest, done - commit);
      }
    }
    return Json{{"sent", times.size()}, {"ran", ran}, {"latest_after_commit_ms", latest}};
  }
};

Ticks& ticks() {
  static Ticks value;
  return value;
}

// Types into session `id` once session `after` has sent `bytes` of its
// output toward the pages in all: while the page is busy, what it has not
// run of that output waits ahead of the keystroke's echo. Answers with that
// session's bytes sent when the key went in, and when (ms on `now`'s clock).
void write_when(CommandCall& call) {
  auto state = call.app.states().state<terminal::SharedTerminalState>("state", call.name);
  if (!state) return call.reply.reject(state.error());
  const std::uint32_t id = arg_or<std::uint32_t>(call, "id", 0),
                      after = arg_or<std::uint32_t>(call, "after", 0);
  const std::uint64_t until = arg_or<std::uint64_t>(call, "bytes", 0);
  std::thread([reply = std::move(call.reply), state = *state, id, after, until,
               data = arg_or<std::string>(call, "data", "")]() mutable {
    probes().wait([&] { return probes().sent_bytes[after] >= until; });
    std::uint64_t sent;
    {
      std::lock_guard lock(probes().mutex);
      sent = probes().sent_bytes[after];
    }
    const double at = steady_ms();
    auto written = terminal::pty_write(*state, id, data);
    if (!written) return reply.reject(written.error());
    reply.resolve(Json{{"at", at}, {"sent", sent}});
  }).detach();
}

// Ends session `id` once a page has noted `key` (a page elsewhere may note,
// but not kill): a flood that lasts exactly as long as the test needs it.
// Answers at once.
void kill_when_noted(CommandCall& call) {
  auto state = call.app.states().state<terminal::SharedTerminalState>("state", call.name);
  if (!state) return call.reply.reject(state.error());
  const std::uint32_t id = arg_or<std::uint32_t>(call, "id", 0);
  std::thread([state = *state, id, key = arg_or<std::string>(call, "key", "")] {
    if (probes().wait([&] { return probes().notes.count(key) > 0; })) (void)terminal::pty_kill(*state, id);
  }).detach();
  call.reply.resolve(nullptr);
}

// The family's own emit; answers what became of it, as emit_native.
void emit_family(CommandCall& call) {
  const auto family = arg<std::string>(call, "family");
  const auto label = arg<std::string>(call, "label");
  if (!family || !label || (*family != "update" && *family != "game_client"))
    return call.reply.reject("emit_family needs a family (update, game_client) and a label");
  std::thread([app = call.app, reply = std::move(call.reply), family = *family, label = *label,
               limit = limit_of(call)]() mutable {
    if (family == "update") {
      auto decision = std::make_shared<Decision>();
      update::emit_update_progress(app.events(), update::update_progress_payload(1, 4),
                                   [decision, done = decision->callback()] { done(); });
      return reply.resolve(decision->wait(limit));
    }
    game::ProgressContext progress{std::make_shared<Guarded<game::JobStatus>>(),
                                   std::shared_ptr<EventSink>(&app.events(), [](EventSink*) {}), label};
    game::JobStatus status;
    status.state = "downloading";
    game::emit_game_progress(progress, status);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (progress.in_flight->bytes() > 0 && std::chrono::steady_clock::now() < end)
      progress.in_flight->wait_for_one_run(10ms);
    reply.resolve(progress.in_flight->bytes() > 0 ? "held" : "ran");
  }).detach();
}

bool route(CommandCall call) {
  const std::string& name = call.name;
  if (name.rfind("pty_", 0) == 0) return terminal_router()(std::move(call));
  if (name == "foreign_url") {
    call.reply.resolve("http://127.0.0.1:" + std::to_string(foreign_port) + "/" +
                       arg_or<std::string>(call, "page", ""));
  } else if (name == "open_second") {
    WindowOptions second;
    second.label = "second";
    second.title = "second";
    second.inner_size = {320, 240};
    second.content = WindowContent::local(arg_or<std::string>(call, "page", "second.html"));
    auto built = call.app.build_window(std::move(second));
    if (built) {
      g_signal_connect((*built)->web_view(), "load-changed",
                       G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_COMMITTED)
                           probes().change([] { probes().second_commits.push_back(steady_ms()); });
                       }),
                       nullptr);
    }
    call.reply.answer(built ? Result<Json>(Json(nullptr)) : Result<Json>(Err{built.error()}));
  } else if (name == "load_second") {
    // A local page, or with `foreign` the page of the host elsewhere.
    Window* second = call.app.find_window("second");
    const std::string target = arg_or<std::string>(call, "page", "second.html");
    if (!second) return call.reply.reject("no second window"), true;
    second->load(
        arg_or<bool>(call, "foreign", false)
            ? WindowContent::remote("http://127.0.0.1:" + std::to_string(foreign_port) + "/" + target)
            : WindowContent::local(target));
    call.reply.resolve(nullptr);
  } else if (name == "start_ticks") {
    ticks().start(call.app, arg_or<std::string>(call, "label", "second"));
    call.reply.resolve(nullptr);
  } else if (name == "stop_ticks") {
    std::thread([reply = std::move(call.reply)]() mutable { reply.resolve(ticks().stop()); }).detach();
  } else if (name == "visit") {
    // How often a page with this key has loaded, this time included.
    const std::string key = arg_or<std::string>(call, "key", "");
    int count = 0;
    probes().change([&] { count = ++probes().visits[key]; });
    call.reply.resolve(count);
  } else if (name == "close_second") {
    if (Window* second = call.app.find_window("second")) second->close();
    call.reply.resolve(nullptr);
  } else if (name == "emit_native") {
    // To one window or, without a label, to all; answers what became of it.
    auto event = arg<std::string>(call, "event");
    auto label = opt_arg<std::string>(call, "label");
    if (!event || !label) {
      call.reply.reject("bad emit_native arguments");
      return true;
    }
    std::thread([app = call.app, reply = std::move(call.reply), event = *event, label = *label,
                 limit = limit_of(call)]() mutable {
      // Kept: the callback may come after the answer.
      auto decision = std::make_shared<Decision>();
      const OrderedJson payload{{"from", "native"}};
      auto ran = [decision, done = decision->callback()] { done(); };
      if (label) {
        app.events().emit_to_then(*label, event, payload, ran);
      } else {
        app.events().emit_all_then(event, payload, ran);
      }
      reply.resolve(decision->wait(limit));
    }).detach();
  } else if (name == "now") {
    call.reply.resolve(steady_ms());
  } else if (name == "write_when") {
    write_when(call);
  } else if (name == "kill_when_noted") {
    kill_when_noted(call);
  } else if (name == "emit_family") {
    emit_family(call);
  } else if (name == "session_ended") {
    const std::uint32_t id = arg_or<std::uint32_t>(call, "id", 0);
    answer_when(call, [id] { return probes().ended_sessions.count(id) > 0; });
  } else if (name == "note") {
    auto key = arg<std::string>(call, "key");
    auto value = arg<Json>(call, "value");
    if (!key || !value) {
      call.reply.reject("note needs a key and a value");
      return true;
    }
    probes().change([&] { probes().notes[*key] = *value; });
    call.reply.resolve(nullptr);
  } else if (name == "wait_note") {
    const std::string key = arg_or<std::string>(call, "key", "");
    std::thread([reply = std::move(call.reply), key]() mutable {
      const bool noted = probes().wait([&] { return probes().notes.count(key) > 0; });
      std::lock_guard lock(probes().mutex);
      reply.resolve(noted ? probes().notes[key] : Json("no note `" + key + "` in time"));
    }).detach();
  } else if (name == "report") {
    report_and_exit(call, stdout);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line(argc, argv, {"--assets", "--local", "--label"},
                         "--assets DIR --local PAGE [--label L]");
  if (!line.words().empty()) line.usage_exit();
  const std::string assets = line.required("--assets"), page = line.required("--local"),
                    label = line.value_or("--label", "main");
  run_test_app(test_app_config({
      .name = "events-test",
      .access = test_table(),
      .assets = folder_assets(assets),
      .invoke = route,
      .setup =
          [assets, page, label](const AppHandle& app) {
            setup::register_terminal_state(app.states(), kTerminalPanel);
            // The host elsewhere.
            foreign_port = serve_folder_over_http(assets);
            return open_window(app,
                               plain_window(label, "events test", WindowContent::local(page), {640, 480}));
          },
  }));
}
