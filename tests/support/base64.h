#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace yarvo::testing {

// The bytes in standard base64, as a page sends a download's chunks.
// Header-only: only the tests that use it need GLib.
inline std::string base64(std::string_view bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

}  // namespace yarvo::testing
