// How long the image and menu plugins hold the main loop, and how much a
// page that reloads itself leaves behind, on the window shell with the real
// bridge. The page (plugins_page.h) makes every call as a page would; this
// program measures around each step, opens and closes menus natively where
// a user would, makes the PNGs, and counts the reloads.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/harness/page_asset.h"
#include "bench/plugins/plugins_page.h"
#include "bench/plugins/png_writer.h"
#include "bench/plugins/stall_meter.h"
#include "bench/plugins/watchdog.h"
#include "tests/test_app/test_app_support.h"
#include "window-shell/engine/application.h"
#include "window-shell/engine/window.h"

using namespace yarvo;
using namespace yarvo::shell;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kStallGoalMs = 250;
constexpr double kGrowthGoalMiB = 32;
// Every step, and every stretch between two calls of the page, ends within
// this, so the benchmark ends even where the code under it stalls for long.
constexpr std::chrono::seconds kStepLimit{60};
// How long a probe waits for a widget to show or go.
constexpr std::chrono::seconds kShowLimit{30};
constexpr int kReloads = 1000;
constexpr int kFirstCountedReload = 100;
// A shell that keeps what every reload made would reach this long before
// the last reload; the rounds stop there and the growth so far is reported.
constexpr double kGrowthCeilingBytes = 4.0 * (1u << 30);

constexpr const char* kStallRow = "plugins: longest main-loop stall, ";
constexpr const char* kGrowthRow =
    "plugins: resident memory growth over reloads 100 to 1,000 (25 MiB image, 1,000-item bar)";

// A row as bench::report prints it; a step whose outcome was wrong misses
// its goal whatever its figure.
bool print_row(const std::string& name, double figure, const char* unit, double goal, bool sound) {
  const bool met = sound && figure <= goal;
  std::printf("%s: %.3g %s (goal <= %g) %s\n", name.c_str(), figure, unit, goal, met ? "ok" : "MISS");
  (void)std::fflush(stdout);
  return met;
}

void print_line(const std::string& text) {
  std::printf("plugins: %s\n", text.c_str());
  (void)std::fflush(stdout);
}

double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * double(sysconf(_SC_PAGESIZE));
}

double mib(double bytes) { return bytes / (1u << 20); }

// GTK warns at every popup made without an input event, which is how a page
// call makes one: counted, not printed a hundred times. Everything else goes
// to GLib's own writer.
constexpr std::string_view kNoTriggerWarning = "no trigger event for menu popup";
std::atomic<int> no_trigger_warnings{0};

GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  for (gsize i = 0; i < count; ++i) {
    if (std::string_view(fields[i].key) != "MESSAGE" || fields[i].length != -1) continue;
    if (kNoTriggerWarning == static_cast<const char*>(fields[i].value)) {
      ++no_trigger_warnings;
      return G_LOG_WRITER_HANDLED;
    }
  }
  return g_log_writer_default(level, fields, count, data);
}

// ---- Widgets, found natively as a user would see them ---------------------

GtkWidget* menu_bar_in(GtkWidget* widget) {
  if (GTK_IS_MENU_BAR(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget) || WEBKIT_IS_WEB_VIEW(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* child = children; child && !found; child = child->next) {
    found = menu_bar_in(GTK_WIDGET(child->data));
  }
  g_list_free(children);
  return found;
}

GtkWidget* menu_bar_of(const AppHandle& app) {
  Window* window = app.find_window("main");
  return window ? menu_bar_in(GTK_WIDGET(window->gtk_window())) : nullptr;
}

// The bar's top-level item at `index`, if it has one.
GtkWidget* bar_item(GtkWidget* bar, unsigned index) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
  auto* item = static_cast<GtkWidget*>(g_list_nth_data(children, index));
  g_list_free(children);
  return item;
}

GtkWidget* first_submenu(const AppHandle& app) {
  GtkWidget* bar = menu_bar_of(app);
  GtkWidget* item = bar ? bar_item(bar, 0) : nullptr;
  return item && GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
}

