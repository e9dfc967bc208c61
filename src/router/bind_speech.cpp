// Speech output through the desktop's speech tool.

#include "src/router/bindings.h"
#include "src/speech/speech.h"

namespace yarvo::router {

void bind_speech(Bindings& b) {
  b.bind("tts_speak", [](Invocation& in) {
    return speech::tts_speak(in.args.text("text"), in.args.opt_text("lang"), in.args.optional<float>("rate"));
  });
  b.bind("tts_stop", [](Invocation&) -> Result<Json> { return speech::tts_stop(); });
  b.bind("tts_available", [](Invocation&) -> Result<Json> {
    // Main-thread rows only, so the probe needs no lock.
    static speech::SpeechProbe probe;
    return speech::tts_available(probe);
  });
}

}  // namespace yarvo::router
