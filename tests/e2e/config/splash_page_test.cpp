// The splash page in a real web view: the shell's embedded assets served on a
// local scheme, the language global set by an init script, and what the page
// then shows.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "src/config/assets.h"
#include "support/json.h"
#include "tests/support/environment.h"

namespace yarvo::config {
namespace {

// Loads the page in an off-screen WebKitGTK view once per table row and compares what a script
// reads from it with the row. serve_asset answers the custom scheme's requests from the embedded
// asset table. load_splash builds a new context, view and window on each call, then runs a main
// loop until the script's answer, a load failure or the timeout quits it. The callbacks pass their
// result back through a State on its stack. GTK must be initialised before load_splash is called.
constexpr const char* kScheme = "yarvo-assets-test";

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  // Built on the first request and shared by all later ones, across the test's cases.
  static const AssetTable table;
  const EmbeddedAsset* asset = table.find(webkit_uri_scheme_request_get_path(request));
  // A missing asset and a failed decompression both leave an error in `body`, so one branch below
  // reports either.
  Result<std::vector<std::uint8_t>> body =
      asset ? shell::decompress_asset(*asset) : Result<std::vector<std::uint8_t>>(Err{"no such asset"});
  if (!body) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, body.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes go to the heap because WebKit may read the stream after this function has returned.
  // The GBytes owns the vector, and its free function deletes it with the last reference.
  auto* copy = new std::vector<std::uint8_t>(std::move(body).value());
  GBytes* bytes = g_bytes_new_with_free_func(
      copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
      copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference, so the bytes live on until it is done with them.
  g_bytes_unref(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->size),
                                   std::string(asset->mime).c_str());
  g_object_unref(stream);
}

// load_splash fills this by position, so the order of the members must match the initialiser
// there; two swapped strings would still compile.
struct PageReport {
  std::string lang, dir, heading, subtitle, title;
  bool font_loaded = false;
  int mark_width = 0;
};

// Loads splash.html with `__YV_LANG` set to `boot_lang` (no init script when
// nullopt) in a web view whose own languages are `view_languages`.
std::optional<PageReport> load_splash(std::optional<std::string> boot_lang, const char* view_language) {
  // An ephemeral context keeps no data on disk, so one case cannot influence the next through
  // stored state.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, nullptr, nullptr);
  const gchar* languages[] = {view_language, nullptr};
  webkit_web_context_set_preferred_languages(context, languages);

  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  // Unset and empty are different cases: without a value no script is added, while an empty one
  // still defines the global. Dumping through Json quotes and escapes the value as a JavaScript
  // string literal.
  if (boot_lang) {
    const std::string source = "window.__YV_LANG=" + Json(*boot_lang).dump() + ";";
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
  }
  // Both properties can only be given at construction, which is why the view is made with
  // g_object_new.
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 400);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  // The callbacks receive its address as user data. `report` stays empty unless the script
  // answers, and the test treats that as a failure.
  struct State {
    GMainLoop* loop;
    std::optional<PageReport> report;
    bool failed = false;
  } state{g_main_loop_new(nullptr, FALSE), std::nullopt};

