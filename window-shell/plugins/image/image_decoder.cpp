#include "window-shell/plugins/image/image_decoder.h"

#include <algorithm>
#include <optional>

#include "window-shell/plugins/image/image_checks.h"

namespace yarvo::shell::image {
namespace {

// Until the header has told the size, a piece small enough that what the
// decoder inflates of it after a refusal costs little (a 64 KiB piece of
// deflated zeros inflates to 64 MiB); then pieces large enough that the
// calls cost nothing next to the decoding.
constexpr std::size_t kHeaderPiece = 4u << 10;
constexpr std::size_t kPiece = 64u << 10;

struct Decoding {
  explicit Decoding(Budget& budget) : decoded(budget) {}
  Budget& decoded;
  bool sized = false;
  std::optional<std::string> refused;
  Budget::Hold share;
};

// The header has told the size: an image too large, or one that would pass
// the page's budget, is stopped here, before the loader allocates its
// pixels (a size of 0 tells the loader to stop).
void size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* decoding = static_cast<Decoding*>(data);
  decoding->sized = true;
  decoding->share = Budget::Hold();  // a second announcement replaces the first
  const std::uint64_t w = std::uint64_t(std::max(width, 0)), h = std::uint64_t(std::max(height, 0));
  Result<Budget::Hold> share = [&]() -> Result<Budget::Hold> {
    YARVO_TRY(check_dimensions(w, h));
    return take_decoded(decoding->decoded, w, h);
  }();
  if (!share) {
    decoding->refused = share.error();
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  decoding->share = std::move(*share);
}

}  // namespace

Result<Budget::Hold> take_decoded(Budget& decoded, std::uint64_t width, std::uint64_t height) {
  std::optional<Budget::Hold> share = decoded.take(decoded_bytes(width, height));
  if (!share) return Err{"the images of this page would take more than " + mib(decoded.limit()) + " decoded"};
  return std::move(*share);
}

Result<Pixbuf> decode(std::span<const std::uint8_t> data, const DecodeLimits& limits) {
  const std::optional<Format> format = format_of(data);
  if (!format) return Err{std::string("the data is not a PNG, JPEG or ICO image")};
  const std::string name = format_name(*format);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type(name.c_str(), &error);
  if (!loader) return Err{"no " + name + " decoder: " + error->message};
  Decoding decoding(limits.decoded);
  g_signal_connect(loader, "size-prepared", G_CALLBACK(size_prepared), &decoding);
  bool wrote = true, page_gone = false;
  for (std::size_t at = 0; at < data.size() && !decoding.refused;) {
    if (limits.page_gone && limits.page_gone->load(std::memory_order_relaxed)) {
      page_gone = true;
      break;
    }
    const std::size_t piece = std::min(data.size() - at, decoding.sized ? kPiece : kHeaderPiece);
    if (!gdk_pixbuf_loader_write(loader, data.data() + at, piece, &error)) {
      wrote = false;
      break;
    }
    at += piece;
  }
  g_autoptr(GError) close_error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader, &close_error);
  g_signal_handlers_disconnect_by_data(loader, &decoding);
  if (decoding.refused) return Err{*decoding.refused};
  if (page_gone) return Err{std::string(kPageGone)};
  const std::string undecodable = "the " + name + " image could not be decoded";
  if (!wrote || !closed) {
    const GError* why = error ? error : close_error;
    return Err{undecodable + (why ? std::string(": ") + why->message : "")};
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf) return Err{undecodable};
  const std::uint64_t width = std::uint64_t(gdk_pixbuf_get_width(pixbuf));
  const std::uint64_t height = std::uint64_t(gdk_pixbuf_get_height(pixbuf));
  YARVO_TRY(check_dimensions(width, height));
  if (decoding.share.amount() != decoded_bytes(width, height)) {
    decoding.share = Budget::Hold();
    decoding.share = YARVO_TRY(take_decoded(limits.decoded, width, height));
  }
  // The decoders give a whole image, grey where the data stopped, for data
  // that ends early: the data itself must reach the end.
  switch (ending_of(*format, data)) {
    case Ending::Whole:
      break;
    case Ending::CutShort:
      return Err{"the " + name + " image is cut short"};
    case Ending::Malformed:
      return Err{undecodable};
  }
  return adopt_pixbuf(GDK_PIXBUF(g_object_ref(pixbuf)), std::move(decoding.share));
}

}  // namespace yarvo::shell::image
