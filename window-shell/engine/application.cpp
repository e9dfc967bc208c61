#include "window-shell/engine/application.h"

#include <gtk/gtk.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "support/z85.h"
#include "window-shell/engine/app_core.h"
#include "window-shell/engine/window.h"

namespace yarvo::shell {
namespace {

Result<std::string> draw_invoke_key() {
  std::uint8_t bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Err{std::string("no random bytes for the invoke key: ") + std::strerror(errno)};
    filled += static_cast<std::size_t>(got);
  }
  return z85_encode(bytes);
}

void set_default_icon(const Icon& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return;
  }
  g_autoptr(GBytes) bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  g_autoptr(GdkPixbuf) pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
  gtk_window_set_default_icon(pixbuf);
}

}  // namespace

void fatal_exit(const std::string& message) {
  (void)std::fprintf(stderr, "%s\n", message.c_str());
  (void)std::fflush(nullptr);
  std::_Exit(101);
}

Result<Application> Application::build(AppConfig config) {
  // No arguments go to GTK: the shell's command line is its own. Plain
  // gtk_init rather than a GtkApplication, so nothing makes a second
  // instance hand over to the first.
  if (!gtk_init_check(nullptr, nullptr)) return Err{std::string("failed to initialize gtk (no display?)")};
  std::string key = YARVO_TRY(draw_invoke_key());
  if (config.default_window_icon) set_default_icon(*config.default_window_icon);
  auto core = std::make_shared<AppCore>(std::move(config), std::move(key));
  register_asset_scheme(*core);
  return Application(std::move(core));
}

AppHandle Application::handle() const { return core_->handle(); }

void Application::run() {
  // Queued, not run here: the setup hook wants the loop running.
  TaskPools::on_main_later([weak = std::weak_ptr<AppCore>(core_)] {
    if (auto core = weak.lock()) core->run_setup();
  });
  gtk_main();
  // Worker threads may still be running commands; they must not see the
  // process tear itself down under them.
  const int code = core_->exit_code();
  (void)std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // _Exit skips the leak check that a sanitized build runs at exit; run it
  // here, while everything the shell still owns is reachable. A leak ends
  // the process with the sanitizer's status instead of ours.
  __lsan_do_leak_check();
#endif
  std::_Exit(code);
}

const std::string& AppHandle::identifier() const { return core_->config().identifier; }
const std::string& AppHandle::name() const { return core_->config().name; }
const std::string& AppHandle::version() const { return core_->config().version; }
StateRegistry& AppHandle::states() const { return core_->states(); }
TaskPools& AppHandle::pools() const { return core_->pools(); }
EventSink& AppHandle::events() const { return *core_; }

std::optional<WindowHandle> AppHandle::window(std::string_view label) const {
  auto id = core_->id_of(label);
  if (!id) return std::nullopt;
  return core_->handle_of(*id, std::string(label));
}

std::vector<std::string> AppHandle::window_labels() const { return core_->labels(); }

Result<Window*> AppHandle::build_window(WindowOptions options) const {
  return core_->build_window(std::move(options));
}

Window* AppHandle::find_window(std::string_view label) const { return core_->find_by_label(label); }

void AppHandle::exit(int code) const {
  std::weak_ptr<AppCore> weak = core_;
  TaskPools::on_main([weak, code] {
    if (auto core = weak.lock()) core->quit(code);
  });
}

// ---- WindowHandle

bool WindowHandle::alive() const {
  auto core = core_.lock();
  return core && core->alive(id_);
}

std::optional<std::string> WindowHandle::current_url() const {
  auto core = core_.lock();
  return core ? core->committed_url(id_) : std::nullopt;
}

void WindowHandle::post(std::function<void(Window&)> work) const {
  auto weak = core_;
  TaskPools::on_main([weak, id = id_, work = std::move(work)] {
    auto core = weak.lock();
    if (!core) return;
    if (Window* window = core->find_by_id(id)) work(*window);
  });
}

Result<Unit> WindowHandle::run(std::function<void(Window&)> work) const {
  auto core = core_.lock();
  const std::string gone = "window `" + label_ + "` is gone";
  if (!core || !core->alive(id_)) return Err{gone};
  if (TaskPools::on_main_thread()) {
    Window* window = core->find_by_id(id_);
    if (!window) return Err{gone};
    work(*window);
    return Unit{};
  }
  auto done = std::make_shared<std::promise<bool>>();
  auto future = done->get_future();
  std::weak_ptr<AppCore> weak = core;
  core.reset();
  TaskPools::on_main([weak, id = id_, work = std::move(work), done] {
    auto core = weak.lock();
    Window* window = core ? core->find_by_id(id) : nullptr;
    if (window) work(*window);
    done->set_value(window != nullptr);
  });
  if (!future.get()) return Err{gone};
  return Unit{};
}

void WindowHandle::evaluate_script(std::string script) const {
  post([script = std::move(script)](Window& window) { window.evaluate_script(script); });
}
void WindowHandle::show() const {
  post([](Window& window) { window.show(); });
}
void WindowHandle::focus() const {
  post([](Window& window) { window.focus(); });
}
void WindowHandle::close() const {
  post([](Window& window) { window.close(); });
}
bool WindowHandle::load(std::string url) const {
  if (!alive()) return false;
  post([url = std::move(url)](Window& window) { window.load(WindowContent::remote(url)); });
  return true;
}
bool WindowHandle::show_page(OwnPage page) const {
  if (!alive()) return false;
  post([page = std::move(page)](Window& window) { window.show_page(page); });
  return true;
}
void WindowHandle::clear_website_data(std::function<void(bool)> done) const {
  auto weak = core_;
  TaskPools::on_main([weak, id = id_, done = std::move(done)]() mutable {
    auto core = weak.lock();
    Window* window = core ? core->find_by_id(id) : nullptr;
    if (!window) {
      if (done) done(false);
      return;
    }
    window->clear_website_data(std::move(done));
  });
}

}  // namespace yarvo::shell
