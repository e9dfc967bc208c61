// Display text of tool output: lossy UTF-8 of 64 MiB of mostly-valid text,
// against a plain copy of the same bytes (the floor).
#include <string>

#include "bench/harness/report.h"
#include "support/text.h"

int main() {
  std::string input;
  input.reserve(64u << 20);
  while (input.size() < (64u << 20))
    input += "plain ascii, caf\xC3\xA9, \xE2\x82\xAC and a stray \xFF byte\n";
  std::size_t sink = 0;
  const double copy = yarvo::bench::median_seconds(5, [&] { sink += std::string(input).size(); });
  const double lossy = yarvo::bench::median_seconds(5, [&] { sink += yarvo::lossy_utf8(input).size(); });
  const bool ok =
      yarvo::bench::report("support.lossy_utf8_vs_copy", lossy / copy, "x", yarvo::bench::Goal::AtMost, 20);
  return sink == 0 ? 2 : (ok ? 0 : 1);
}
