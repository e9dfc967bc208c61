#include "tests/e2e/offline/screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

namespace yarvo::screen {
namespace {

// Xlib's own handler ends the process on an error, such as a window that
// went away between the look-up and the read.
int ignore_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::optional<std::size_t> pixels_of(const std::string& window_id, Rgb colour) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return std::nullopt;
  XSetErrorHandler(ignore_error);
  const Window window = std::strtoul(window_id.c_str(), nullptr, 10);
  std::optional<std::size_t> count;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
    // Without a window manager nothing keeps another window off this one.
    XRaiseWindow(display, window);
    XSync(display, False);
    if (XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
      if (image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff) {
        const unsigned long wanted =
            (unsigned long)colour.red << 16 | (unsigned long)colour.green << 8 | colour.blue;
        std::size_t same = 0;
        for (int y = 0; y < image->height; ++y) {
          for (int x = 0; x < image->width; ++x)
            same += (XGetPixel(image, x, y) & 0xffffff) == wanted ? 1 : 0;
        }
        count = same;
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return count;
}

}  // namespace yarvo::screen
