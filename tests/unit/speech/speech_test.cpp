#include "src/speech/speech.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "tests/support/environment.h"

namespace yarvo::speech {
namespace {

namespace fs = std::filesystem;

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

// spd-say and which are faked first on PATH; each call is logged one
// argument per line, calls separated by a line "--end--".
class SpeechProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    tools_ = yarvo::testing::make_temp_dir("speech-tools");
    log_ = tools_ / "spd-say.log";
    write_tool("spd-say", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + log_.string() +
                              "'; echo --end-- >> '" + log_.string() + "'");
    write_tool("which", "[ -x '" + tools_.string() + "/spd-say' ]");
    old_path_ = std::getenv("PATH");
    setenv("PATH", (tools_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", old_path_.c_str(), 1); }

  void write_tool(const std::string& name, const std::string& body) {
    std::ofstream(tools_ / name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(tools_ / name, fs::perms::owner_all);
  }

  // Waits for the speaking child (not waited for by tts_speak) to log.
  std::string log_after_calls(int calls) {
    for (int i = 0; i < 200; ++i) {
      std::ifstream in(log_);
      std::stringstream text;
      text << in.rdbuf();
      std::string all = text.str();
      int seen = 0;
      for (std::size_t at = 0; (at = all.find("--end--\n", at)) != std::string::npos; at += 8) ++seen;
      if (seen >= calls) return all;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "timed out";
  }

  fs::path tools_, log_;
  std::string old_path_;
};

TEST_F(SpeechProcesses, SpeakCancelsThenSpeaksWithTheTextAfterDashDash) {
  ASSERT_TRUE(tts_speak("-r 100 hello", std::string("fa-IR"), 1.5f));
  EXPECT_EQ(log_after_calls(2), "-C\n--end--\n-r\n50\n-l\nfa\n--\n-r 100 hello\n--end--\n");
}

TEST_F(SpeechProcesses, BlankTextStartsNothingAndMissingLangPassesNoFlag) {
  EXPECT_EQ(*tts_speak(" \xE3\x80\x80 ", std::nullopt, std::nullopt), Json(nullptr));
  EXPECT_FALSE(fs::exists(log_));
  ASSERT_TRUE(tts_speak("hi", std::nullopt, std::nullopt));
  EXPECT_EQ(log_after_calls(2), "-C\n--end--\n-r\n0\n--\nhi\n--end--\n");
}

TEST_F(SpeechProcesses, AvailabilityIsProbedOnceWhileSpeakLooksEveryTime) {
  SpeechProbe probe;
  EXPECT_EQ(tts_available(probe), Json(true));
  fs::remove(tools_ / "spd-say");
  EXPECT_EQ(tts_available(probe), Json(true));
  auto spoken = tts_speak("hello", std::nullopt, std::nullopt);
  ASSERT_FALSE(spoken);
  EXPECT_EQ(spoken.error(), "no tts backend");
  EXPECT_EQ(tts_stop(), Json(nullptr));
}

}  // namespace
}  // namespace yarvo::speech
