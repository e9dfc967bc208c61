// The image plugin: images made from RGBA pixels or decoded from PNG, JPEG
// and ICO bytes or files, read back as pixels and dimensions. Every size is
// checked before anything is allocated for it, and every image counts
// against its page's budget of decoded bytes. Decoding, and reading the
// file for it, happen on two decoder threads of the plugin's own
// (decode_later); the handle is made on the main loop, for the page that
// asked if it is still the window's.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/os_error.h"
#include "window-shell/engine/app_core.h"
#include "window-shell/plugins/image/image_checks.h"
#include "window-shell/plugins/image/image_decoder.h"
#include "window-shell/plugins/image/page_images.h"
#include "window-shell/plugins/platform_resources.h"

namespace yarvo::shell {
namespace {

using image::kMaxInputBytes;
using image::mib;

Result<Pixbuf> image_of(Window& window, ResourceId id) {
  Resource found = YARVO_TRY(find_resource(window, id));
  if (auto* found_image = std::get_if<Pixbuf>(&found)) return *found_image;
  return Err{"resource " + std::to_string(id) + " is not an image"};
}

// The decodes run on two threads of their own. Each thread's allocator keeps
// the memory of the last large image it decoded for its next one (glibc's
// arenas, past its threshold for handing large blocks back): on the 32
// threads of the blocking pool that came to 1.5 GiB resident after a few
// hundred 25 MiB images. Two threads hold that much at most twice, and a
// file system that hangs a read holds them, not the shell's blocking pool.
template <class F>
void decode_later(F work) {
  static ThreadPool decoders("image decoder", 2);
  auto shared = std::make_shared<F>(std::move(work));
  decoders.post([shared] { (*shared)(); });
}

// One decode of a page, from its start on the main loop to its answer
// there.
struct DecodeJob {
  std::weak_ptr<AppCore> core;
  std::uint64_t window_id = 0;
  std::uint64_t page_serial = 0;
  std::shared_ptr<Budget> decoded;
  std::shared_ptr<Budget> decode_input;
  std::shared_ptr<const std::atomic<bool>> page_gone;
  Budget::Hold slot;  // one of the decodes the page may have running
  Reply reply;

