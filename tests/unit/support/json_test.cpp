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

}  // namespace
}  // namespace yarvo
