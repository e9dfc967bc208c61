#include "tests/test_app/test_app_support.h"

#include <brotli/encode.h>
#include <libsoup/soup.h>

#include <cstdlib>

#include "support/json.h"
#include "tests/support/files.h"
#include "window-shell/arguments.h"

namespace yarvo::testing {

namespace fs = std::filesystem;

std::vector<shell::LabelPattern> labels(std::initializer_list<const char*> sources) {
  std::vector<shell::LabelPattern> out;
  for (const char* source : sources) out.push_back(shell::LabelPattern::compile(source));
  return out;
}

void print_line(std::FILE* stream, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

void report_and_exit(shell::CommandCall& call, std::FILE* stream) {
  auto result = shell::arg<Json>(call, "result");
  print_line(stream, "REPORT " + (result ? to_compact_json(*result) : std::string("null")));
  call.reply.resolve(nullptr);
  call.app.exit(0);
}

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
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string data = read_file(entry.path());
    std::vector<std::uint8_t> compressed(BrotliEncoderMaxCompressedSize(data.size()) + 64);
    std::size_t size = compressed.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                          reinterpret_cast<const std::uint8_t*>(data.data()), &size, compressed.data());
    compressed.resize(size);
    // Built in steps: g++ 12 at -O2 reports a false -Wrestrict overlap in `"/" + name`.
    std::string path = "/";
    path += entry.path().filename().string();
    out.push_back({std::move(path), mime_of(entry.path()), std::move(compressed), data.size()});
  }
  return out;
}

std::vector<shell::AssetEntry> asset_entries(const std::vector<StoredAsset>& assets) {
  std::vector<shell::AssetEntry> entries;
  for (const auto& asset : assets) entries.push_back({asset.path, asset.mime, asset.compressed, asset.size});
  return entries;
}

Result<shell::Window*> open_main_page(shell::AppHandle app, const std::string& title) {
  shell::WindowOptions options;
  options.label = "main";
  options.title = title;
  options.content = shell::WindowContent::local("index.html");
  return app.build_window(std::move(options));
}

unsigned serve_folder_over_http(const fs::path& dir) {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(
      server, nullptr,
      [](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
        const fs::path file = *static_cast<fs::path*>(data) / fs::path(path).filename();
        if (!fs::is_regular_file(file)) {
          soup_server_message_set_status(message, 404, nullptr);
          return;
        }
        const std::string body = read_file(file);
        soup_server_message_set_status(message, 200, nullptr);
        soup_server_message_set_response(message, mime_of(file).c_str(), SOUP_MEMORY_COPY, body.data(),
                                         body.size());
        if (std::string_view(path).rfind("/slow/", 0) == 0) {
          // Holds the navigation in its provisional state for a while.
          soup_server_message_pause(message);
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
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::fprintf(stderr, "cannot listen: %s\n", error->message);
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