  // Connected before the load starts, so that no event is missed. The "+" turns each lambda into
  // the plain function pointer that GLib's C interface takes; such a lambda cannot capture, so its
  // state arrives through `data`.
  g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
        // The signal fires at several stages of a load, and the script should run only at the
        // last.
        if (event != WEBKIT_LOAD_FINISHED) return;
        // WebKit runs this as the body of an async function, hence the awaits. Without waiting for
        // the fonts and the image, the font check and natural width could be read too early.
        // fonts.check can also be true for a family the page never declared, so a matching face
        // with status "loaded" is required too. One JSON string carries all the values back.
        const char* body =
            "await document.fonts.ready;"
            "const img = document.querySelector('img.mark');"
            "if (!img.complete) await new Promise(r => img.addEventListener('load', r));"
            "return JSON.stringify({lang: document.documentElement.lang,"
            " dir: document.documentElement.dir,"
            " heading: document.getElementById('n').textContent,"
            " subtitle: document.getElementById('e').textContent,"
            " title: document.title,"
            " font: document.fonts.check('34px Vazirmatn') &&"
            "   [...document.fonts].some(f => f.family.includes('Vazirmatn') && f.status === 'loaded'),"
            " mark: img.naturalWidth});";
        webkit_web_view_call_async_javascript_function(
            web_view, body, -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
              auto* state = static_cast<State*>(data);
              GError* error = nullptr;
              JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                      result, &error);
              // Either `value` or `error` is set, and the branch taken releases the one it has.
              if (value) {
                gchar* text = jsc_value_to_string(value);
                const Json json = Json::parse(text);
                g_free(text);
                state->report = PageReport{json["lang"],  json["dir"],  json["heading"], json["subtitle"],
                                           json["title"], json["font"], json["mark"]};
                g_object_unref(value);
              } else {
                ADD_FAILURE() << "script failed: " << error->message;
                g_error_free(error);
              }
              // Quits after a script error too; otherwise the test would sit until the timeout.
              g_main_loop_quit(state->loop);
            },
            data);
      }),
      &state);
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
                     ADD_FAILURE() << "load of " << uri << " failed: " << error->message;
                     g_main_loop_quit(static_cast<State*>(data)->loop);
                     // FALSE lets WebKit's default handling of the failure continue.
                     return FALSE;
                   }),
                   &state);
  // g_main_loop_run returns only when a callback quits the loop, so a page that never finishes
  // needs this limit.
  const guint timeout = g_timeout_add_seconds(
      60,
      +[](gpointer data) {
        ADD_FAILURE() << "splash page did not report in time";
        g_main_loop_quit(static_cast<State*>(data)->loop);
        return G_SOURCE_REMOVE;
      },
      &state);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                           (std::string(kScheme) + "://localhost/splash.html").c_str());
  g_main_loop_run(state.loop);
  g_source_remove(timeout);
  // Destroying the window destroys the view inside it as well.
  gtk_widget_destroy(window);
  g_main_loop_unref(state.loop);
  // The view took its own references to these two; the ones from their creation are dropped here.
  g_object_unref(scripts);
  g_object_unref(context);
  return state.report;
}

TEST(SplashPage, LanguageDirectionAndTexts) {
  YARVO_REQUIRE_DISPLAY();
  // gtk_init ends the whole process when it cannot open a display, so the display requirement has
  // to come first.
  gtk_init(nullptr, nullptr);
  // Written without joiner controls, unlike the window's own Shell title.
  const std::string persian_title =
      "\u0634\u0628\u06cc\u0647\u0633\u0627\u0632\u0650 \u06cc\u0627\u0631\u0648\u0648";
  const std::string persian_subtitle =
      "\u0632\u06cc\u0633\u062a\u0628\u0648\u0645 \u06cc\u0627\u0631\u0648\u0648";
  // `english` is separate from `dir` because the Arabic row expects right-to-left layout with the
  // English texts.
  struct Case {
    std::optional<std::string> boot_lang;
    const char* view_language;
    const char* lang;
    const char* dir;
    bool english;
  };
  // The "fa-IR" and "FA" rows expect the region dropped and the case ignored, and the "en" row
  // expects a set language to win over the view's own.
  const Case cases[] = {
      {"fa", "en-US", "fa", "rtl", false},
      {"fa-IR", "en-US", "fa", "rtl", false},
      {"FA", "en-US", "fa", "rtl", false},
      {"en", "fa-IR", "en", "ltr", true},
      {"ar", "en-US", "ar", "rtl", true},
      {"", "de-DE", "de", "ltr", true},  // empty: the web view's own language
      {"", "fa-IR", "fa", "rtl", false},
      {std::nullopt, "en-GB", "en", "ltr", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("__YV_LANG=" + c.boot_lang.value_or("(unset)") + " view=" + c.view_language);
    const std::optional<PageReport> report = load_splash(c.boot_lang, c.view_language);
    // Ends the test at the first missing report, since the lines below dereference it; a mere
    // mismatch there lets the remaining rows run.
    ASSERT_TRUE(report);
    EXPECT_EQ(report->lang, c.lang);
    EXPECT_EQ(report->dir, c.dir);
    EXPECT_EQ(report->heading, c.english ? "Simulation" : persian_title);
    EXPECT_EQ(report->subtitle, c.english ? "Yarvo" : persian_subtitle);
    EXPECT_EQ(report->title, c.english ? "Simulation" : persian_title);
    EXPECT_TRUE(report->font_loaded);
    EXPECT_EQ(report->mark_width, 256);
  }
}

}  // namespace
}  // namespace yarvo::config
