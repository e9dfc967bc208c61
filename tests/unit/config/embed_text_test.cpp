#include <gtest/gtest.h>

#include "embedded/desktop_bridge_js.h"
#include "embedded/embed_text_fixture.h"
#include "embedded/signin_wall_js.h"
#include "src/config/build_settings.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace {

TEST(EmbedText, ConstantHoldsTheFileByteForByte) {
  const std::string file =
      yarvo::testing::read_file(yarvo::testing::source_dir() / "tests/unit/config/embed_text_fixture.js");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(yarvo::embedded::embed_text_fixture, file);
  EXPECT_NE(file.find(")\""), std::string::npos);  // a raw-string terminator does no harm
  EXPECT_NE(file.find('\0'), std::string::npos);   // neither does a NUL
}

// The shell injects the page scripts as the build wrote them: settings
// filled in, nothing left of their placeholders.
TEST(EmbedText, PageScriptsCarryTheBuildSettings) {
  const std::string domain_line =
      "const SERVICE_DOMAIN = '" + std::string(yarvo::config::kServiceDomain) + "';";
  EXPECT_NE(yarvo::embedded::desktop_bridge_js.find(domain_line), std::string::npos);
  for (std::string_view script : {yarvo::embedded::desktop_bridge_js, yarvo::embedded::signin_wall_js}) {
    EXPECT_EQ(script.find("@YARVO_"), std::string::npos);
  }
}

}  // namespace
