#pragma once

#include <optional>
#include <string>

#include "support/json.h"
#include "support/result.h"

namespace yarvo::speech {

// What tts_available learnt on its first call; it answers the same for the
// rest of the run. Touched only from the main thread.
struct SpeechProbe {
  bool probed = false;
  bool available = false;
};

// "spd-say" when `which spd-say` succeeds; nothing otherwise.
std::optional<std::string> find_tts_backend();

// -100..100 for spd-say's -r from a page rate (1.0 is normal speed).
int speech_rate_number(float rate);

// The language for spd-say's -l: cut at the first "-" or "_".
std::string speech_language(const std::string& lang);

// The first 400 Unicode scalar values of a UTF-8 text.
std::string first_400_characters(const std::string& text);

Json tts_available(SpeechProbe& probe);

// Cancels current speech and starts speaking the text without waiting, at
// `rate` (1.0 is normal speed; a page that gives none gets the command
// table's default).
Result<Json> tts_speak(const std::string& text, const std::optional<std::string>& lang, float rate);

// Cancels current speech; always null.
Json tts_stop();

}  // namespace yarvo::speech
