// support/url against the web view's own URL class: every row is parsed by
// both, and the serialisations (or the refusal) must agree. The engine is what
// users meet, so it is the reference. The rows where the two part ways (ASCII
// names with a label that only looks like Punycode, and the engine's own
// origins for the asset scheme) are listed at the end with both answers.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

#include "support/json.h"
#include "support/url.h"
#include "tests/support/environment.h"

namespace yarvo {
namespace {

struct Row {
  std::string input;
  std::optional<std::string> base;
};

// What a page reads from a URL object; nullopt when the constructor throws.
struct Components {
  std::string href, host, port, pathname, origin;
  bool operator==(const Components&) const = default;
};
using Parsed = std::optional<Components>;

std::string shown(const std::string& text) { return Json(text).dump(); }

std::string shown(const Row& row) {
  return shown(row.input) + (row.base ? " against " + shown(*row.base) : "");
}

std::string shown(const Parsed& parsed) {
  if (!parsed) return "(refused)";
  return parsed->href + " host=" + shown(parsed->host) + " port=" + shown(parsed->port) +
         " pathname=" + shown(parsed->pathname) + " origin=" + shown(parsed->origin);
}

Parsed parse_ours(const Row& row) {
  std::optional<Url> base;
  if (row.base) {
    base = parse_url(*row.base);
    if (!base) return std::nullopt;  // new URL(input, base) throws on a bad base too
  }
  std::optional<Url> url = parse_url(row.input, base ? &*base : nullptr);
  if (!url) return std::nullopt;
  const std::string port = url->port ? std::to_string(*url->port) : "";
  const std::string host = url->host.value_or("");
  return Components{url->href(), port.empty() ? host : host + ":" + port, port, url->path, url->origin()};
}

constexpr const char* kAssetPage = "yarvo-asset://localhost/index.html";

// Serves a blank page on the shell's asset scheme, so that the rows are
// parsed where the shell's own pages run, with the scheme registered.
void serve_blank_page(WebKitURISchemeRequest* request, gpointer) {
  static constexpr char kPage[] = "<!doctype html><title>urls</title>";
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

// A blank page in a real web view, kept for the whole test, asked to parse
// a batch of rows in one script run.
class EngineUrls {
 public:
  EngineUrls() {
    gtk_init(nullptr, nullptr);
    context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context_, "yarvo-asset", serve_blank_page, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "yarvo-asset");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "yarvo-asset");
    view_ = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
    window_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window_), view_);
    gtk_widget_show_all(window_);
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       if (event == WEBKIT_LOAD_FINISHED)
                         g_main_loop_quit(static_cast<EngineUrls*>(self)->loop_);
                     }),
                     this);
    g_signal_connect(
        view_, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
          ADD_FAILURE() << "load of " << uri << " failed: " << error->message;
          g_main_loop_quit(static_cast<EngineUrls*>(self)->loop_);
          return FALSE;
        }),
        this);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), kAssetPage);
    run_loop("the blank page did not load");
  }

  ~EngineUrls() {
    gtk_widget_destroy(window_);
    g_main_loop_unref(loop_);
    g_object_unref(context_);
  }

  EngineUrls(const EngineUrls&) = delete;
  EngineUrls& operator=(const EngineUrls&) = delete;

  // One answer per row, in order; empty when the script itself failed.
  std::vector<Parsed> parse(const std::vector<Row>& rows) {
    Json batch = Json::array();
    for (const Row& row : rows)
      batch.push_back(Json::array({row.input, row.base ? Json(*row.base) : Json()}));
    const std::optional<std::string> answer = evaluate(
        "(() => { const rows = " + batch.dump() +
        ";"
        "  return JSON.stringify(rows.map(([input, base]) => {"
        "    try {"
        "      const u = base === null ? new URL(input) : new URL(input, base);"
        "      return {href: u.href, host: u.host, port: u.port, pathname: u.pathname, origin: u.origin};"
        "    } catch (e) { return null; }"
        "  }));"
        "})()");
    std::vector<Parsed> out;
    if (!answer) return out;
    for (const Json& item : Json::parse(*answer)) {
      if (item.is_null()) {
        out.emplace_back();
      } else {
        out.push_back(Components{item["href"], item["host"], item["port"], item["pathname"], item["origin"]});
      }
    }
    return out;
  }

  // The script's completion value as a string; nullopt when it threw.
  std::optional<std::string> evaluate(const std::string& script) {
    answer_.reset();
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view_), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<EngineUrls*>(data);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
          if (value) {
            gchar* text = jsc_value_to_string(value);
            self->answer_ = text;
            g_free(text);
            g_object_unref(value);
          } else {
            ADD_FAILURE() << "script failed: " << error->message;
            g_error_free(error);
          }
          g_main_loop_quit(self->loop_);
        },
        this);
    run_loop("the script did not answer");
    return answer_;
  }

 private:
  void run_loop(const char* timeout_message) {
    struct Timeout {
      GMainLoop* loop;
      const char* message;
    } timeout{loop_, timeout_message};
    const guint source = g_timeout_add_seconds(
        60,
        +[](gpointer data) {
          auto* t = static_cast<Timeout*>(data);
          ADD_FAILURE() << t->message;
          g_main_loop_quit(t->loop);
          return G_SOURCE_REMOVE;
        },
        &timeout);
    g_main_loop_run(loop_);
    g_source_remove(source);
  }

  WebKitWebContext* context_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::optional<std::string> answer_;
};

