// The image decoder on GdkPixbuf itself, without a display: real files
// whole and cut, refusals from the header that read nothing past it, and
// the page's budget of decoded bytes.

#define GDK_PIXBUF_ENABLE_BACKEND  // GdkPixbufFormat's flags
#include "window-shell/plugins/image/image_decoder.h"

#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/image_fixtures.h"
#include "window-shell/core/page/page.h"
#include "window-shell/plugins/image/page_images.h"
#include "window-shell/plugins/platform_resources.h"

namespace yarvo::shell::image {
namespace {

using testing::ImageBytes;

std::shared_ptr<Budget> roomy_budget() { return Budget::create(std::uint64_t(1) << 40); }

// What GdkPixbuf's own savers write for a picture of varying pixels.
ImageBytes saved(const char* type, int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const std::size_t size = std::size_t(gdk_pixbuf_get_rowstride(pixbuf)) * std::size_t(height);
  for (std::size_t i = 0; i < size; ++i) pixels[i] = guchar((i * 7919) >> 3);
  gchar* buffer = nullptr;
  gsize length = 0;
  g_autoptr(GError) error = nullptr;
  const bool ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, type, &error, nullptr);
  g_object_unref(pixbuf);
  EXPECT_TRUE(ok) << type << ": " << (error ? error->message : "");
  ImageBytes out(buffer, buffer + length);
  g_free(buffer);
  return out;
}

// The bytes at the start of pages of their own, with everything past the
// first `readable` bytes unmapped for reading: a decoder that reads further
// faults.
class GuardedBytes {
 public:
  GuardedBytes(const ImageBytes& bytes, std::size_t readable) : size_(bytes.size()) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    mapped_ = (size_ + page - 1) / page * page;
    memory_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(memory_, MAP_FAILED);
    std::memcpy(memory_, bytes.data(), size_);
    const std::size_t open = (readable + page - 1) / page * page;
    EXPECT_EQ(mprotect(static_cast<char*>(memory_) + open, mapped_ - open, PROT_NONE), 0);
  }
  ~GuardedBytes() { munmap(memory_, mapped_); }
  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(memory_), size_}; }

 private:
  std::size_t size_, mapped_;
  void* memory_;
};

TEST(ImageDecoder, TheLoadersOfTheThreeFormatsAreThreadSafeAndDecodeOnSeveralThreadsAtOnce) {
  std::vector<std::string> threadsafe;
  GSList* formats = gdk_pixbuf_get_formats();
  for (GSList* each = formats; each; each = each->next) {
    auto* format = static_cast<GdkPixbufFormat*>(each->data);
    if (format->flags & GDK_PIXBUF_FORMAT_THREADSAFE) threadsafe.push_back(format->name);
  }
  g_slist_free(formats);
  EXPECT_THAT(threadsafe, ::testing::IsSupersetOf({"png", "jpeg", "ico"}));

  const std::vector<ImageBytes> files = {saved("png", 300, 200), saved("jpeg", 300, 200),
                                         saved("ico", 48, 48)};
  auto budget = roomy_budget();
  std::vector<std::thread> threads;
  std::vector<int> decoded(12, 0);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) decoded[i] += decode(files[i % files.size()], {*budget}).ok();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(decoded, std::vector<int>(12, 5));
  EXPECT_EQ(budget->used(), 0u) << "the images went with their last reference";
}

