#pragma once

// What one page may make at most. Past each, the call that would make more
// fails with an error that names the limit, and nothing changes. They are
// far above what a panel needs and far below what would make the shell
// stall, crash or grow without end; window-shell/README.md lists them.

#include <cstddef>
#include <cstdint>

namespace yarvo::shell::page_limits {

// Admitted listens at a time.
inline constexpr std::size_t kListens = 10'000;
// The page's own emits whose events the pages have not run yet, and the
// bytes of their payloads.
inline constexpr std::size_t kEmitsOnTheirWay = 1'024;
inline constexpr std::uint64_t kEmitBytesOnTheirWay = 16u << 20;
// The bytes of one call's byte body (an ArrayBuffer or typed array). The
// engine hands a page's message to the main loop whole, so a body's size is
// main-loop time: some 8 ms a MiB here, in the engine's copy of it and ours.
inline constexpr std::uint64_t kByteBodyBytes = 20u << 20;
// Open resource handles (images, menus, menu items).
inline constexpr std::size_t kHandles = 32'768;
// Menu items that exist, whether or not a handle is open for them; items
// in one menu (one level); levels of submenus, the menu itself counted; the
// bytes of the items' texts and ids.
inline constexpr std::size_t kMenuItems = 16'384;
inline constexpr std::size_t kItemsPerMenu = 500;
inline constexpr std::size_t kMenuDepth = 32;
// Places of items in menus: an item in two menus (or twice in one) takes
// two, and each place shown is a widget.
inline constexpr std::size_t kMenuPlaces = 32'768;
inline constexpr std::uint64_t kMenuTextBytes = 16u << 20;
// Decoded pixels of the images the page holds or is decoding.
inline constexpr std::uint64_t kImageBytes = 256u << 20;
// Images being decoded at a time, and the bytes of image data they were
// given (a decode holds its input until it ends).
inline constexpr std::size_t kImageDecodes = 1'024;
inline constexpr std::uint64_t kImageDecodeInputBytes = 128u << 20;

}  // namespace yarvo::shell::page_limits
