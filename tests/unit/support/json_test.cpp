#include "support/json.h"

#include <gtest/gtest.h>

#include <limits>

namespace yarvo {
namespace {

TEST(Json, ByteOrderedMembersCompactAndNonFiniteAsNull) {
  Json answer;
  answer["zeta"] = 1;
  answer["Zed"] = 2;
  answer["alpha"] = json_number(std::numeric_limits<double>::quiet_NaN());
  answer["beta"] = json_number(std::numeric_limits<double>::infinity());
  answer["gamma"] = json_number(0.5);
  EXPECT_EQ(to_compact_json(answer), R"({"Zed":2,"alpha":null,"beta":null,"gamma":0.5,"zeta":1})");

  OrderedJson event;
  event["stage"] = "download";
  event["bytes"] = 3;
  EXPECT_EQ(to_compact_json(event), R"({"stage":"download","bytes":3})");
  EXPECT_EQ(to_compact_json(Json("a\xFF")), "\"a\xEF\xBF\xBD\"");
}

TEST(Json, ATextIsOneValueAndNothingAfterIt) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {R"({"k":1})", true},        {" [1, \"a\"] \r\n\t", true},
      {R"("a\u0000b")", true},  // an escaped NUL is a character of the string
      {"{\"k\":1}\0junk"s, false}, {"{\"k\":1}\0"s, false},
      {"\0{\"k\":1}"s, false},     {"[1,\0 2]"s, false},
      {"\"a\0b\""s, false},        {R"({"k":1} junk)", false},
      {R"({"k":1}{})", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!parse_json_text(c.text).is_discarded(), c.valid) << c.text;
  EXPECT_EQ(parse_json_text(R"({"b":[2],"a":1})"), Json({{"a", 1}, {"b", {2}}}));

  int keys = 0;
  const Json::parser_callback_t count_keys = [&](int, Json::parse_event_t event, Json&) {
    keys += event == Json::parse_event_t::key;
    return true;
  };
  EXPECT_FALSE(parse_json_text(R"({"a":1,"b":2})", count_keys).is_discarded());
  EXPECT_EQ(keys, 2);
}

}  // namespace
}  // namespace yarvo