EngineUrls& engine() {
  static EngineUrls instance;
  return instance;
}

void expect_agreement(const std::vector<Row>& rows) {
  const std::vector<Parsed> theirs = engine().parse(rows);
  ASSERT_EQ(theirs.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Parsed ours = parse_ours(rows[i]);
    EXPECT_TRUE(ours == theirs[i]) << "input " << shown(rows[i]) << "\n  engine: " << shown(theirs[i])
                                   << "\n  ours:   " << shown(ours);
  }
}

const std::string kPanel = "https://app.yarvo.example/app/simulation?standalone=1&sv=1.0.0.85";
constexpr std::nullopt_t kNoBase = std::nullopt;

// The addresses the shell's navigation and access guards see: the panel page,
// and the ways an address can dress up as the service host or hide another.
TEST(UrlAgainstEngine, ShellGuardAddresses) {
  YARVO_REQUIRE_DISPLAY();
  expect_agreement({
      {kPanel, kNoBase},
      {"HTTPS://APP.YARVO.EXAMPLE/x", kNoBase},
      {"https://app.yarvo.example:443/", kNoBase},
      {"https://app.yarvo.example:8443/", kNoBase},
      {"https://app.yarvo.example:0443/", kNoBase},
      {":8443", kNoBase},
      {":8443", kPanel},
      {"https://app.yarvo.example:8443", kPanel},
      {"https://user:pw@app.yarvo.example@evil.example/", kNoBase},
      {"https://app.yarvo.example@evil.example/", kNoBase},
      {"https://evil.example#@app.yarvo.example/", kNoBase},
      {"https://evil.example\\@app.yarvo.example/", kNoBase},
      {"https://app.yarvo.example./", kNoBase},
      {"https://app.yarvo.example../", kNoBase},
      {"https://%61pp.yarvo.example/", kNoBase},
      {"https://app%2Eyarvo.example/", kNoBase},
      {"https://\xEF\xBD\x81\xEF\xBD\x90\xEF\xBD\x90.yarvo.example/", kNoBase},  // full-width "app"
      {"https://app\xEF\xBC\x8Eyarvo\xE3\x80\x82"
       "example\xEF\xBD\xA1/",
       kNoBase},  // full-width, ideographic and half-width full stops
      {"https://0x7f.1/", kNoBase},
      {"https://[::ffff:127.0.0.1]/", kNoBase},
      {"https:app.yarvo.example/x", kNoBase},
      {"https:app.yarvo.example/x", kPanel},
      {"https:\\\\app.yarvo.example\\x", kNoBase},
      {"\t https://app.yarvo.example/a\nb ", kNoBase},
      {"https://app.yarvo.example/app/simulation?standalone=1&sv=1.0.0.85#\t", kNoBase},
  });
}

