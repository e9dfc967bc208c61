// Clearing a window's website data: the page's own storage first, then
// everything the data manager keeps.

#include <functional>
#include <memory>
#include <utility>

#include "window-shell/engine/window.h"

namespace yarvo::shell {

namespace {
void cleared(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
  const bool ok =
      webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
  if (*done) (*done)(ok);
}
}  // namespace

namespace {
struct ClearJob {
  WebKitWebsiteDataManager* data;  // a reference of its own
  std::function<void(bool)> done;
};

void page_storage_cleared(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ClearJob> job(static_cast<ClearJob*>(data));
  g_autoptr(JSCValue) value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  g_autoptr(WebKitWebsiteDataManager) manager = job->data;
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, cleared,
                                    new std::function<void(bool)>(std::move(job->done)));
}
}  // namespace

void Window::clear_website_data(std::function<void(bool)> done) {
  // The data manager removes the storage that its network process finds on
  // disk. When another instance of the same profile removed those files
  // first, the storage of the page on show lives on in memory and the next
  // page reads it back; so that page's storage is cleared through the page
  // first, in a world of its own that the page's scripts cannot touch.
  static constexpr char kClearPageStorage[] = "try{localStorage.clear();sessionStorage.clear()}catch(e){}";
  auto* job =
      new ClearJob{WEBKIT_WEBSITE_DATA_MANAGER(g_object_ref(webkit_web_view_get_website_data_manager(view_))),
                   std::move(done)};
  webkit_web_view_evaluate_javascript(view_, kClearPageStorage, -1, "yarvo-storage-reset", nullptr, nullptr,
                                      page_storage_cleared, job);
}

}  // namespace yarvo::shell
