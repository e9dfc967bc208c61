/*
 * Lower-cases names for sorting and matching. Pure ASCII text is handled by a simple loop, and
 * other text goes through ICU with a case map kept for the thread. When ICU fails, the text comes
 * back unchanged, so callers get no error.
 */
#include "src/file_manager/unicode_case.h"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <memory>

namespace yarvo::file_manager {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// One case map per thread: ICU's maps are not safe to share between threads.
UCaseMap* root_case_map() {
  // Opened on a thread's first non-ASCII text and closed when that thread ends.
  thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

}  // namespace

std::string lower_case(std::string_view text) {
  // Listings and searches meet mostly plain ASCII names.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string lowered(text);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
  }
  UCaseMap* map = root_case_map();
  if (map == nullptr) return std::string(text);
  // Lower-casing can lengthen text: "İ" takes 2 bytes and its result 3. The 8 spare bytes cover a
  // few of these; beyond that ICU reports the length it needs, and the second attempt uses it.
  std::string lowered(text.size() + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8ToLower(map, lowered.data(), static_cast<int32_t>(lowered.size()),
                                                text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lowered.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::string(text);
    lowered.resize(static_cast<std::size_t>(length));
    return lowered;
  }
  return std::string(text);
}

}  // namespace yarvo::file_manager
