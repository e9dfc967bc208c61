/*
 * Checks the shared sign-in record from three sides: reading text, writing text and building a new
 * record. The reader table passes each text to parse_shared_record_text and compares the whole
 * optional result. The writer test fixes the exact output bytes, then feeds them back to the same
 * parser, so the two directions cannot drift apart. The last test holds new_shared_record to
 * limits that the table also probes, and places its time stamp between two clock readings.
 */
#include "shared-signin/src/record.h"

#include <gtest/gtest.h>

#include <string>

namespace yarvo::signin {
namespace {

// The shortest token accepted, since the row with 15 characters is refused. It needs no JSON
// escaping, so rows can splice it straight between quotes.
const std::string kToken = "abcDEF0123456789";  // 16 allowed bytes

struct ReadCase {
  const char* name;
  // Held as std::string because one row has a zero byte inside: its explicit length of 4 keeps the
  // quote, the brace, the NUL and the x, where a plain literal would end at the NUL.
  std::string text;
  // nullopt means the whole text is refused; one bad member never yields a partly filled record.
  std::optional<SharedRecord> expected;
};

TEST(SharedRecordReader, ReadsBothFormsAndRefusesEverythingElse) {
  const SharedRecord full{1, "user-1_A", kToken, 1700000000123};
  // The array form lists its values in this same field order, and a missing fourth element gives 0
  // just as a missing updated_at member does.
  const SharedRecord unstamped{1, "user-1_A", kToken, 0};
  // Limits are tested on both sides of the edge: a user_id of 64 passes and 65 fails, a token of
  // 4096 passes and 4097 fails. Duplicates count only at the top level, so the repeated v inside
  // "extra" does no harm. Escapes are decoded before the token is compared, so the written \/
  // yields a plain slash.
  const ReadCase cases[] = {
      {"object form",
       R"({"v":1,"user_id":"user-1_A","refresh_token":")" + kToken + R"(","updated_at":1700000000123})",
       full},
      {"members in any order, blanks around",
       "\n {\"updated_at\":1700000000123, \"refresh_token\":\"" + kToken +
           "\",\"user_id\":\"user-1_A\",\"v\":1}\t ",
       full},
      {"updated_at missing is 0", R"({"v":1,"user_id":"user-1_A","refresh_token":")" + kToken + R"("})",
       unstamped},
      {"negative updated_at kept",
       R"({"v":1,"user_id":"user-1_A","refresh_token":")" + kToken + R"(","updated_at":-5})",
       SharedRecord{1, "user-1_A", kToken, -5}},
      {"other members ignored",
       R"({"v":1,"extra":{"v":2,"v":3},"user_id":"user-1_A","refresh_token":")" + kToken + R"("})",
       unstamped},
      {"array of three", R"([1,"user-1_A",")" + kToken + R"("])", unstamped},
      {"array of four", R"([1,"user-1_A",")" + kToken + R"(",1700000000123])", full},
      {"array of two", R"([1,"user-1_A"])", std::nullopt},
      {"array of five", R"([1,"user-1_A",")" + kToken + R"(",1,2])", std::nullopt},
      {"duplicate user_id", R"({"v":1,"user_id":"a","user_id":"b","refresh_token":")" + kToken + R"("})",
       std::nullopt},
      {"duplicate v even if equal", R"({"v":1,"v":1,"user_id":"a","refresh_token":")" + kToken + R"("})",
       std::nullopt},
      {"trailing text", R"({"v":1,"user_id":"a","refresh_token":")" + kToken + R"("}x)", std::nullopt},
      {"two values", R"({"v":1,"user_id":"a","refresh_token":")" + kToken + R"("} {})", std::nullopt},
      {"NUL then text", R"({"v":1,"user_id":"a","refresh_token":")" + kToken + std::string("\"}\0x", 4),
       std::nullopt},
      {"version 2", R"({"v":2,"user_id":"a","refresh_token":")" + kToken + R"("})", std::nullopt},
      {"version 256", R"({"v":256,"user_id":"a","refresh_token":")" + kToken + R"("})", std::nullopt},
      {"version as float", R"({"v":1.0,"user_id":"a","refresh_token":")" + kToken + R"("})", std::nullopt},
      {"version as text", R"({"v":"1","user_id":"a","refresh_token":")" + kToken + R"("})", std::nullopt},
      {"v missing", R"({"user_id":"a","refresh_token":")" + kToken + R"("})", std::nullopt},
      {"refresh_token missing", R"({"v":1,"user_id":"a"})", std::nullopt},
      {"updated_at null", R"({"v":1,"user_id":"a","refresh_token":")" + kToken + R"(","updated_at":null})",
       std::nullopt},
      {"updated_at beyond i64",
       R"({"v":1,"user_id":"a","refresh_token":")" + kToken + R"(","updated_at":9223372036854775808})",
       std::nullopt},
      {"user_id of 65",
       R"({"v":1,"user_id":")" + std::string(65, 'u') + R"(","refresh_token":")" + kToken + R"("})",
       std::nullopt},
      {"user_id of 64",
       R"({"v":1,"user_id":")" + std::string(64, 'u') + R"(","refresh_token":")" + kToken + R"("})",
       SharedRecord{1, std::string(64, 'u'), kToken, 0}},
      {"user_id with a dot", R"({"v":1,"user_id":"a.b","refresh_token":")" + kToken + R"("})", std::nullopt},
      {"user_id empty", R"({"v":1,"user_id":"","refresh_token":")" + kToken + R"("})", std::nullopt},
      {"token of 15", R"({"v":1,"user_id":"a","refresh_token":")" + std::string(15, 't') + R"("})",
       std::nullopt},
      {"token of 4096", R"({"v":1,"user_id":"a","refresh_token":")" + std::string(4096, '~') + R"("})",
       SharedRecord{1, "a", std::string(4096, '~'), 0}},
      {"token of 4097", R"({"v":1,"user_id":"a","refresh_token":")" + std::string(4097, 't') + R"("})",
       std::nullopt},
      {"token with a space", R"({"v":1,"user_id":"a","refresh_token":"abcdefgh ijklmnop"})", std::nullopt},
      {"token written with escapes", R"({"v":1,"user_id":"a","refresh_token":"abcdefgh\/ijklmnop"})",
       SharedRecord{1, "a", "abcdefgh/ijklmnop", 0}},
      {"not JSON", "ok", std::nullopt},
      {"empty", "", std::nullopt},
      {"a bare string", R"("x")", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_shared_record_text(c.text), c.expected) << c.name;
  }
}

