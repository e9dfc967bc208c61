/*
 * Common parts for test applications built on the desktop shell: configuration, access tables,
 * command-line parsing, reports, assets and windows. A page's result arrives as a command argument
 * and leaves as a flushed "REPORT" line, before the call is resolved and the app may exit. Files
 * of a folder reach pages either as compressed assets handed to the shell or uncompressed from a
 * local HTTP server. Mistakes in a test's own set-up, such as a bad pattern or an unknown flag,
 * end the program, while failures to open a window are returned.
 */
#include "tests/test_app/test_app_support.h"

#include <brotli/encode.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstdlib>
#include <list>

#include "support/json.h"
#include "tests/support/files.h"
#include "window-shell/core/arguments.h"

namespace yarvo::testing {

namespace fs = std::filesystem;

shell::AppConfig test_app_config(TestApp app) {
  shell::AppConfig config;
  config.identifier = "io.yarvo.desktop." + app.name;
  config.name = "Yarvo-" + app.name;
  config.version = std::move(app.version);
  config.access = std::move(app.access);
  config.assets = app.assets;
  config.invoke = std::move(app.invoke);
  config.setup = std::move(app.setup);
  return config;
}

std::vector<shell::LabelPattern> labels(std::initializer_list<const char*> sources) {
  std::vector<shell::LabelPattern> out;
  for (const char* source : sources) out.push_back(shell::LabelPattern::compile(source));
  return out;
}

// The empty last member is what sets this entry apart from that of remote_pages, which puts the
// page's URL pattern there.
shell::AccessEntry local_pages(std::initializer_list<const char*> windows) {
  return {std::nullopt, labels(windows), {}, std::nullopt};
}

shell::AccessEntry remote_pages(const std::string& origin, std::initializer_list<const char*> windows) {
  auto pattern = shell::UrlPattern::compile(origin);
  if (!pattern)
    shell::fatal_exit("bad page pattern " + origin + " in a test's access table: " + pattern.error());
  return {std::nullopt, labels(windows), {}, std::move(*pattern)};
}

void grant(shell::AccessTable& table, std::initializer_list<const char*> keys,
           const std::vector<shell::AccessEntry>& to) {
  for (const char* key : keys) {
    // emplace leaves an existing key alone and says so in second. A key granted twice, in one call
    // or in two, therefore ends the program instead of silently losing the later list.
    if (!table.allowed.emplace(key, to).second)
      shell::fatal_exit(std::string("the access table already grants ") + key);
  }
}

// program_ and usage_ are set before the body runs, because parsing may already call usage_exit,
// which prints both.
CommandLine::CommandLine(int argc, char** argv, std::initializer_list<std::string_view> flags,
                         std::string usage)
    : program_(argc > 0 ? argv[0] : "test-app"), usage_(std::move(usage)) {
  for (int i = 1; i < argc; ++i) {
    const std::string given = argv[i];
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (given.rfind("--", 0) != 0) {
      words_.push_back(given);
      continue;
    }
    // A flag must be listed and must have an argument after it; a flag in last place ends the
    // program.
    if (std::find(flags.begin(), flags.end(), given) == flags.end() || i + 1 == argc) usage_exit();
    // The next argument is the value whatever it looks like: in "--out --x", "--x" is the value of
    // "--out". The increment keeps the loop from reading it again as a flag or word.
    flags_.emplace_back(given, argv[++i]);
  }
}

std::optional<std::string> CommandLine::value(std::string_view flag) const {
  std::optional<std::string> found;
  // There is no early exit, so the last one given wins: "--port 1 --port 2" yields "2".
  for (const auto& [name, value] : flags_) {
    if (name == flag) found = value;
  }
  return found;
}

std::string CommandLine::value_or(std::string_view flag, std::string fallback) const {
  auto found = value(flag);
  return found ? std::move(*found) : std::move(fallback);
}

std::string CommandLine::required(std::string_view flag) const {
  auto found = value(flag);
  // An empty value counts as missing here, though value() would return it. usage_exit does not
  // return, so the dereference below is reached only with a value.
  if (!found || found->empty()) usage_exit();
  return std::move(*found);
}

void CommandLine::usage_exit() const {
  print_line(stderr, "usage: " + program_ + " " + usage_);
  std::exit(2);
}

void print_line(std::FILE* stream, const std::string& line) {
  // A line that does not get through fails the test that waits for it.
  (void)std::fwrite(line.data(), 1, line.size(), stream);
  (void)std::fputc('\n', stream);
  (void)std::fflush(stream);
}

// A call whose "result" cannot be read is reported as null, so that the waiting test still gets
// its line.
Json reported_result(const shell::CommandCall& call) {
  auto result = shell::arg<Json>(call, "result");
  return result ? std::move(*result) : Json(nullptr);
}

std::string report_line(const Json& result) { return "REPORT " + to_compact_json(result); }

std::string report_line(const std::string& label, const Json& result) {
  return "REPORT " + label + " " + to_compact_json(result);
}

void report_and_exit(shell::CommandCall& call, std::FILE* stream) {
  // Printed and flushed first, so the line is out before the app is told to exit.
  print_line(stream, report_line(reported_result(call)));
  call.reply.resolve(nullptr);
  call.app.exit(0);
}

void WindowReports::report(shell::CommandCall& call, std::FILE* stream) {
  print_line(stream, report_line(call.window_label, reported_result(call)));
  call.reply.resolve(nullptr);
  // Erasing and checking share one lock, so of two windows reporting at once, the later one finds
  // the set empty and ends the app. A label that is not in the set erases nothing.
  std::lock_guard lock(mutex_);
  waiting_.erase(call.window_label);
  if (waiting_.empty()) call.app.exit(0);
}

// The match is case-sensitive: "a.png" is image/png, but "a.PNG" falls through to the last line.
std::string mime_of(const fs::path& file) {
  const auto ext = file.extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".js") return "text/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".png") return "image/png";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

std::vector<StoredAsset> load_assets(const fs::path& dir) {
  std::vector<StoredAsset> out;
  // Subfolders are not entered, and the order of the files is unspecified.
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string data = read_file(entry.path());
    std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(data.size()) + 64);
    std::size_t size = compressed.size();
    // size goes in as the room in the buffer and comes back as the compressed length, to which the
    // buffer is then cut.
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const std::uint8_t*>(data.data()), &size, compressed.data());
    compressed.resize(size);
    // Built in steps: g++ 12 at -O2 reports a false -Wrestrict overlap in `"/" + name`.
    std::string path = "/";
    path += entry.path().filename().string();
    // The last member is the length before compression; the vector carries the compressed one.
    out.push_back({std::move(path), mime_of(entry.path()), std::move(compressed), data.size()});
  }
  return out;
}