TEST(UrlAgainstEngine, WhitespaceControlsAndSlashes) {
  YARVO_REQUIRE_DISPLAY();
  expect_agreement({
      {"  https://example.com  ", kNoBase},
      {"\x01\x1f https://example.com/\x7f", kNoBase},
      {"\t https://exa\nmple.com/p\ra\t ", kNoBase},
      {"ht\ttp\ns://example.com/a\tb?c\nd#e\rf", kNoBase},
      {"https:\\\\example.com\\a\\b", kNoBase},
      {"https:////example.com///", kNoBase},
      {"https:/\\/\\example.com", kNoBase},
      {"https://example.com", kNoBase},
      {"HTTPS://EXAMPLE.COM/Path?Q#F", kNoBase},
      {"foo://host\\a\\b", kNoBase},
      {"foo://host/a\\b", kNoBase},
      {"https://exa\x0Bmple.com/", kNoBase},
      {"https://example.com/a\x0Bz", kNoBase},
      {"https://example.com/\xC2\xA0", kNoBase},
      {"\xC2\xA0https://example.com/", kNoBase},
  });
}

TEST(UrlAgainstEngine, DomainHosts) {
  YARVO_REQUIRE_DISPLAY();
  expect_agreement({
      {"https://%65xample.com", kNoBase},
      {"https://EX%41MPLE.com", kNoBase},
      {"https://B\xC3\xBC"
       "cher.de/",
       kNoBase},
      {"https://\xC3\x9C"
       "BER.de/",
       kNoBase},
      {"https://fa\xC3\x9F.de/", kNoBase},
      {"https://%C3%BC.com/", kNoBase},
      {"https://XN--TDA.com/", kNoBase},
      {"https://e\xCC\x81.com/", kNoBase},
      {"https://a_b.-c-.com/", kNoBase},
      {"https://a..b/", kNoBase},
      {"https://.example.com/", kNoBase},
      {"https://exa mple.com", kNoBase},
      {"https://exa%20mple.com", kNoBase},
      {"https://exa%mple.com", kNoBase},
      {"https://host%2Fx/", kNoBase},
      {"https://a<b/", kNoBase},
      {"https://a^b/", kNoBase},
      {"https://a%00b/", kNoBase},
      {"https://a%7Fb/", kNoBase},
      {"https://a*b/", kNoBase},
      {"https://a$b~c/", kNoBase},
      {"https://%C2%AD/", kNoBase},
      {"https://a%C2%ADb/", kNoBase},
      {"https://%FF/", kNoBase},
      {"https://", kNoBase},
      {"https://:443/", kNoBase},
      {"https:///", kNoBase},
      // IDNA corners that both sides refuse or map alike (both run UTS #46 on
      // the system's ICU); the ones where we part ways are listed at the end.
      {"https://\xE2\x98\x83.com/", kNoBase},  // snowman
      {"https://xn--n3h.com/", kNoBase},
      {"https://\xF0\x9F\x92\xA9.la/", kNoBase},  // emoji
      {"https://xn--ls8h.la/", kNoBase},
      {"https://a\xE2\x81\x84"
       "b.com/",
       kNoBase},  // fraction slash
      {"https://%e2%98%83/", kNoBase},
      {"https://-\xC3\xBC.com/", kNoBase},
      {"https://\xC3\xBC-.com/", kNoBase},
      {"https://\xC3\xBC\xC3\xBC--x.com/", kNoBase},
      {"https://ab--\xC3\xBC.com/", kNoBase},
      {"https://" + std::string(60, 'a') + "\xC3\xBC\xC3\xBC\xC3\xBC.com/", kNoBase},
      {"https://" + std::string(300, 'a') + "\xC3\xBC/", kNoBase},
      {"https://xn--a.\xC3\x9F/", kNoBase},  // invalid Punycode beside a non-ASCII label
      // Code points whose mapping changed with the Unicode 15.1 IDNA table:
      // whatever the system's ICU gives, both sides give alike.
      {"https://\xE1\xBA\x9E.com/", kNoBase},         // capital sharp s
      {"https://\xD3\x80.com/", kNoBase},             // Cyrillic palochka
      {"https://\xE2\x86\x83.com/", kNoBase},         // reversed roman numeral
      {"https://look\xE1\xA0\x8Eout.net/", kNoBase},  // Mongolian vowel separator
      {"https://a\xE2\x80\x8D"
       "b.com/",
       kNoBase},  // zero-width joiner
      {"https://a\xE2\x80\x8C"
       "b.com/",
       kNoBase},                                   // zero-width non-joiner
      {"https://\xD7\x90\xD7\x91.com/", kNoBase},  // Hebrew label
      {"https://\xD7\x90"
       "1.com/",
       kNoBase},
      {"https://a\xD7\x90.com/", kNoBase},  // mixed direction in one label
      {"https://" + std::string(70, 'a') + ".com/", kNoBase},
      {"https://\xE2\x84\xAA.com/", kNoBase},                          // Kelvin sign maps to k
      {"https://\xE2\x91\xA0.com/", kNoBase},                          // circled one maps to 1
      {"https://\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC\x91.com/", kNoBase},  // full-width %41
      {"https://\xE3\x80\x82/", kNoBase},
      {"https://\xCF\x82.gr/", kNoBase},  // final sigma stays (not transitional)
      {"https://xn--zca.de/", kNoBase},   // the A-label of sharp s
      {"https://XN--BCHER-KVA.de/", kNoBase},
      {"https://xn--bcher-kva\xC3\xBC.de/", kNoBase},  // A-label prefix with non-ASCII
      {"https://\xCC\x81"
       "a.com/",
       kNoBase},                                                      // starts with a combining mark
      {"https://\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D.in/", kNoBase},  // joiner after a virama
      {"https://1\xD7\x90.com/", kNoBase},  // right-to-left label starting with a digit
      {"https://\xD7\x90.a/", kNoBase},     // right-to-left domain with a left-to-right label
      {"https://\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9.example/", kNoBase},
      {"https://"
       "\xEF\xBC\xA1\xEF\xBC\xB0\xEF\xBC\xB0.yarvo.example:\xEF\xBC\x98\xEF\xBC\x94\xEF\xBC\x94\xEF\xBC\x93/",
       kNoBase},  // full-width digits are no port
  });
}