  image::DecodeLimits limits() const { return {*decoded, page_gone.get()}; }
};

// Takes the call's reply: the job answers it.
Result<DecodeJob> start_decode(PlatformCall& call) {
  Window& window = call.window;
  PageImages& images = window.page().part<PageImages>();
  std::optional<Budget::Hold> slot = images.decodes->take(1);
  if (!slot) {
    return Err{"this page is decoding " + std::to_string(images.decodes->limit()) +
               " images, as many as a page may at a time"};
  }
  return DecodeJob{call.core.weak_from_this(), window.id(), window.page().serial(), images.decoded,
                   images.decode_input,        images.gone, std::move(*slot),       std::move(call.reply)};
}

Result<Budget::Hold> take_input(Budget& decode_input, std::uint64_t bytes) {
  std::optional<Budget::Hold> held = decode_input.take(bytes);
  if (!held) {
    return Err{"the images this page is decoding would hold more than " + mib(decode_input.limit()) +
               " of image data"};
  }
  return std::move(*held);
}

// On a worker, once the decode is over: the answer goes to the main loop,
// where the image gets its handle if the page that asked is still there.
void finish_decode(DecodeJob job, Result<Pixbuf> decoded) {
  job.slot = Budget::Hold();
  TaskPools::on_main_owning([job = std::move(job), decoded = std::move(decoded)]() mutable {
    if (!decoded) {
      job.reply.reject(decoded.error());
      return;
    }
    const std::shared_ptr<AppCore> core = job.core.lock();
    Window* window = core ? core->find_by_page(job.window_id, job.page_serial) : nullptr;
    if (!window) {
      decoded->reset();  // and its share of the budget with it
      job.reply.reject(image::kPageGone);
      return;
    }
    Result<ResourceId> id = add_resource(*window, std::move(*decoded));
    if (!id) {
      job.reply.reject(id.error());
      return;
    }
    job.reply.resolve(Json(*id));
  });
}

struct ImageFile {
  std::vector<std::uint8_t> bytes;
  Budget::Hold input;
};

// The file's bytes, from a regular file of at most the input limit, held
// against the page's budget of image data being decoded.
Result<ImageFile> read_image_file(const std::string& path, Budget& decode_input) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Err{"cannot open image `" + path + "`: " + last_os_error_text()};
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return Err{"cannot read image `" + path + "`: " + last_os_error_text()};
  if (S_ISDIR(info.st_mode)) return Err{"cannot read image `" + path + "`: it is a directory"};
  if (!S_ISREG(info.st_mode)) return Err{"cannot read image `" + path + "`: it is not a regular file"};
  if (std::uint64_t(info.st_size) > kMaxInputBytes) {
    return Err{"image file `" + path + "` is larger than " + mib(kMaxInputBytes)};
  }
  ImageFile file{{}, YARVO_TRY(take_input(decode_input, std::uint64_t(info.st_size)))};
  file.bytes.resize(std::size_t(info.st_size));
  std::size_t got = 0;
  // A file that grows meanwhile is read only up to the size it had.
  while (got < file.bytes.size()) {
    const ssize_t n = ::read(fd, file.bytes.data() + got, file.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{"cannot read image `" + path + "`: " + last_os_error_text()};
    if (n == 0) break;
    got += std::size_t(n);
  }
  file.bytes.resize(got);
  return file;
}

}  // namespace

namespace platform {

// Body of `new`: the width and the height as little-endian 32-bit numbers,
// then the pixels, four bytes each, row after row.
PlatformAnswer image_new(PlatformCall& call, ImageNewArgs& args) {
  const std::vector<std::uint8_t>& body = args.bytes;
  Window& window = call.window;
  if (body.size() < 8) return Err{std::string("image new: the body is shorter than its width and height")};
  auto u32 = [&body](std::size_t at) {
    return std::uint64_t(body[at]) | std::uint64_t(body[at + 1]) << 8 | std::uint64_t(body[at + 2]) << 16 |
           std::uint64_t(body[at + 3]) << 24;
  };
  const std::uint64_t width = u32(0), height = u32(4);
  YARVO_TRY(image::check_dimensions(width, height));
  if (body.size() - 8 != image::decoded_bytes(width, height)) {
    return Err{"image new: " + std::to_string(width) + " x " + std::to_string(height) + " pixels need " +
               std::to_string(image::decoded_bytes(width, height)) + " bytes of RGBA, the body has " +
               std::to_string(body.size() - 8)};
  }
  Budget::Hold share =
      YARVO_TRY(image::take_decoded(*window.page().part<PageImages>().decoded, width, height));
  GBytes* pixels = g_bytes_new(body.data() + 8, body.size() - 8);
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, int(width), int(height), int(width * 4));
  g_bytes_unref(pixels);
  return Json(YARVO_TRY(add_resource(window, adopt_pixbuf(pixbuf, std::move(share)))));
}

// Body of `from_bytes`: the image file's bytes.
PlatformAnswer image_from_bytes(PlatformCall& call, ImageFromBytesArgs& args) {
  std::vector<std::uint8_t> bytes = std::move(args.bytes);
  if (bytes.size() > kMaxInputBytes) {
    return Err{"image data of " + std::to_string(bytes.size()) + " bytes is larger than " +
               mib(kMaxInputBytes)};
  }
  Budget::Hold input =
      YARVO_TRY(take_input(*call.window.page().part<PageImages>().decode_input, bytes.size()));
  DecodeJob job = YARVO_TRY(start_decode(call));
  decode_later([job = std::move(job), bytes = std::move(bytes), input = std::move(input)]() mutable {
    Result<Pixbuf> decoded = image::decode(bytes, job.limits());
    bytes = {};
    input = Budget::Hold();
    finish_decode(std::move(job), std::move(decoded));
  });
  return PlatformAnswer::later();
}

// Body of `from_path`: the path of the image file, read where it is decoded.
PlatformAnswer image_from_path(PlatformCall& call, ImageFromPathArgs& args) {
  std::string path = std::move(args.path);
  DecodeJob job = YARVO_TRY(start_decode(call));
  decode_later([job = std::move(job), path = std::move(path)]() mutable {
    if (job.page_gone->load(std::memory_order_relaxed)) {
      finish_decode(std::move(job), Err{std::string(image::kPageGone)});
      return;
    }
    Result<Pixbuf> decoded = [&]() -> Result<Pixbuf> {
      ImageFile file = YARVO_TRY(read_image_file(path, *job.decode_input));
      Result<Pixbuf> made = image::decode(file.bytes, job.limits());
      if (!made && made.error() != image::kPageGone) return Err{"image `" + path + "`: " + made.error()};
      return made;
    }();
    finish_decode(std::move(job), std::move(decoded));
  });
  return PlatformAnswer::later();
}

// The pixels as bytes of RGBA, row after row with no padding.
PlatformAnswer image_rgba(PlatformCall& call, ImageRgbaArgs& args) {
  const Pixbuf found = YARVO_TRY(image_of(call.window, args.rid));
  GdkPixbuf* pixbuf = found.get();
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const std::size_t row = std::size_t(width) * 4;
  std::vector<std::uint8_t> rgba(row * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    const guchar* from = pixels + std::size_t(y) * std::size_t(stride);
    std::uint8_t* to = rgba.data() + std::size_t(y) * row;
    if (channels == 4) {
      std::memcpy(to, from, row);
      continue;
    }
    for (std::size_t x = 0; x < std::size_t(width); ++x, to += 4, from += channels) {
      to[0] = from[0];
      to[1] = from[1];
      to[2] = from[2];
      to[3] = 255;
    }
  }
  return ByteBody(std::move(rgba));
}

PlatformAnswer image_size(PlatformCall& call, ImageSizeArgs& args) {
  Pixbuf found = YARVO_TRY(image_of(call.window, args.rid));
  return Json{{"width", gdk_pixbuf_get_width(found.get())}, {"height", gdk_pixbuf_get_height(found.get())}};
}

}  // namespace platform
}  // namespace yarvo::shell
