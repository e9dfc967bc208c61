#include "src/config/identity.h"

#include <gtest/gtest.h>

#include "src/config/build_settings.h"

namespace yarvo::config {
namespace {

TEST(Identity, SemanticVersionParse) {
  struct Good {
    const char* text;
    SemVer version;
  };
  const Good good[] = {
      {"1.0.0", {1, 0, 0, "", ""}},
      {"0.0.0", {0, 0, 0, "", ""}},
      {"10.20.30", {10, 20, 30, "", ""}},
      {"1.2.3-rc.1", {1, 2, 3, "rc.1", ""}},
      {"1.2.3-0.alpha-x", {1, 2, 3, "0.alpha-x", ""}},
      {"1.2.3+build.007", {1, 2, 3, "", "build.007"}},
      {"1.2.3-beta+exp.sha.5114f85", {1, 2, 3, "beta", "exp.sha.5114f85"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}},
  };
  for (const Good& g : good) {
    Result<SemVer> parsed = parse_semver(g.text);
    ASSERT_TRUE(parsed) << g.text;
    EXPECT_EQ(*parsed, g.version) << g.text;
  }
  const char* bad[] = {"1.0.0.85", "1.0",    "",         "01.0.0",     "1.00.0",
                       "1.0.0-",   "1.0.0+", "1.0.0-01", "1.0.0-a..b", "v1.0.0",
                       " 1.0.0",   "1.0.0 ", "1.-1.0",   "1.0.0-é",    "18446744073709551616.0.0",
                       "1.0.x"};
  for (const char* text : bad) {
    Result<SemVer> parsed = parse_semver(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), "invalid semantic version \"" + std::string(text) + "\"");
  }
}

// The expected texts are those of the team's default settings.
bool default_settings() {
  return kPanel == "simulation" && kServiceHost == "app.yarvo.example" && kShellVersion == "1.0.0.85";
}

TEST(Identity, ValuesOfThisBuild) {
  if (!default_settings()) GTEST_SKIP() << "built with other settings";
  const Identity identity = build_identity();
  EXPECT_EQ(identity.product_name, "Yarvo-simulation");
  EXPECT_EQ(identity.version_text, "1.0.0");
  EXPECT_EQ(identity.identifier, "io.yarvo.desktop.simulation");

  Result<PackageInfo> package = build_package_info();
  ASSERT_TRUE(package);
  EXPECT_EQ(package->name, identity.product_name);
  EXPECT_EQ(package->version, (SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(package->authors, "Yarvo");
  EXPECT_EQ(package->package_name, "yarvo_simulation");
  EXPECT_EQ(package->description, "Yarvo desktop standalone \u2014 simulation");
  EXPECT_EQ(package->description.size(), 39u);
}

TEST(Identity, PanelAddressCarriesTheShellVersionNotThePackageVersion) {
  if (!default_settings()) GTEST_SKIP() << "built with other settings";
  EXPECT_EQ(kPanelAddress, "https://app.yarvo.example/app/simulation?standalone=1&sv=1.0.0.85");
  EXPECT_EQ(kShellVersion, "1.0.0.85");
  EXPECT_TRUE(kServiceHost.ends_with("." + std::string(kServiceDomain)));
  EXPECT_TRUE(kSecondHost.ends_with("." + std::string(kServiceDomain)));
}

}  // namespace
}  // namespace yarvo::config