TEST(UrlAgainstEngine, NumericHosts) {
  YARVO_REQUIRE_DISPLAY();
  expect_agreement({
      {"http://127.1", kNoBase},
      {"http://0300.0250.0.1/", kNoBase},
      {"http://0X0A.0x00000001/", kNoBase},
      {"http://4294967295/", kNoBase},
      {"http://1.16777215/", kNoBase},
      {"http://0x.0x.0/", kNoBase},
      {"http://1.2.3.4./", kNoBase},
      {"http://1.2.3.4../", kNoBase},
      {"http://%31.2.3.4/", kNoBase},
      {"http://\xEF\xBC\x91.2.3.4/", kNoBase},
      {"http://1.2.3.4.5", kNoBase},
      {"http://1.2.3.4.5.com/", kNoBase},
      {"http://4294967296/", kNoBase},
      {"http://256.0.0.1/", kNoBase},
      {"http://1.256.1/", kNoBase},
      {"http://1.16777216/", kNoBase},
      {"http://09.1/", kNoBase},
      {"http://1..2/", kNoBase},
      {"http://foo.09/", kNoBase},
      {"http://foo.0x4/", kNoBase},
      {"http://foo.0xg/", kNoBase},
      {"http://foo.1/", kNoBase},
      {"http://99999999999999999999999/", kNoBase},
      {"http://0x100000000/", kNoBase},
      {"foo://0x7f.1/", kNoBase},
      {"http://[::1]/", kNoBase},
      {"http://[0:0:0:0:0:0:0:1]", kNoBase},
      {"http://[1:0:0:2:0:0:0:3]/", kNoBase},
      {"http://[1:0:0:0:2:0:0:3]/", kNoBase},
      {"http://[1:0:3:4:5:6:7:8]/", kNoBase},
      {"http://[ABCD:0000::]/", kNoBase},
      {"http://[::]/", kNoBase},
      {"http://[::ffff:192.168.0.1]/", kNoBase},
      {"http://[0001:002:03:4::]:8080/", kNoBase},
      {"foo://[::1]/", kNoBase},
      {"https://[::1", kNoBase},
      {"http://[::1::]/", kNoBase},
      {"http://[:1]/", kNoBase},
      {"http://[1:]/", kNoBase},
      {"http://[1:2:3:4:5:6:7]/", kNoBase},
      {"http://[12345::]/", kNoBase},
      {"http://[::1.2.3]/", kNoBase},
      {"http://[::01.2.3.4]/", kNoBase},
      {"http://[::1]x/", kNoBase},
      {"http://[%3A%3A1]/", kNoBase},
      {"http://[::1%eth0]/", kNoBase},
  });
}

