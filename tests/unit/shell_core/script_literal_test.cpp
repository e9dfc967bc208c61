#include "src/core/script_literal.h"

#include <gtest/gtest.h>

namespace yarvo::core {
namespace {

TEST(ScriptStringLiteral, EscapesWhatCouldEndOrHideInTheLiteral) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"plain 'single' text", R"("plain 'single' text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string("\0"
                   "1",
                   2),
       R"("\u{0}1")"},  // never an octal escape
      {"\x1b[0m\x7f", R"("\u{1b}[0m\u{7f}")"},
      {"zw\xE2\x80\x8Cnj", R"("zw\u{200c}nj")"},           // format character
      {"\xD9\x90", R"("\u{650}")"},                        // combining kasra
      {"nb\xC2\xA0sp", R"("nb\u{a0}sp")"},                 // separator other than space
      {"\xE2\x80\xA8", R"("\u{2028}")"},                   // line separator ends a JS line
      {"\xEE\x80\x80", R"("\u{e000}")"},                   // private use
      {"\xCD\xB8", R"("\u{378}")"},                        // unassigned
      {"fa \xD9\x81\xD8\xA7", "\"fa \xD9\x81\xD8\xA7\""},  // ordinary letters stay as UTF-8
      {"https://h/p?a=\"</script>", R"("https://h/p?a=\"</script>")"},
  };
  for (const auto& c : cases) EXPECT_EQ(script_string_literal(c.in), c.out);
}

}  // namespace
}  // namespace yarvo::core