// Context menus on show: menus in popup windows, mapped, that are no item's
// submenu.
std::vector<GtkMenuShell*> open_popups() {
  std::vector<GtkMenuShell*> found;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* each = toplevels; each; each = each->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(each->data));
    if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child)) continue;
    GtkWidget* attached = gtk_menu_get_attach_widget(GTK_MENU(child));
    if (attached && GTK_IS_MENU_ITEM(attached)) continue;
    found.push_back(GTK_MENU_SHELL(child));
  }
  g_list_free(toplevels);
  return found;
}

std::optional<std::function<bool()>> condition_named(const std::string& what, const AppHandle& app) {
  if (what == "bar") {
    return [app] {
      GtkWidget* bar = menu_bar_of(app);
      return bar && gtk_widget_get_mapped(bar);
    };
  }
  if (what == "submenu") {
    return [app] {
      GtkWidget* submenu = first_submenu(app);
      return submenu && gtk_widget_get_mapped(submenu);
    };
  }
  if (what == "popup") return [] { return !open_popups().empty(); };
  if (what == "no popup") return [] { return open_popups().empty(); };
  return std::nullopt;
}

// Answers true once the condition holds, false when it has not by the limit.
struct Wait {
  Reply reply;
  std::function<bool()> met;
  Clock::time_point deadline;

  static gboolean poll(gpointer data) {
    auto* wait = static_cast<Wait*>(data);
    const bool met = wait->met();
    if (!met && Clock::now() < wait->deadline) return G_SOURCE_CONTINUE;
    wait->reply.resolve(met);
    delete wait;
    return G_SOURCE_REMOVE;
  }
};

// Closes whatever menu is open: every context menu (as Escape would) and
// the bar's open submenu. Gives how many context menus were open.
std::size_t close_menus(const AppHandle& app) {
  const std::vector<GtkMenuShell*> popups = open_popups();
  for (GtkMenuShell* popup : popups) gtk_menu_shell_cancel(popup);
  if (GtkWidget* bar = menu_bar_of(app)) gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));
  return popups.size();
}

// ---- PNGs ----------------------------------------------------------------