TEST(UrlAgainstEngine, UserinfoAndPorts) {
  YARVO_REQUIRE_DISPLAY();
  expect_agreement({
      {"https://user:pw@host/", kNoBase},
      {"https://a@b@c/", kNoBase},
      {"https://user:@host/", kNoBase},
      {"https://:pw@host/", kNoBase},
      {"https://@host/", kNoBase},
      {"https://:@host/", kNoBase},
      {"https://u s:p:w;@host", kNoBase},
      {"https://\xC3\xBC@host/", kNoBase},
      {"https://u%40x:p%3A@host/", kNoBase},
      {"https://user@/", kNoBase},
      {"https://user@:1/", kNoBase},
      {"https://host:443/", kNoBase},
      {"https://host:8443/", kNoBase},
      {"https://host:/", kNoBase},
      {"https://host:65535", kNoBase},
      {"http://host:80/", kNoBase},
      {"http://host:443/", kNoBase},
      {"wss://host:443/", kNoBase},
      {"ws://host:80/", kNoBase},
      {"ftp://host:21/", kNoBase},
      {"foo://host:443/", kNoBase},
      {"https://host:65536/", kNoBase},
      {"https://host:99999999999999999999/", kNoBase},
      {"https://host:000000000000000443/", kNoBase},
      {"https://host:8a/", kNoBase},
      {"https://host:-1/", kNoBase},
      {"https://host:1:2/", kNoBase},
      {"https://host: 8443/", kNoBase},
      {"https://host:8\t443/", kNoBase},
  });
}

TEST(UrlAgainstEngine, PathsQueriesAndFragments) {
  YARVO_REQUIRE_DISPLAY();
  expect_agreement({
      {"https://h/a/b/../c", kNoBase},
      {"https://h/a/./b/", kNoBase},
      {"https://h/a/%2e%2E/b", kNoBase},
      {"https://h/a/.%2e", kNoBase},
      {"https://h/a/%2e.", kNoBase},
      {"https://h/a/b/..", kNoBase},
      {"https://h/a/.", kNoBase},
      {"https://h/../../x", kNoBase},
      {"https://h/a/..?q", kNoBase},
      {"https://h/a/...", kNoBase},
      {"https://h/a/..\\b", kNoBase},
      {"https://h/a%2fb/%2e%2e%2fc", kNoBase},
      {"https://h/a b/{c}`\"<>|", kNoBase},
      {"https://h/a^b", kNoBase},
      {"https://a^b:c^d@h/", kNoBase},
      {"a^b/^", "https://h/x/"},
      {"https://h/?a^b#c^d", kNoBase},
      {"https://h/\xC3\xBC", kNoBase},
      {"https://h/%zz%4", kNoBase},
      {"https://h/?a b\"c'd<e>#`", kNoBase},
      {"foo://h/?a b'c", kNoBase},
      {"https://h/?q?r/s", kNoBase},
      {"https://h/#a b`c\"{}<>", kNoBase},
      {"https://h/?q#f#g", kNoBase},
      {"https://h/?#", kNoBase},
      {"https://h#", kNoBase},
      {"https://h/[]@!$&()*+,;=:~", kNoBase},
      {"https://h/?[]{}|\\^", kNoBase},
      {"https://h/\xF0\x9F\x92\xA9?\xF0\x9F\x92\xA9#\xF0\x9F\x92\xA9", kNoBase},
      {"https://h/%41%2E%2e", kNoBase},
  });
}

