#include "window-shell/plugins/image/pixbuf.h"

namespace yarvo::shell {
namespace {

// The reference and the share in one allocation, which the Pixbuf points
// into.
struct OwnedPixbuf {
  GdkPixbuf* pixbuf;
  Budget::Hold share;
  OwnedPixbuf(GdkPixbuf* owned, Budget::Hold held) : pixbuf(owned), share(std::move(held)) {}
  OwnedPixbuf(const OwnedPixbuf&) = delete;
  OwnedPixbuf& operator=(const OwnedPixbuf&) = delete;
  ~OwnedPixbuf() {
    if (pixbuf) g_object_unref(pixbuf);
  }
};

}  // namespace

Pixbuf adopt_pixbuf(GdkPixbuf* owned, Budget::Hold share) {
  auto owner = std::make_shared<OwnedPixbuf>(owned, std::move(share));
  return Pixbuf(owner, owner->pixbuf);
}

}  // namespace yarvo::shell