// Pixels that no deflater shrinks, so the file is as large as its image.
std::vector<std::uint8_t> noise(std::size_t bytes) {
  std::vector<std::uint8_t> out(bytes);
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  for (std::size_t i = 0; i < bytes; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    for (std::size_t b = 0; b < 8 && i + b < bytes; ++b) out[i + b] = std::uint8_t(state >> (8 * b));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> png_named(const std::string& kind) {
  if (kind == "huge") return bench::png_of_zero_rows(16384, 16384);
  if (kind == "bomb") return bench::png_of_deflated_zeros(100000, 100000, 8u << 20);
  if (kind == "reload") return bench::png_of_zero_rows(2560, 2560);
  if (kind == "photo") return bench::png_of_pixels(2048, 2048, noise(std::size_t(2048) * 2048 * 4));
  return std::nullopt;
}

// ---- The benchmark -------------------------------------------------------

class PluginsBench {
 public:
  bool route(CommandCall& call);

 private:
  static const Json& args_of(const CommandCall& call) {
    static const Json none = Json::object();
    return call.args.is_bytes() ? none : call.args.json();
  }
  static std::string text_of(const Json& args, const char* key) {
    return args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : std::string();
  }
  void stall_start(CommandCall& call);
  void stall_stop(CommandCall& call);
  void round(CommandCall& call);
  // Reports the growth up to the round just counted, whose page holds all
  // it made now, as the page of the first counted round did.
  [[noreturn]] void finish_reloads(double resident, const std::string& cut_short);
  [[noreturn]] void end();

  bench::StallMeter meter_;
  bench::Watchdog watchdog_{kStepLimit};
  bool reloading_ = false;
  std::optional<std::string> open_step_;
  bool failed_ = false;
  std::set<std::string> sizes_told_;  // the PNG kinds whose size was printed
  bool missed_ = false;
  int rounds_ = 0;
  double first_resident_ = 0, counted_resident_ = 0;
  Clock::time_point first_round_;
};

bool PluginsBench::route(CommandCall& call) {
  const Json& args = args_of(call);
  // Calls inside a step leave its limit running.
  if (!open_step_) watchdog_.step("the page's work after `" + call.name + "`");
  if (call.name == "phase") {
    call.reply.resolve(reloading_ ? "reloads" : "stalls");
  } else if (call.name == "stall_start") {
    stall_start(call);
  } else if (call.name == "stall_stop") {
    stall_stop(call);
  } else if (call.name == "wait_for") {
    auto met = condition_named(text_of(args, "what"), call.app);
    if (!met) {
      call.reply.reject("no such condition");
      return true;
    }
    auto* wait = new Wait{std::move(call.reply), std::move(*met), Clock::now() + kShowLimit};
    g_timeout_add(5, Wait::poll, wait);
  } else if (call.name == "open_submenu") {
    // What a click on the bar's item does: select it, which opens its menu.
    GtkWidget* bar = menu_bar_of(call.app);
    GtkWidget* item = bar ? bar_item(bar, args.value("index", 0u)) : nullptr;
    if (!item) {
      call.reply.reject("the window has no bar, or no such item in it");
      return true;
    }
    gtk_menu_shell_select_item(GTK_MENU_SHELL(bar), item);
    call.reply.resolve(nullptr);
  } else if (call.name == "close_menus") {
    call.reply.resolve(close_menus(call.app));
  } else if (call.name == "png") {
    auto png = png_named(text_of(args, "kind"));
    if (!png) {
      call.reply.reject("no such PNG");
      return true;
    }
    // Once a kind: the reload PNG is asked for on each of 1,000 reloads.
    if (sizes_told_.insert(text_of(args, "kind")).second)
      print_line("the PNG `" + text_of(args, "kind") + "` has " + std::to_string(png->size()) + " bytes");
    call.reply.resolve_bytes(ByteBody(std::move(*png)));
  } else if (call.name == "note") {
    print_line(text_of(args, "text"));
    call.reply.resolve(nullptr);
  } else if (call.name == "group_stopped") {
    failed_ = true;
    const std::string error = text_of(args, "error");
    print_line("FAILED: the " + text_of(args, "group") + " steps stopped" +
               (error.empty() ? std::string() : ": " + error) + "; the rest of them were not run");
    call.reply.resolve(nullptr);
  } else if (call.name == "stalls_done") {
    reloading_ = true;
    first_resident_ = resident_bytes();
    first_round_ = Clock::now();
    call.reply.resolve(nullptr);
  } else if (call.name == "round") {
    round(call);
  } else if (call.name == "page_failed") {
    failed_ = true;
    print_line("FAILED: the page failed: " + text_of(args, "error"));
    call.reply.resolve(nullptr);
    end();
  } else {
    return false;
  }
  return true;
}

void PluginsBench::stall_start(CommandCall& call) {
  const std::string step = text_of(args_of(call), "step");
  open_step_ = step;
  watchdog_.step("the step `" + step + "`", [row = kStallRow + step](double seconds) {
    print_row(row, seconds * 1000, "ms", kStallGoalMs, true);
  });
  meter_.start();
  call.reply.resolve(nullptr);
}

void PluginsBench::stall_stop(CommandCall& call) {
  const double longest_ms = meter_.stop_ms();
  const Json& args = args_of(call);
  const std::string step = text_of(args, "step");
  open_step_.reset();
  const bool refuse_expected = text_of(args, "expected") == "refuse";
  const std::string refused = text_of(args, "refused"), failure = text_of(args, "failure");
  const bool was_refused = args.contains("refused") && !args["refused"].is_null();
  std::string wrong;
  if (!failure.empty()) {
    wrong = failure;
  } else if (was_refused && !refuse_expected) {
    wrong = "refused where an accept was expected: " + refused;
  } else if (!was_refused && refuse_expected) {
    wrong = "accepted where a refusal was expected";
  }
  if (!wrong.empty()) {
    failed_ = true;
    print_line("FAILED: " + step + ": " + wrong);
  } else if (was_refused) {
    print_line(step + ": refused with \"" + refused + "\"");
  }
  missed_ |= !print_row(kStallRow + step, longest_ms, "ms", kStallGoalMs, wrong.empty());
  call.reply.resolve(wrong.empty());
}

// The page has made its image and its bar; it reloads when told to.
void PluginsBench::round(CommandCall& call) {
  const Json& args = args_of(call);
  if (args.contains("error")) {
    failed_ = true;
    print_line("FAILED: reload " + std::to_string(rounds_ + 1) + " went wrong: " + text_of(args, "error"));
    call.reply.resolve(false);
    end();
  }
  ++rounds_;
  const double resident = resident_bytes();
  if (rounds_ == kFirstCountedReload) counted_resident_ = resident;
  watchdog_.step("reload " + std::to_string(rounds_ + 1));
  if (rounds_ % 100 == 0) {
    char line[160];
    (void)std::snprintf(line, sizeof line, "reload %d: %.1f s, %.0f MiB resident", rounds_,
                        std::chrono::duration<double>(Clock::now() - first_round_).count(), mib(resident));
    print_line(line);
  }
  if (rounds_ >= kReloads) {
    call.reply.resolve(false);
    finish_reloads(resident, "");
  }
  if (resident - first_resident_ > kGrowthCeilingBytes) {
    call.reply.resolve(false);
    finish_reloads(resident, "the resident set grew by " +
                                 std::to_string(int(mib(resident - first_resident_))) +
                                 " MiB, past the ceiling of this benchmark");
  }
  call.reply.resolve(true);
}

void PluginsBench::finish_reloads(double resident, const std::string& cut_short) {
  const auto now = Clock::now();
  const int counted_to = rounds_;
  // Cut short before the first counted reload: counted from the first.
  const bool counted = counted_to >= kFirstCountedReload;
  const double growth = resident - (counted ? counted_resident_ : first_resident_);
  char line[200];
  (void)std::snprintf(
      line, sizeof line, "%d reloads took %.1f s (%.1f ms each, %.0f MiB resident at the end)", counted_to,
      std::chrono::duration<double>(now - first_round_).count(),
      std::chrono::duration<double, std::milli>(now - first_round_).count() / counted_to, mib(resident));
  print_line(line);
  if (!cut_short.empty()) {
    failed_ = true;
    print_line("FAILED: the reloads stopped after " + std::to_string(counted_to) + ": " + cut_short +
               "; the row below is the growth until then");
  }
  missed_ |= !print_row(kGrowthRow, mib(growth), "MiB", kGrowthGoalMiB, cut_short.empty());
  end();
}

void PluginsBench::end() {
  if (no_trigger_warnings > 0) {
    print_line("GTK warned \"" + std::string(kNoTriggerWarning) + "\" " +
               std::to_string(no_trigger_warnings.load()) + " times");
  }
  (void)std::fflush(stdout);
  std::_Exit(failed_ || missed_ ? 1 : 0);
}

}  // namespace

int main() {
  g_log_set_writer_func(write_log, nullptr, nullptr);
  AppConfig config;
  config.identifier = "io.yarvo.desktop.bench";
  config.name = "bench";
  config.version = "1.0.0";
  AccessEntry local{std::nullopt, {LabelPattern::compile("main")}, {}, std::nullopt};
  for (const char* key : {"phase",
                          "stall_start",
                          "stall_stop",
                          "wait_for",
                          "open_submenu",
                          "close_menus",
                          "png",
                          "note",
                          "group_stopped",
                          "stalls_done",
                          "round",
                          "page_failed",
                          "plugin:menu|new",
                          "plugin:menu|append",
                          "plugin:menu|remove_at",
                          "plugin:menu|popup",
                          "plugin:menu|set_as_window_menu",
                          "plugin:image|new",
                          "plugin:image|from_bytes",
                          "plugin:image|size",
                          "plugin:resources|close"}) {
    config.access.allowed[key] = {local};
  }
  config.assets = bench::single_page_assets(bench::kPluginsPage);
  static std::unique_ptr<PluginsBench> bench;
  config.invoke = [](CommandCall call) { return bench->route(call); };
  config.setup = [](const AppHandle& app) -> Result<Unit> {
    // The stall meter's timer goes on the loop that now runs.
    bench = std::make_unique<PluginsBench>();
    auto window = yarvo::testing::open_main_page(app, "plugins bench");
    if (!window) return Err{window.error()};
    return Unit{};
  };
  yarvo::testing::run_test_app(std::move(config));
}