TEST(UrlAgainstEngine, RelativeReferences) {
  YARVO_REQUIRE_DISPLAY();
  const std::string base = "https://example.com/dir/page.html?x#y";
  expect_agreement({
      {"//other/p", base},
      {"\\\\other\\p", base},
      {"/p", base},
      {"?q", base},
      {"#f", base},
      {"..", base},
      {"../x", base},
      {"../../../x", base},
      {"%2e%2e", base},
      {"%2e%2e/x", base},
      {".%2E/x", base},
      {"%2e", base},
      {"x/..", base},
      {"x", base},
      {"./", base},
      {"", base},
      {"  \t", base},
      {"https:p", base},
      {"https:/p", base},
      {"http:p", base},
      {"https://user@other:8443/z", base},
      {"mailto:x", base},
      {"1:x", base},
      {"a:b", base},
      {"//", base},
      {"///x", base},
      {"//user@/", base},
      {"x", kNoBase},
      {"", kNoBase},
      {"/p", kNoBase},
      {"p", "https://u:pw@h:8443/a/b"},
      {"//h2", "https://u:pw@h:8443/a/b"},
      {"..", kPanel},
      {"%2e%2e", kPanel},
      {"../../../../etc", kPanel},
      {"/app/simulation/../login", kPanel},
      {"?standalone=0", kPanel},
      {"x", "not a url"},
      {"x", "mailto:a"},
      {"#f", "mailto:a?q"},
  });
}

TEST(UrlAgainstEngine, OpaquePathsAndFileUrls) {
  YARVO_REQUIRE_DISPLAY();
  expect_agreement({
      {"mailto:User@Example.com?subject=a b", kNoBase},
      {"data:text/plain,a\xC3\xBC/../b", kNoBase},
      {"foo:a b", kNoBase},
      {"foo:a b ", kNoBase},
      {"foo:a  ?q", kNoBase},
      {"foo:a #f", kNoBase},
      {"foo:a ?q", kNoBase},
      {"foo:a \t?q", kNoBase},
      {"foo:a%20?q", kNoBase},
      {"foo: #", kNoBase},
      {"foo:a\x01", kNoBase},
      {"foo:", kNoBase},
      {"foo://", kNoBase},
      {"foo://h:99/p", kNoBase},
      {"foo://%41%zz\xC3\xBC/", kNoBase},
      {"foo:/a/../b", kNoBase},
      {"foo:/.//not-a-host/", kNoBase},
      {"foo:////x", kNoBase},
      {"foo://ex ample/", kNoBase},
      {"foo://a|b/", kNoBase},
      {"foo://a%00b/", kNoBase},
      {"foo://a@/", kNoBase},
      {"foo://h:x/", kNoBase},
      {"javascript:alert(1)", kNoBase},
      {"blob:https://app.yarvo.example/1234", kNoBase},
      {"BLOB:https://app.yarvo.example:8443/1234?q#f", kNoBase},
      {"blob:http://h/x", kNoBase},
      {"blob:wss://h/x", kNoBase},
      {"blob:ftp://h/x", kNoBase},
      {"blob:file:///x", kNoBase},
      {"blob:blob:https://h/x", kNoBase},
      {"blob:not a url", kNoBase},
      {"blob:", kNoBase},
      {"about:blank", kNoBase},
      {"file:///home/u/a.txt", kNoBase},
      {"file://localhost/etc/x", kNoBase},
      {"file://LOCALHOST/etc/x", kNoBase},
      {"file://Host/x", kNoBase},
      {"file:/x", kNoBase},
      {"file:x", kNoBase},
      {"file:\\\\\\x\\y", kNoBase},
      {"file:///a/../../b", kNoBase},
      {"FILE:///C|/x", kNoBase},
      {"file:///C:/a/../..", kNoBase},
      {"file://C:/x", kNoBase},
      {"b.txt", "file:///home/u/a.txt"},
      {"/etc", "file:///home/u/a.txt"},
      {"?q", "file:///home/u/a.txt"},
      {"..", "file:///C:/"},
      {"file://h\\ost/", kNoBase},
      {"file://ex ample/", kNoBase},
      {"file://host:80/", kNoBase},
  });
}

