#pragma once

// Decoding PNG, JPEG and ICO data with GdkPixbuf, on any thread: the loader
// is one object used by one thread, and GdkPixbuf (2.28 on) runs only the
// format modules that declare themselves thread-safe, as the PNG, JPEG and
// ICO modules do (checked by the decoder's tests). A decode is refused as
// soon as the header tells the size: the data goes to the loader in
// pieces, small ones until the size is known, and no more goes in once the
// size is refused, so the decoders never inflate what follows.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "support/result.h"
#include "window-shell/core/page/budget.h"
#include "window-shell/plugins/image/pixbuf.h"

namespace yarvo::shell::image {

// What one decode may take, and when to give up.
struct DecodeLimits {
  // The page's decoded bytes: the image's share is taken when the header
  // tells the size, before the loader allocates, and the image holds it.
  Budget& decoded;
  // Set when the page that asked has gone: the decode stops.
  const std::atomic<bool>* page_gone = nullptr;
};

Result<Pixbuf> decode(std::span<const std::uint8_t> data, const DecodeLimits& limits);

// An image's share of the page's decoded bytes, or the error that says the
// page's images would pass its budget.
Result<Budget::Hold> take_decoded(Budget& decoded, std::uint64_t width, std::uint64_t height);

// The answer to a page that went before its image was ready.
inline constexpr const char* kPageGone = "the page that asked for the image has gone";

}  // namespace yarvo::shell::image
