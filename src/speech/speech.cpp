/*
 * Speaks text by running the spd-say command as a child process. Looking up the backend and
 * cancelling speech both wait for their child to end, while the speaking child is started and left
 * to a background reaper. tts_speak and tts_stop look the backend up afresh on each call;
 * tts_available alone answers from the result kept in the probe.
 */
#include "src/speech/speech.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "support/spawn.h"
#include "support/text.h"

namespace yarvo::speech {

namespace {

constexpr const char* kBackend = "spd-say";
constexpr std::size_t kTextLimit = 400;

// A failed start, a death by signal and a non-zero exit all count as no. The status is a raw wait
// status, so WEXITSTATUS means something only once WIFEXITED holds.
bool exited_zero(const Result<int>& status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Runs a program with its output discarded and waits; whether it worked is
// the caller's business.
Result<int> run_and_wait(std::vector<std::string> argv) {
  SpawnOptions options;
  options.argv = std::move(argv);
  const Child child = YARVO_TRY(spawn_child(options));
  return wait_child(child.pid);
}

void cancel_speech() { (void)run_and_wait({kBackend, "-C"}); }

}  // namespace

std::optional<std::string> find_tts_backend() {
  if (exited_zero(run_and_wait({"which", kBackend}))) return std::string(kBackend);
  return std::nullopt;
}

int speech_rate_number(float rate) {
  // NaN has to be answered first: it would pass through the clamps, and casting it to int is
  // undefined.
  if (std::isnan(rate)) return 0;
  const float clamped = std::clamp(rate, 0.1f, 2.0f);
  // The page rate becomes an offset from normal speed: 1.5 gives 50, 3.0 is clamped to 2.0 and
  // gives 100, and the 0.1 floor makes -90 the lowest result.
  const double scaled = std::round((static_cast<double>(clamped) - 1.0) * 100.0);
  return static_cast<int>(std::clamp(scaled, -100.0, 100.0));
}

std::string speech_language(const std::string& lang) { return lang.substr(0, lang.find_first_of("-_")); }

std::string first_400_characters(const std::string& text) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < kTextLimit && pos < text.size(); ++count) decode_utf8_at(text, pos);
  return text.substr(0, std::min(pos, text.size()));
}

Json tts_available(SpeechProbe& probe) {
  if (!probe.probed) {
    probe.available = find_tts_backend().has_value();
    probe.probed = true;
  }
  return probe.available;
}

Result<Json> tts_speak(const std::string& text, const std::optional<std::string>& lang, float rate) {
  if (!find_tts_backend()) return Err{"no tts backend"};
  const std::string spoken = first_400_characters(text);
  // Blank text returns before the cancel, so speech already under way goes on.
  if (trim_unicode(spoken).empty()) return Json(nullptr);
  cancel_speech();

  SpawnOptions options;
  options.argv = {kBackend, "-r", std::to_string(speech_rate_number(rate))};
  if (lang) {
    options.argv.push_back("-l");
    options.argv.push_back(speech_language(*lang));
  }
  // "--" keeps a text that begins with "-" from being read as an option.
  options.argv.push_back("--");
  options.argv.push_back(spoken);
  const Child child = YARVO_TRY(spawn_child(options));
  reap_in_background(child.pid);
  return Json(nullptr);
}

Json tts_stop() {
  if (find_tts_backend()) cancel_speech();
  return nullptr;
}

}  // namespace yarvo::speech