std::vector<shell::AssetEntry> asset_entries(const std::vector<StoredAsset>& assets) {
  std::vector<shell::AssetEntry> entries;
  entries.reserve(assets.size());
  for (const auto& asset : assets) entries.push_back({asset.path, asset.mime, asset.compressed, asset.size});
  return entries;
}

std::span<const shell::AssetEntry> folder_assets(const fs::path& dir) {
  // Kept for the program: the shell reads its assets until it exits.
  struct Kept {
    std::vector<StoredAsset> stored;
    std::vector<shell::AssetEntry> entries;
  };
  // A list leaves its elements in place as it grows, so spans returned for earlier folders stay
  // valid. Asking for the same folder twice loads and keeps it twice.
  static std::list<Kept> kept;
  Kept& folder = kept.emplace_back(Kept{load_assets(dir), {}});
  // Built from the stored assets in their final place in the list, not from the temporary above.
  folder.entries = asset_entries(folder.stored);
  return folder.entries;
}

shell::WindowOptions plain_window(std::string label, std::string title, shell::WindowContent content,
                                  shell::Size inner_size) {
  shell::WindowOptions options;
  options.label = std::move(label);
  options.title = std::move(title);
  options.content = std::move(content);
  options.inner_size = inner_size;
  return options;
}

shell::WindowOptions main_page(const std::string& title) {
  // The size comes from a fresh WindowOptions, so the main page follows the shell's default.
  return plain_window("main", title, shell::WindowContent::local("index.html"),
                      shell::WindowOptions{}.inner_size);
}

Result<shell::Window*> open_main_page(const shell::AppHandle& app, const std::string& title) {
  return app.build_window(main_page(title));
}

// For callers that need only success or failure: the window pointer is dropped.
Result<Unit> open_window(const shell::AppHandle& app, shell::WindowOptions options) {
  auto built = app.build_window(std::move(options));
  if (!built) return Err{built.error()};
  return Unit{};
}

// Requests are answered from the main loop, so nothing is served until the caller runs it. The
// server and the copied path are not released here, since the handler goes on using them after the
// return.
unsigned serve_folder_over_http(const fs::path& dir) {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(
      server, nullptr,
      [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        // Only the last part of the URL path counts: "/slow/a.html" and "/a.html" serve the same
        // file. "/" has no last part, so it names the folder itself and gets 404.
        const fs::path file = *static_cast<fs::path*>(data) / fs::path(path).filename();
        if (!fs::is_regular_file(file)) {
          soup_server_message_set_status(message, 404, nullptr);
          return;
        }
        const std::string body = read_file(file);
        soup_server_message_set_status(message, 200, nullptr);
        // Copied because body is destroyed when the handler returns, before a paused message is
        // sent.
        soup_server_message_set_response(message, mime_of(file).c_str(), SOUP_MEMORY_COPY, body.data(),
                                         body.size());
        if (std::string_view(path).rfind("/slow/", 0) == 0) {
          // Holds the navigation in its provisional state for a while.
          soup_server_message_pause(message);
          // The timer holds its own reference to the message until it is removed, so the message
          // outlives the pause even if the client leaves. It fires once, after 1000 ms.
          g_timeout_add_full(
              G_PRIORITY_DEFAULT, 1000,
              [](gpointer m) -> gboolean {
                soup_server_message_unpause(static_cast<SoupServerMessage*>(m));
                return G_SOURCE_REMOVE;
              },
              g_object_ref(message), g_object_unref);
        }
      },
      new fs::path(dir), nullptr);
  g_autoptr(GError) error = nullptr;
  // Port 0 lets the system pick a free port; the number is read back from the server's URI below.
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    (void)std::fprintf(stderr, "cannot listen: %s\n", error->message);
    std::exit(3);
  }
  GSList* uris = soup_server_get_uris(server);
  const auto port = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return port;
}

void run_test_app(shell::AppConfig config) {
  auto app = shell::Application::build(std::move(config));
  if (!app) shell::fatal_exit("error while running yarvo desktop shell: " + app.error());
  app->run();
}

}  // namespace yarvo::testing
