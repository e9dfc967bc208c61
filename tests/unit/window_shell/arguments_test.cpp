/*
 * Checks how typed values are taken from the body of a command call: arg() for required keys and
 * opt_arg() for optional ones. A small struct stands in for the real call and supplies the body
 * and the command name, which reappears in the error texts. The tests pin that values are not
 * converted between JSON kinds, apart from integers read as floating-point numbers.
 */
#include "window-shell/core/arguments.h"

#include <gtest/gtest.h>

#include <limits>

namespace yarvo::shell {
namespace {

// The default name is the one spelled out in the expected error texts, so changing it means
// changing kPrefix and the reasons below.
struct FakeCall {
  std::string name = "pty_write";
  CallArgs args;
};

FakeCall call_with(Json body) {
  FakeCall call;
  call.args.body = std::move(body);
  return call;
}

// Fits only calls that ask for the key "id" under the default command name.
const std::string kPrefix = "invalid args `id` for command `pty_write`: ";

// The JSON kind decides, not just the value: 2.0 is refused although it is whole, and "1" and true
// are not converted. 4294967295 is the largest 32-bit value; the next number is refused, not
// wrapped to 0.
TEST(Arguments, WholeNumbersMustBeIntegersInRange) {
  struct Case {
    Json value;
    std::optional<std::uint32_t> taken;  // nullopt: refused
  };
  for (const Case& c : std::initializer_list<Case>{
           {0, 0u},
           {4294967295u, 4294967295u},
           {4294967296u, std::nullopt},
           {-1, std::nullopt},
           {2.0, std::nullopt},
           {2.5, std::nullopt},
           {"1", std::nullopt},
           {true, std::nullopt},
           {nullptr, std::nullopt},
       }) {
    const auto got = arg<std::uint32_t>(call_with({{"id", c.value}}), "id");
    if (c.taken) {
      ASSERT_TRUE(got.ok()) << c.value << ": " << got.error();
      EXPECT_EQ(*got, *c.taken);
    } else {
      ASSERT_FALSE(got.ok()) << c.value;
      EXPECT_EQ(got.error().rfind(kPrefix, 0), 0u) << got.error();
      // Some reason must follow the prefix, but its wording is left open here.
      EXPECT_GT(got.error().size(), kPrefix.size());
    }
  }
  EXPECT_FALSE(arg<std::uint16_t>(call_with({{"id", 65536}}), "id").ok());
  EXPECT_EQ(*arg<std::uint16_t>(call_with({{"id", 65535}}), "id"), 65535);
  // This is 2^64 - 1, which a double cannot hold exactly; a conversion by way of double would
  // round it up and fail.
  EXPECT_EQ(*arg<std::uint64_t>(call_with({{"id", 18446744073709551615u}}), "id"), 18446744073709551615u);
}

TEST(Arguments, MissingKeyAndBytesPayloadHaveFixedReasons) {
  EXPECT_EQ(arg<std::uint32_t>(call_with(Json::object()), "id").error(),
            kPrefix + "command pty_write missing required key id");
  FakeCall bytes;
  bytes.args.body = std::vector<std::uint8_t>{1, 2, 3};
  EXPECT_EQ(arg<std::uint32_t>(bytes, "id").error(),
            kPrefix + "command pty_write expected a value for key id but the IPC call used a bytes payload");
  // A bytes body fails optional arguments too: there is no key to be missing.
  EXPECT_FALSE(opt_arg<std::uint32_t>(bytes, "id").ok());
}

TEST(Arguments, OptionalArgumentsTreatMissingAndNullAlike) {
  for (const Json& body : {Json::object(), Json{{"limit", nullptr}}}) {
    // The result has two layers: ok() says the argument was acceptable, and the optional inside
    // says whether a value was given.
    auto limit = opt_arg<std::uint32_t>(call_with(body), "limit");
    ASSERT_TRUE(limit.ok());
    EXPECT_FALSE(limit->has_value());
  }
  EXPECT_EQ(opt_arg<std::uint32_t>(call_with({{"limit", 7}}), "limit")->value(), 7u);
  EXPECT_FALSE(opt_arg<std::uint32_t>(call_with({{"limit", "7"}}), "limit").ok());
  // A required argument does not take null.
  EXPECT_FALSE(arg<std::string>(call_with({{"path", nullptr}}), "path").ok());
}

TEST(Arguments, OtherKinds) {
  // The inner brace lists become JSON arrays, so "mixed" is an array of a string and a number.
  const FakeCall call = call_with({{"text", "a"},
                                   {"num", 2},
                                   {"frac", 0.5},
                                   {"yes", true},
                                   {"list", {"a", "b"}},
                                   {"mixed", {"a", 1}},
                                   {"huge", 1e300},
                                   {"-huge", -1e39}});
  EXPECT_EQ(*arg<std::string>(call, "text"), "a");
  EXPECT_FALSE(arg<std::string>(call, "num").ok());
  EXPECT_EQ(*arg<double>(call, "num"), 2.0);  // an integer is a number
  EXPECT_EQ(*arg<double>(call, "frac"), 0.5);
  EXPECT_FALSE(arg<double>(call, "text").ok());
  EXPECT_EQ(*arg<float>(call, "frac"), 0.5f);
  // Beyond the 32-bit range a number narrows to an infinity; the command bounds it.
  EXPECT_EQ(*arg<float>(call, "huge"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(*arg<float>(call, "-huge"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(*arg<double>(call, "-huge"), -1e39);
  EXPECT_TRUE(*arg<bool>(call, "yes"));
  EXPECT_FALSE(arg<bool>(call, "num").ok());
  EXPECT_EQ(*arg<std::vector<std::string>>(call, "list"), (std::vector<std::string>{"a", "b"}));
  // One element of the wrong kind refuses the whole list, and the next line shows that a lone
  // string is not taken as a list of one.
  EXPECT_FALSE(arg<std::vector<std::string>>(call, "mixed").ok());
  EXPECT_FALSE(arg<std::vector<std::string>>(call, "text").ok());
}

// An array body gives the same reason as an empty object, not an error of its own.
TEST(Arguments, NonObjectBodyHasNoKeys) {
  EXPECT_EQ(arg<std::string>(call_with(Json::array({1})), "id").error(),
            kPrefix + "command pty_write missing required key id");
}

}  // namespace
}  // namespace yarvo::shell
