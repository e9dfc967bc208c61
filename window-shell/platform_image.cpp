// The image plugin: images made from RGBA pixels or decoded from PNG, JPEG
// and ICO bytes or files by GdkPixbuf, read back as pixels and dimensions.
// Every size is checked before anything is allocated for it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/os_error.h"
#include "window-shell/arguments.h"
#include "window-shell/platform_resources.h"

namespace yarvo::shell {
namespace {

constexpr std::uint64_t kMaxSide = 16384;
// The limit itself is allowed: 4096 x 4096 pixels at 4 bytes each are exactly 64 MiB and pass, one
// more row does not.
constexpr std::uint64_t kMaxPixelBytes = 64u << 20;
constexpr std::uint64_t kMaxInputBytes = 64u << 20;

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Nothing is allocated for an image that fails this.
Result<Unit> check_dimensions(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return Err{std::string("an image needs a width and a height of at least 1")};
  // The sides are checked before they are multiplied: with both at most 16384, width * height * 4
  // is at most 2^30 and cannot wrap around to a small number that would pass.
  if (width > kMaxSide || height > kMaxSide) {
    return Err{"an image of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is larger than " + std::to_string(kMaxSide) + " pixels a side"};
  }
  if (width * height * 4 > kMaxPixelBytes) {
    return Err{"an image of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels takes more than " + mib(kMaxPixelBytes) + " decoded"};
  }
  return Unit{};
}

// Looks the `rid` argument up among the window's resources. An id that belongs to another kind of
// resource is an error too, so callers can use the result as a pixbuf without checking again.
Result<Pixbuf> image_arg(Window& window, const CommandCall& call) {
  const ResourceId id = YARVO_TRY(arg<std::uint32_t>(call, "rid"));
  Resource found = YARVO_TRY(find_resource(window, id));
  if (auto* image = std::get_if<Pixbuf>(&found)) return *image;
  return Err{"resource " + std::to_string(id) + " is not an image"};
}

// Body of `new`: the width and the height as little-endian 32-bit numbers,
// then the pixels, four bytes each, row after row.
Result<Json> image_new(AppCore&, Window& window, const CommandCall& call) {
  if (!call.args.is_bytes()) {
    return Err{
        std::string("image new takes a byte body: width and height (32-bit little-endian), then RGBA")};
  }
  const std::vector<std::uint8_t>& body = call.args.bytes();
  if (body.size() < 8) return Err{std::string("image new: the body is shorter than its width and height")};
  // Each byte is widened before it is shifted, so a high byte of 0x80 or more cannot run into a
  // sign bit. The bytes 10 01 00 00 (hex) read as 0x110, which is 272. The caller must have made
  // sure that four bytes follow `at`.
  auto u32 = [&body](std::size_t at) {
    return std::uint64_t(body[at]) | std::uint64_t(body[at + 1]) << 8 | std::uint64_t(body[at + 2]) << 16 |
           std::uint64_t(body[at + 3]) << 24;
  };
  const std::uint64_t width = u32(0), height = u32(4);
  YARVO_TRY(check_dimensions(width, height));
  // The length must match exactly, neither short nor long: 2 x 3 pixels need 24 bytes after the 8
  // of the header, a body of 32. The dimension check has to come first, as it bounds this product
  // and the int casts below.
  if (body.size() - 8 != width * height * 4) {
    return Err{"image new: " + std::to_string(width) + " x " + std::to_string(height) + " pixels need " +
               std::to_string(width * height * 4) + " bytes of RGBA, the body has " +
               std::to_string(body.size() - 8)};
  }
  // g_bytes_new copies the pixels, so the image does not depend on the call's body. The pixbuf
  // holds its own reference to the copy, which is why ours is dropped right after.
  GBytes* pixels = g_bytes_new(body.data() + 8, body.size() - 8);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, int(width), int(height), int(width * 4));
  g_bytes_unref(pixels);
  return Json(YARVO_TRY(add_resource(window, adopt_pixbuf(pixbuf))));
}

// The loader for the three formats we decode, told by their first bytes;
// no other format (and none of the loaders behind them) is reached.
const char* format_of(const std::uint8_t* data, std::size_t size) {
  static const std::uint8_t png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const std::uint8_t jpeg[] = {0xff, 0xd8, 0xff};
  static const std::uint8_t ico[] = {0, 0, 1, 0};
  // The size is compared first so that memcmp never reads past the end of short or empty data. The
  // names returned are the type names GdkPixbuf knows its loaders by.
  if (size >= sizeof png && std::memcmp(data, png, sizeof png) == 0) return "png";
  if (size >= sizeof jpeg && std::memcmp(data, jpeg, sizeof jpeg) == 0) return "jpeg";
  if (size >= sizeof ico && std::memcmp(data, ico, sizeof ico) == 0) return "ico";
  return nullptr;
}

// Carries a refusal from the size_prepared handler back to decode, since a signal handler has no
// result to return it in.
struct SizeCheck {
  std::optional<std::string> refused;
};

// The header has given the size: an image too large is stopped here, before
// the loader allocates its pixels (a size of 0 tells the loader to stop).
void size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  // A negative size is raised to 0, which check_dimensions refuses; cast as it is, it would turn
  // into a huge unsigned number and a misleading message.
  auto* check = static_cast<SizeCheck*>(data);
  if (auto fits = check_dimensions(std::uint64_t(std::max(width, 0)), std::uint64_t(std::max(height, 0)));
      !fits) {
    check->refused = fits.error();
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// Picks the loader by the first bytes, feeds it all the data at once, closes it and takes the
// finished pixbuf. The size is checked twice: when the loader announces it, and on the pixbuf that
// comes out.
Result<Pixbuf> decode(const std::uint8_t* data, std::size_t size) {
  const char* format = format_of(data, size);
  if (!format) return Err{std::string("the data is not a PNG, JPEG or ICO image")};
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type(format, &error);
  if (!loader) return Err{std::string("no ") + format + " decoder: " + error->message};
  SizeCheck check;
  // Connected before the first write, because the signal is raised while data is being written.
  g_signal_connect(loader, "size-prepared", G_CALLBACK(size_prepared), &check);
  const bool wrote = gdk_pixbuf_loader_write(loader, data, size, &error);
  g_autoptr(GError) close_error = nullptr;
  // The loader is closed even when the write failed, as GdkPixbuf requires before the last
  // reference goes. Closing also reports data that ended too early. It gets an error variable of
  // its own because a GError that is already set must not be passed in again.
  const bool closed = gdk_pixbuf_loader_close(loader, &close_error);
  // `check` lives on this stack frame and is destroyed before the loader, so the handler must not
  // outlast it.
  g_signal_handlers_disconnect_by_data(loader, &check);
  // Looked at before the loader's own result: a load stopped for its size may also count as
  // failed, and that error would hide the real reason.
  if (check.refused) return Err{*check.refused};
  if (!wrote || !closed) {
    const GError* why = error ? error : close_error;
    return Err{std::string("the ") + format + " image could not be decoded" +
               (why ? std::string(": ") + why->message : "")};
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  if (!pixbuf) return Err{std::string("the ") + format + " image could not be decoded"};
  YARVO_TRY(check_dimensions(std::uint64_t(gdk_pixbuf_get_width(pixbuf)),
                             std::uint64_t(gdk_pixbuf_get_height(pixbuf))));
  // The loader owns the pixbuf it hands out and is released on return, so the result needs a
  // reference of its own.
  return adopt_pixbuf(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// Body of `from_bytes`: the image file's bytes.
Result<Json> image_from_bytes(AppCore&, Window& window, const CommandCall& call) {
  if (!call.args.is_bytes())
    return Err{std::string("image from_bytes takes the image file's bytes as a byte body")};
  const auto& bytes = call.args.bytes();
  if (bytes.size() > kMaxInputBytes) {
    return Err{"image data of " + std::to_string(bytes.size()) + " bytes is larger than " +
               mib(kMaxInputBytes)};
  }
  Pixbuf image = YARVO_TRY(decode(bytes.data(), bytes.size()));
  return Json(YARVO_TRY(add_resource(window, std::move(image))));
}

// The file's bytes, from a regular file of at most the input limit.
Result<std::vector<std::uint8_t>> read_image_file(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. Both kinds are then turned away by the file type
  // check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Err{"cannot open image `" + path + "`: " + last_os_error_text()};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  // Asks about the open descriptor, not the path, so the type and size belong to the very file
  // that is read below, even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) return Err{"cannot read image `" + path + "`: " + last_os_error_text()};
  if (S_ISDIR(info.st_mode)) return Err{"cannot read image `" + path + "`: it is a directory"};
  if (!S_ISREG(info.st_mode)) return Err{"cannot read image `" + path + "`: it is not a regular file"};
  if (std::uint64_t(info.st_size) > kMaxInputBytes) {
    return Err{"image file `" + path + "` is larger than " + mib(kMaxInputBytes)};
  }
  std::vector<std::uint8_t> bytes(std::size_t(info.st_size));
  std::size_t got = 0;
  // A file that grows meanwhile is read only up to the size it had.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{"cannot read image `" + path + "`: " + last_os_error_text()};
    // The file became shorter since fstat; what was read so far is kept, and the resize below cuts
    // off the unread zero bytes.
    if (n == 0) break;
    got += std::size_t(n);
  }
  bytes.resize(got);
  return bytes;
}

Result<Json> image_from_path(AppCore&, Window& window, const CommandCall& call) {
  const std::string path = YARVO_TRY(arg<std::string>(call, "path"));
  const std::vector<std::uint8_t> bytes = YARVO_TRY(read_image_file(path));
  auto image = decode(bytes.data(), bytes.size());
  // The messages of decode do not know the path, so it is added here; those of read_image_file
  // already name it.
  if (!image) return Err{"image `" + path + "`: " + image.error()};
  return Json(YARVO_TRY(add_resource(window, std::move(*image))));
}

// The pixels as bytes of RGBA, row after row with no padding.
Result<Answer> image_rgba(Window& window, const CommandCall& call) {
  Pixbuf image = YARVO_TRY(image_arg(window, call));
  GdkPixbuf* pixbuf = image.get();
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  // Reads without asking for write access, which could make GdkPixbuf copy the pixels of an image
  // built from bytes.
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const std::size_t row = std::size_t(width) * 4;
  std::vector<std::uint8_t> rgba(row * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    // Source rows lie `stride` bytes apart and may end in padding, while the output rows are
    // packed. An RGB image 3 pixels wide has 9 bytes of pixels in a row, often with a stride of
    // 12, and gives 12 bytes of RGBA.
    const guchar* from = pixels + std::size_t(y) * std::size_t(stride);
    std::uint8_t* to = rgba.data() + std::size_t(y) * row;
    if (channels == 4) {
      // Copies `row` bytes, not `stride`: the last row of a pixbuf need not have its padding
      // allocated.
      std::memcpy(to, from, row);
      continue;
    }
    for (std::size_t x = 0; x < std::size_t(width); ++x, to += 4, from += channels) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      // An image without an alpha channel is opaque.
      to[3] = 255;
    }
  }
  return Answer(ByteBody(std::move(rgba)));
}

Result<Json> image_size(AppCore&, Window& window, const CommandCall& call) {
  Pixbuf image = YARVO_TRY(image_arg(window, call));
  return Json{{"width", gdk_pixbuf_get_width(image.get())}, {"height", gdk_pixbuf_get_height(image.get())}};
}

}  // namespace

// `image|rgba` is absent here because the bodies in this table return Json, while its answer is
// bytes; run_image_rgba serves it.
void add_image_commands(PlatformTable& table) {
  table.insert({
      {"image|new", image_new},
      {"image|from_bytes", image_from_bytes},
      {"image|from_path", image_from_path},
      {"image|size", image_size},
  });
}

// Returns false with the call untouched for another command, so the caller can go on looking. True
// means the call has been answered, be it with pixels or with an error.
bool run_image_rgba(Window& window, CommandCall& call) {
  if (call.name != "plugin:image|rgba") return false;
  call.reply.answer(image_rgba(window, call));
  return true;
}

}  // namespace yarvo::shell
