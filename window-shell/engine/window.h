#pragma once

// A window of the shell on the main thread: a GtkWindow holding one web view
// with its own user content manager. Found by label through AppHandle.
// Defined by concern: window.cpp (the window, its attributes and signals),
// window_loads.cpp (loads, commits, the commit timer, the failed-load page),
// window_events.cpp (events to the engine), window_website_data.cpp.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"
#include "window-shell/core/page/page.h"
#include "window-shell/engine/application.h"
#include "window-shell/engine/window_options.h"

namespace yarvo::shell {

class Window {
 public:
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }
  std::uint64_t id() const { return id_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  // The menu bar above the web view (nullptr: none); the window owns it and
  // destroys the one it replaces.
  void set_menu_bar(GtkWidget* bar);
  WindowHandle handle() const;

  // The address committed for the web view (load-committed and same-document
  // changes), never a provisional one.
  const std::optional<std::string>& committed_url() const { return committed_url_; }
  // Whether the committed page is one of our own local pages.
  bool local_page() const;

  // Replaces whatever the window shows or is loading by the page.
  void show_page(const OwnPage& page);
  void load(const WindowContent& content);
  void evaluate_script(const std::string& script);
  void show();
  void hide();
  void focus();
  void close();

  void set_title(const std::string& title);
  void set_inner_size(Size size);
  void center();
  void maximize();
  void unmaximize();
  void minimize();
  void set_fullscreen(bool on);
  void set_keep_above(bool on);
  void set_decorations(bool on);

  bool is_maximized() const;
  bool is_minimized() const;
  bool is_fullscreen() const;
  bool is_focused() const;
  bool is_visible() const;
  bool is_keep_above() const { return keep_above_; }
  bool is_resizable() const;
  bool is_decorated() const;

  // Media streams and WebRTC on in this window's web view.
  void enable_media_capture();
  // Answers the web view's permission requests; the handler returns whether
  // it answered (true: no prompt and no default answer). One handler.
  void set_permission_handler(std::function<bool(Window&, WebKitPermissionRequest*)> handler);
  void add_event_listener(std::function<void(const WindowEvent&)> listener);
  void clear_website_data(std::function<void(bool)> done);

  // The page committed now, with everything it made: a page that commits
  // in the window's web view (a new load, the failed-load page; not a
  // same-document move) starts afresh, and the one before it closes.
  Page& page() { return *page_; }
  // True from the window's close request on: nothing new is shown in it.
  bool closing() const { return closing_; }
  // True while GTK tears the window down: its widgets are going.
  bool destroying() const { return destroying_; }
  // The window's accelerators (its menu bar's), made on first use.
  GtkAccelGroup* accel_group();

  // Queues a window event for the page (an event for a page that does not
  // listen for it is never queued: see AppCore), and hands what may go to
  // the engine. `ran`, when given, is called once on the main thread when
  // the engine reports that the page has run the event, or when the page
  // can no longer run it (it went away, or stopped listening for it).
  void queue_event(std::uint64_t stream, std::shared_ptr<const EventText> event, std::function<void()> ran);
  void send_queued_events();

 private:
  friend class AppCore;
  Window(AppCore& core, std::uint64_t id, WindowOptions options);
  Result<Unit> build();
  void notify(const WindowEvent& event);
  // A new page commits: the one before it closes, with all it made.
  void start_page();
  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer);
  static void on_destroy(GtkWidget*, gpointer);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer);

  // Loads and commits (window_loads.cpp).
  void commit(const char* uri);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static void on_load_timed(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean on_commit_time_up(gpointer);
  void stop_commit_timer();
  static void on_uri_changed(WebKitWebView*, GParamSpec*, gpointer);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);

  // The delivery of events to the engine (window_events.cpp).
  static void events_ran(GObject* source, GAsyncResult* result, gpointer data);

  AppCore& core_;
  std::uint64_t id_;
  std::string label_;
  WindowOptions options_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkBox* box_ = nullptr;  // the menu bar, if any, above the web view
  GtkWidget* menu_bar_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::optional<std::string> committed_url_;
  bool provisional_ = false;
  guint commit_timer_ = 0;  // the running load's commit time limit, when it has one
  bool keep_above_ = false;
  GdkWindowState state_ = GdkWindowState(0);
  std::function<bool(Window&, WebKitPermissionRequest*)> permission_handler_;
  std::vector<std::function<void(const WindowEvent&)>> listeners_;
  std::unique_ptr<Page> page_;
  bool closing_ = false;
  bool destroying_ = false;
  GtkAccelGroup* accel_ = nullptr;  // the window holds it
};

}  // namespace yarvo::shell
