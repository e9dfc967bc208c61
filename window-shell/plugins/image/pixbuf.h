#pragma once

// A reference of our own to a GdkPixbuf, and what the image holds of its
// page's budget of decoded bytes: the share goes back when the last
// reference goes, wherever that is (a handle, a menu item's icon).

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>

#include "window-shell/core/page/budget.h"

namespace yarvo::shell {

using Pixbuf = std::shared_ptr<GdkPixbuf>;
// Takes over the reference `owned`, and `share`, given back with it.
Pixbuf adopt_pixbuf(GdkPixbuf* owned, Budget::Hold share = {});

}  // namespace yarvo::shell
