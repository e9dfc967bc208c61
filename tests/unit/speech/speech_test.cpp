#include "src/speech/speech.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>

#include "tests/fakes/fake_tools.h"
#include "tests/support/waiting.h"

namespace yarvo::speech {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SpeechRate, ClampedScaledAndRoundedHalfAwayFromZero) {
  struct Case {
    float rate;
    int expected;
  } cases[] = {{1.0f, 0},
               {0.5f, -50},
               {1.5f, 50},
               {0.05f, -90},
               {5.0f, 100},
               {-3.0f, -90},
               {1.125f, 13},
               {0.875f, -13},
               {2.0f, 100},  // exact halves round away from zero
               // what a page rate beyond the 32-bit range becomes
               {std::numeric_limits<float>::infinity(), 100},
               {-std::numeric_limits<float>::infinity(), -90}};
  for (const auto& c : cases) EXPECT_EQ(speech_rate_number(c.rate), c.expected) << c.rate;
}

TEST(SpeechLanguageAndText, CutRules) {
  EXPECT_EQ(speech_language("fa-IR"), "fa");
  EXPECT_EQ(speech_language("en_US"), "en");
  EXPECT_EQ(speech_language("de"), "de");
  EXPECT_EQ(speech_language(""), "");
  EXPECT_EQ(speech_language("-x"), "");

  std::string persian;
  for (int i = 0; i < 1000; ++i) persian += "\xD8\xB3";  // one two-byte letter
  EXPECT_EQ(first_400_characters(persian).size(), 800u);
  EXPECT_EQ(first_400_characters("  short"), "  short");
}

// spd-say and which are faked first on PATH; `which` finds the fake spd-say
// until a test says it is gone.
class SpeechProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tools_.add("spd-say").ok());
    ASSERT_TRUE(tools_.add("which").ok());
  }

  // The calls of spd-say once there are `count` of them (the speaking child
  // is not waited for by tts_speak).
  std::vector<std::vector<std::string>> spd_say_calls(std::size_t count) {
    yarvo::testing::eventually([&] { return tools_.calls("spd-say").size() >= count; }, 4s);
    return tools_.arguments("spd-say");
  }

  fakes::FakeToolsOnPath tools_;
};

using Calls = std::vector<std::vector<std::string>>;

TEST_F(SpeechProcesses, SpeakCancelsThenSpeaksWithTheTextAfterDashDash) {
  ASSERT_TRUE(tts_speak("-r 100 hello", std::string("fa-IR"), 1.5f));
  EXPECT_EQ(spd_say_calls(2), (Calls{{"-C"}, {"-r", "50", "-l", "fa", "--", "-r 100 hello"}}));
}

TEST_F(SpeechProcesses, BlankTextStartsNothingAndMissingLangPassesNoFlag) {
  EXPECT_EQ(*tts_speak(" \xE3\x80\x80 ", std::nullopt, 1.0f), Json(nullptr));
  EXPECT_TRUE(tools_.calls("spd-say").empty());
  ASSERT_TRUE(tts_speak("hi", std::nullopt, 1.0f));
  EXPECT_EQ(spd_say_calls(2), (Calls{{"-C"}, {"-r", "0", "--", "hi"}}));
}

TEST_F(SpeechProcesses, AvailabilityIsProbedOnceWhileSpeakLooksEveryTime) {
  SpeechProbe probe;
  EXPECT_EQ(tts_available(probe), Json(true));
  fs::remove(tools_.folder() / "spd-say");
  ASSERT_TRUE(tools_.add("which", {.exit_code = 1}).ok());
  EXPECT_EQ(tts_available(probe), Json(true));
  auto spoken = tts_speak("hello", std::nullopt, 1.0f);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "no tts backend");
  EXPECT_EQ(tts_stop(), Json(nullptr));
}

}  // namespace
}  // namespace yarvo::speech
