// A small shell for the window and speech commands' end-to-end test: the shell's own
// router (and so those commands as bound there) behind the real bridge,
// plus probes that read windows back.
//
//   window_commands_app --page URL    opens the window "main" on URL
//   window_commands_app URL           a second instance: appends URL to the
//                                     file named by WINDOW_COMMANDS_SECOND_LOG
//
// The panel address is the build's own. Prints "REPORT <json>" when a page
// calls `report`, then exits.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "src/config/build_settings.h"
#include "src/router/router.h"
#include "tests/test_app/test_app_support.h"
#include "window-shell/core/arguments.h"
#include "window-shell/engine/application.h"
#include "window-shell/engine/window.h"

using namespace yarvo;
using namespace yarvo::shell;
using namespace yarvo::testing;

namespace {

AccessTable test_table() {
  AccessTable table;
  grant(table,
        {"yarvo_window_ctl", "yarvo_open_window", "yarvo_open_app_window", "geometry", "windows",
         "second_page", "second_page_seen", "report", "tts_available", "tts_speak", "tts_stop"},
        {remote_pages("https://" + std::string(config::kServiceHost), {"main", "yarvo-battle-*"})});
  return table;
}

std::mutex seen_mutex;
Json second_page_seen = nullptr;

// Size, position and state of a window as GTK and X know them now.
Json geometry_of(Window& window) {
  GtkWindow* gtk_window = window.gtk_window();
  int width = 0, height = 0, x = 0, y = 0;
  gtk_window_get_size(gtk_window, &width, &height);
  gtk_window_get_position(gtk_window, &x, &y);
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(gtk_window));
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(gtk_window));
  GdkMonitor* monitor =
      native ? gdk_display_get_monitor_at_window(display, native) : gdk_display_get_monitor(display, 0);
  GdkRectangle area{};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return Json{{"width", width},
              {"height", height},
              {"x", x},
              {"y", y},
              {"area", Json{{"x", area.x}, {"y", area.y}, {"width", area.width}, {"height", area.height}}},
              {"title", gtk_window_get_title(gtk_window) ? gtk_window_get_title(gtk_window) : ""},
              {"visible", window.is_visible()},
              {"keep_above", window.is_keep_above()},
              {"decorated", window.is_decorated()},
              {"url", window.committed_url() ? Json(*window.committed_url()) : Json(nullptr)}};
}

bool route(CommandCall call) {
  static const router::Router shell_router(router::all_family_bindings());
  const std::string name = call.name;
  if (name.rfind("yarvo_", 0) == 0 || name.rfind("tts_", 0) == 0) {
    return shell_router(std::move(call));
  } else if (name == "geometry") {
    auto label = arg<std::string>(call, "label");
    Window* window = label ? call.app.find_window(*label) : nullptr;
    if (!label) {
      call.reply.reject(label.error());
    } else {
      call.reply.resolve(window ? geometry_of(*window) : Json(nullptr));
    }
  } else if (name == "windows") {
    Json labels = Json::array();
    for (const auto& label : call.app.window_labels()) labels.push_back(label);
    call.reply.resolve(labels);
  } else if (name == "second_page") {
    auto seen = arg<Json>(call, "seen");
    {
      std::lock_guard lock(seen_mutex);
      second_page_seen = seen ? *seen : Json(seen.error());
    }
    call.reply.resolve(nullptr);
  } else if (name == "second_page_seen") {
    std::lock_guard lock(seen_mutex);
    call.reply.resolve(second_page_seen);
  } else if (name == "report") {
    report_and_exit(call, stdout);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line(argc, argv, {"--page"}, std::string("--page URL | ") + argv[0] + " URL");
  if (line.words().size() == 1 && !line.value("--page")) {
    const char* log = std::getenv("WINDOW_COMMANDS_SECOND_LOG");
    if (!log) return 3;
    std::ofstream(log, std::ios::app) << line.words()[0] << "\n";
    return 0;
  }
  if (!line.words().empty()) line.usage_exit();
  run_test_app(test_app_config({
      .name = "window-commands-test",
      .access = test_table(),
      .invoke = route,
      .setup =
          [page = line.required("--page")](const AppHandle& app) {
            return open_window(
                app, plain_window("main", "window commands test", WindowContent::remote(page), {640, 480}));
          },
  }));
}
