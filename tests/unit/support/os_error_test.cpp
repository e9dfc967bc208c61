#include "support/os_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>

namespace yarvo {
namespace {

TEST(OsErrorText, CLocaleDescriptionAndNumber) {
  std::setlocale(LC_ALL, "");  // whatever the environment says, the text stays English
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  errno = EEXIST;
  EXPECT_EQ(last_os_error_text(), "File exists (os error 17)");
}

}  // namespace
}  // namespace yarvo
