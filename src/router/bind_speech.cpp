// Speech output through the desktop's speech tool.

#include "src/router/bindings.h"
#include "src/speech/speech.h"

namespace yarvo::router {

void bind_speech(Bindings& b) {
  b.bind<cmd::TtsSpeak>(
      [](const cmd::TtsSpeakArgs& args) { return speech::tts_speak(args.text, args.lang, args.rate); });
  b.bind<cmd::TtsStop>([]() -> Result<Json> { return speech::tts_stop(); });
  b.bind<cmd::TtsAvailable>([]() -> Result<Json> {
    // Main-thread rows only, so the probe needs no lock.
    static speech::SpeechProbe probe;
    return speech::tts_available(probe);
  });
}

}  // namespace yarvo::router