TEST(SharedRecordWriter, WritesTheCompactFormByteForByte) {
  // The slash in the token shows that the writer leaves it bare, although the reader also takes
  // the escaped form.
  const SharedRecord record{1, "User_9-x", "a+b-c.d/e=f_g~h0123", 1712345678901};
  const std::string text = shared_record_to_json(record);
  EXPECT_EQ(
      text,
      R"({"v":1,"user_id":"User_9-x","refresh_token":"a+b-c.d/e=f_g~h0123","updated_at":1712345678901})");
  EXPECT_EQ(parse_shared_record_text(text), record);
}

TEST(NewSharedRecord, AppliesTheLimitsWithoutTrimmingAndStampsNow) {
  EXPECT_FALSE(new_shared_record("", kToken));
  // Trimming would make this id and the next token valid, so a refusal proves that blanks are
  // judged as given.
  EXPECT_FALSE(new_shared_record(" user", kToken));
  EXPECT_FALSE(new_shared_record("user", kToken + " "));
  EXPECT_FALSE(new_shared_record("user", "short"));

  const auto before = now_millis();
  const auto record = new_shared_record("user", kToken);
  // Fatal on failure, because the lines below dereference the optional.
  ASSERT_TRUE(record);
  EXPECT_EQ(record->v, 1);
  EXPECT_EQ(record->user_id, "user");
  EXPECT_EQ(record->refresh_token, kToken);
  EXPECT_GE(record->updated_at, before);
  EXPECT_LE(record->updated_at, now_millis());
  // The two bounds above compare readings of one clock and would hold in any unit; this fixed
  // number pins the unit.
  EXPECT_GT(before, 1600000000000);  // milliseconds, not seconds
}

}  // namespace
}  // namespace yarvo::signin