TEST(ImageDecoder, RealFilesDecodeWholeAndAreRefusedWhenCutAnywhere) {
  struct Case {
    const char* name;
    ImageBytes whole;
    int width, height;
    std::string half_error;  // the loader itself refuses a progressive JPEG cut in half
  };
  const std::vector<Case> cases = {
      {"png", testing::patterned_png(256, 256), 256, 256, "the png image is cut short"},
      {"jpeg", saved("jpeg", 256, 256), 256, 256, "the jpeg image is cut short"},
      {"jpeg", testing::progressive_jpeg(256, 256), 256, 256, "the jpeg image could not be decoded: "},
      {"ico", saved("ico", 64, 64), 64, 64, "the ico image is cut short"},
  };
  auto budget = roomy_budget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Pixbuf> whole = decode(c.whole, {*budget});
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(gdk_pixbuf_get_width(whole->get()), c.width);
    EXPECT_EQ(gdk_pixbuf_get_height(whole->get()), c.height);
    // The loaders take most of these as a whole image with grey rows.
    for (const std::size_t size : {c.whole.size() / 2, c.whole.size() - 12, c.whole.size() - 1}) {
      Result<Pixbuf> cut = decode(testing::cut(c.whole, size), {*budget});
      ASSERT_FALSE(cut.ok()) << size << " bytes";
      EXPECT_THAT(cut.error(), ::testing::AnyOf("the " + std::string(c.name) + " image is cut short",
                                                ::testing::StartsWith("the " + std::string(c.name) +
                                                                      " image could not be decoded")))
          << size << " bytes";
    }
    EXPECT_THAT(decode(testing::cut(c.whole, c.whole.size() / 2), {*budget}).error(),
                ::testing::StartsWith(c.half_error));
  }
}

TEST(ImageDecoder, ImagesTooLargeAreRefusedFromTheHeaderWithoutReadingFurther) {
  struct Case {
    const char* name;
    ImageBytes data;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"16384 a side", testing::zero_png(16384, 16384),
       "an image of 16384 x 16384 pixels takes more than 32 MiB decoded"},
      {"inflate bomb", testing::inflate_bomb(100000, 100000, 8u << 20),
       "an image of 100000 x 100000 pixels is larger than 16384 pixels a side"},
  };
  auto budget = roomy_budget();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.data.size(), 1u << 20);
    // The header is in the first piece the loader gets; a byte read after
    // it faults.
    GuardedBytes guarded(c.data, 4096);
    Result<Pixbuf> image = decode(guarded.bytes(), {*budget});
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error(), c.error);
    EXPECT_EQ(budget->used(), 0u);
  }
}

TEST(ImageDecoder, APageHoldsAtMostItsBudgetOfDecodedBytesAndGetsItBackAsImagesGo) {
  const ImageBytes file = testing::zero_png(4096, 2048);  // 32 MiB decoded
  Page page(1);
  PageImages& images = page.part<PageImages>();
  const std::shared_ptr<Budget> budget = images.decoded;
  const std::shared_ptr<const std::atomic<bool>> gone = images.gone;
  auto& handles = page.part<PageResources>().handles;
  std::vector<ResourceId> ids;
  for (int i = 0; i < 8; ++i) {
    Result<Pixbuf> image = decode(file, {*budget, gone.get()});
    ASSERT_TRUE(image.ok()) << image.error();
    Result<ResourceId> id = handles.open(Resource(*image), image->get());
    ASSERT_TRUE(id.ok()) << id.error();
    ids.push_back(*id);
  }
  EXPECT_EQ(budget->used(), 256u << 20);
  // Refused from the header, before the loader allocates or reads on.
  ASSERT_GT(file.size(), 4096u);
  const GuardedBytes guarded(file, 4096);
  const Result<Pixbuf> fifth = decode(guarded.bytes(), {*budget, gone.get()});
  ASSERT_FALSE(fifth.ok());
  EXPECT_EQ(fifth.error(), "the images of this page would take more than 256 MiB decoded");
  EXPECT_EQ(budget->used(), 256u << 20) << "a refused image holds nothing";

  // An image dropped gives its share back, and another fits in its place.
  handles.close(ids.front());
  EXPECT_EQ(budget->used(), 224u << 20);
  Result<Pixbuf> again = decode(file, {*budget, gone.get()});
  ASSERT_TRUE(again.ok()) << again.error();
  ASSERT_TRUE(handles.open(Resource(*again), again->get()).ok());
  again->reset();  // its handle holds it now

  // The page goes: every image with it, and a decode still running for it
  // stops.
  EXPECT_EQ(budget->used(), 256u << 20);
  Completions freed = page.close();
  run_all(freed);
  EXPECT_EQ(budget->used(), 0u);
  EXPECT_TRUE(gone->load());
  const Result<Pixbuf> late = decode(file, {*budget, gone.get()});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), kPageGone);
  EXPECT_EQ(budget->used(), 0u);
}

}  // namespace
}  // namespace yarvo::shell::image
