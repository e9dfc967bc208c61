#include <sys/stat.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "src/brevak/brevak.h"
#include "support/spawn.h"
#include "support/text.h"

namespace yarvo::brevak {

namespace {

// The product name in Latin and in Persian script.
constexpr std::string_view kLatinName = "yarvo";
constexpr std::string_view kPersianName = "\u06CC\u0627\u0631\u0648\u0648";

std::string full_lower(std::string_view text) {
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string lower;
  unicode.toUTF8String(lower);
  return lower;
}

}  // namespace

Result<Json> yarvo_brevak_launch(std::string_view path) {
  const std::size_t first = path.find_first_not_of('"');
  path = first == std::string_view::npos ? std::string_view{}
                                         : path.substr(first, path.find_last_not_of('"') - first + 1);

  const std::string lower = full_lower(lossy_utf8(path));
  if (lower.find(kLatinName) == std::string::npos && lower.find(kPersianName) == std::string::npos) {
    return Err{"not a Yarvo program"};
  }
  const std::string program(path);
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0) return Err{"not installed"};

  // A bare name is the file here, not a program looked up on PATH.
  YARVO_TRY(start_program({program.find('/') == std::string::npos ? "./" + program : program}));
  return Json(nullptr);
}

}  // namespace yarvo::brevak