// Rows where support/url and the engine part ways on one component (nullopt
// = refused). Both sides are still asked: the named component must read as
// recorded on each side and every other component must agree, so a change on
// either side fails here and the row can move back into a table above.
struct KnownDifference {
  Row row;
  std::string component;  // "href" or "origin"
  std::optional<std::string> engine;
  std::optional<std::string> ours;
};

std::optional<std::string> component(const Parsed& parsed, const std::string& name) {
  if (!parsed) return std::nullopt;
  return name == "origin" ? parsed->origin : parsed->href;
}

void expect_known_differences(const std::vector<KnownDifference>& known) {
  std::vector<Row> rows;
  for (const KnownDifference& k : known) rows.push_back(k.row);
  const std::vector<Parsed> theirs = engine().parse(rows);
  ASSERT_EQ(theirs.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const KnownDifference& k = known[i];
    Parsed ours = parse_ours(rows[i]);
    Parsed engine_side = theirs[i];
    EXPECT_EQ(component(engine_side, k.component), k.engine) << "the engine changed for " << shown(rows[i]);
    EXPECT_EQ(component(ours, k.component), k.ours) << "support/url changed for " << shown(rows[i]);
    if (ours && engine_side) {
      (k.component == "origin" ? ours->origin : ours->href) = "";
      (k.component == "origin" ? engine_side->origin : engine_side->href) = "";
      EXPECT_TRUE(ours == engine_side) << "input " << shown(rows[i]) << "\n  engine: " << shown(engine_side)
                                       << "\n  ours:   " << shown(ours);
    }
  }
}

// ASCII names with a label that begins "xn--" but is no valid Punycode. The
// URL Standard now keeps an ASCII domain as it is, lower-cased, and so do we;
// the engine still runs such labels through IDNA and refuses them. A name the
// engine refuses never loads, so a guard meets none of them.
TEST(UrlAgainstEngine, EngineRefusesAsciiNamesThatLookLikePunycode) {
  YARVO_REQUIRE_DISPLAY();
  expect_known_differences({
      {{"https://xn--a.com/", kNoBase}, "href", std::nullopt, "https://xn--a.com/"},
      {{"https://xn--/", kNoBase}, "href", std::nullopt, "https://xn--/"},
      {{"https://xn--ab--x.com/", kNoBase}, "href", std::nullopt, "https://xn--ab--x.com/"},
      {{"http://a.b.c.XN--pokxncvks", kNoBase}, "href", std::nullopt, "http://a.b.c.xn--pokxncvks/"},
  });
}

// With the asset scheme registered (as the shell registers it), the engine
// gives its addresses a tuple origin, lower-casing the host that the address
// itself keeps as written. The URL Standard gives every non-special scheme an
// opaque origin, and so does support/url: a guard must recognise the shell's
// own pages by scheme and host, not by origin().
TEST(UrlAgainstEngine, EngineOffTheStandardOnAssetOrigins) {
  YARVO_REQUIRE_DISPLAY();
  const std::string dir_page = "yarvo-asset://localhost/dir/index.html";
  expect_known_differences({
      {{kAssetPage, kNoBase}, "origin", "yarvo-asset://localhost", "null"},
      {{"Yarvo-Asset://LocalHost/a/../index.html", kNoBase}, "origin", "yarvo-asset://localhost", "null"},
      {{"yarvo-asset:index.html", kNoBase}, "origin", "yarvo-asset://", "null"},
      {{"app.js?v=1", dir_page}, "origin", "yarvo-asset://localhost", "null"},
      {{"../../x", dir_page}, "origin", "yarvo-asset://localhost", "null"},
      {{"blob:yarvo-asset://localhost/x", kNoBase}, "origin", "yarvo-asset://localhost", "null"},
  });
  // The page itself reads the same origin as its address gives.
  const std::optional<std::string> location =
      engine().evaluate("JSON.stringify([location.href, location.origin])");
  ASSERT_TRUE(location);
  EXPECT_EQ(Json::parse(*location), Json::array({kAssetPage, "yarvo-asset://localhost"}));
}

}  // namespace
}  // namespace yarvo
