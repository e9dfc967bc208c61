#include "src/config/context.h"

#include <gtest/gtest.h>

namespace yarvo::config {
namespace {

TEST(Context, BuiltOnTheConfigurationThread) {
  Result<Context> context = build_context_on_configuration_thread();
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->package.version, (SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(context->manifests.size(), 11u);
  EXPECT_TRUE(context->manifests.contains(std::string(kAppManifestKey)));
  EXPECT_EQ(context->access.allowed.size(), 153u);
  EXPECT_TRUE(context->access.denied.empty());
  EXPECT_EQ(context->assets.entries.size(), 4u);
  EXPECT_EQ(context->window_icon.size(), 4096u);
  EXPECT_TRUE(context->app.global_page_api);
  EXPECT_FALSE(context->app.declares_windows);
  EXPECT_FALSE(context->security.content_security_policy);
  EXPECT_FALSE(context->security.freeze_prototype);
  EXPECT_FALSE(context->security.local_file_protocol);

  ASSERT_EQ(context->bundle_icons.size(), 5u);
  const char* names[] = {"/32x32.png", "/128x128.png", "/128x128@2x.png", "/icon.png", "/icon.ico"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(context->bundle_icons[i].ends_with(names[i])) << context->bundle_icons[i];
    EXPECT_TRUE(std::filesystem::exists(context->bundle_icons[i])) << context->bundle_icons[i];
  }
}

}  // namespace
}  // namespace yarvo::config
