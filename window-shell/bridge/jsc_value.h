#pragma once

// Reading a page's message straight from its JavaScript value: strings are
// copied once out of the engine, never re-parsed through a JSON text.

#include <jsc/jsc.h>

#include <optional>
#include <string>

#include "support/result.h"
#include "window-shell/core/call_args.h"

namespace yarvo::shell {

// A value as text, whole: the engine's C string would end at the first NUL
// character and drop the rest unseen.
std::string jsc_text(JSCValue* value);

// The string value of `object[name]`; nothing when absent or not a string.
std::optional<std::string> jsc_string_property(JSCValue* object, const char* name);

// A JavaScript value as JSON, by JSON.stringify's rules (undefined members
// and functions left out, NaN and infinities null).
Result<CallArgs> jsc_to_args(JSCValue* value);
Result<Json> jsc_to_json(JSCValue* value);

}  // namespace yarvo::shell
