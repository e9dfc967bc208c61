#pragma once

#include <functional>
#include <optional>
#include <string>

namespace yarvo::core {

// Reads one environment variable; nothing when it is absent.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// The environment of this process.
std::optional<std::string> process_environment(const char* name);

// Two lower-case letters from LC_ALL, LC_MESSAGES or LANG (the first that
// gives exactly two bytes before "_", ".", "-" or "@"), or empty.
// LANGUAGE is deliberately not read: the splash follows the locale proper.
std::string boot_language(const EnvironmentReader& environment = process_environment);

}  // namespace yarvo::core
