/*
 * Checks how a launch request becomes the game's argument list, without starting anything. The
 * list has fixed places that the tests index: start address, preset, settings override, graphics
 * adapter, window mode, width and height, with "-nosound" added at the end when sound is off. An
 * unknown preset is refused, while other values that are off their lists are replaced by defaults.
 * The window size, adapter and ticket rules are also tested on their own through the functions
 * that hold them.
 */
#include "src/game_client/launch_arguments.h"

#include <gtest/gtest.h>

namespace yarvo::game {
namespace {

// Reports an error as a test failure and returns an empty list, so the error text is shown; a
// caller that indexes the result should check its size first.
std::vector<std::string> arguments_of(const LaunchRequest& request, const char* adapter = nullptr) {
  auto arguments = game_launch_arguments(request, adapter);
  EXPECT_TRUE(arguments) << arguments.error();
  return arguments ? *arguments : std::vector<std::string>{};
}

std::vector<std::string> override_items(const std::string& argument) {
  const std::string prefix = "-ini:GameUserSettings:";
  EXPECT_EQ(argument.rfind(prefix, 0), 0u) << argument;
  std::vector<std::string> items;
  std::string rest = argument.substr(prefix.size());
  // Cuts at each comma and keeps what follows: "a,b" yields "a" and leaves "b", which is added
  // after the loop. Text without a comma yields one item.
  for (std::size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1))
    items.push_back(rest.substr(0, comma));
  items.push_back(rest);
  return items;
}

TEST(LaunchArguments, TheQualityTableSetsEveryGroupAndTheResolutionQuality) {
  const std::vector<std::string> groups = {
      "sg.ViewDistanceQuality", "sg.AntiAliasingQuality", "sg.ShadowQuality",  "sg.GlobalIlluminationQuality",
      "sg.ReflectionQuality",   "sg.PostProcessQuality",  "sg.TextureQuality", "sg.EffectsQuality",
      "sg.FoliageQuality"};
  // "high" and "max" share level 3 and resolution 100; the extra shading entry is all that tells
  // them apart. "movie" goes up to level 4 yet has no such entry.
  struct Row {
    const char* preset;
    int level;
    int resolution;
    bool shading;
  } rows[] = {{"min", 0, 50, false},   {"low", 1, 70, false}, {"medium", 2, 85, false},
              {"high", 3, 100, false}, {"max", 3, 100, true}, {"movie", 4, 100, false}};
  for (const Row& row : rows) {
    const auto arguments = arguments_of({.preset = row.preset});
    ASSERT_GE(arguments.size(), 3u);
    EXPECT_EQ(arguments[1], std::string("-YarvoPreset=") + row.preset);
    std::vector<std::string> expected;
    for (const auto& group : groups)
      expected.push_back("[ScalabilityGroups]:" + group + "=" + std::to_string(row.level));
    expected.push_back("[ScalabilityGroups]:sg.ResolutionQuality=" + std::to_string(row.resolution));
    if (row.shading) expected.push_back("[ScalabilityGroups]:sg.ShadingQuality=3");
    // Compares the whole list, so the order of the groups counts, and an extra or missing entry
    // fails too.
    EXPECT_EQ(override_items(arguments[2]), expected) << row.preset;
  }
  // Presets are matched exactly: other letter case, a leading blank and the empty string are all
  // refused, and the error repeats the text as it was given.
  for (const char* unknown : {"HIGH", "Max", "ultra", "", " high"}) {
    auto refused = game_launch_arguments({.preset = unknown}, nullptr);
    ASSERT_FALSE(refused) << unknown;
    EXPECT_EQ(refused.error(),
              std::string(R"({"code":"preset-unknown","message":"unknown preset: )") + unknown + R"("})");
  }
}

TEST(LaunchArguments, TheDefaultLineAndTheStartAddressOptions) {
  // The preset and gfx are separate settings: preset "low" still gives gfx=high in the address.
  // The override item is taken from a second call, as the table test above checks its content.
  EXPECT_EQ(arguments_of({.preset = "low"}),
            (std::vector<std::string>{
                "/Game/Stream/Maps/L_StreamRange?game=/Script/YarvoBattle.YarvoStreamGameMode?mode=hangar"
                "?diff=normal?type=realistic?tank=karrar?gfx=high?vsync=0?lang=fa",
                "-YarvoPreset=low", arguments_of({.preset = "low"})[2], "-graphicsadapter=-1", "-windowed",
                "-ResX=1600", "-ResY=900"}));

  LaunchRequest chosen{.preset = "high",
                       .mode = "earth",
                       .diff = "hard",
                       .display = "full",
                       .gfx = "movie",
                       .vsync = true,
                       .sound = false,
                       .lang = "de",
                       .kind = "sim",
                       .tank = "leopard2a7"};
  const auto arguments = arguments_of(chosen);
  EXPECT_EQ(
      arguments[0],
      "/Game/Stream/Maps/L_StreamRange?game=/Script/YarvoBattle.YarvoStreamGameMode?mode=earth?diff=hard"
      "?type=sim?tank=leopard2a7?gfx=movie?vsync=1?lang=de");
  EXPECT_EQ(arguments[4], "-fullscreen");
  // Seven arguments are fixed, and "-nosound" makes the eighth.
  ASSERT_EQ(arguments.size(), 8u);
  EXPECT_EQ(arguments.back(), "-nosound");

  // Values off their lists fall back, compared byte for byte.
  LaunchRequest odd{.preset = "high",
                    .mode = "Quick",
                    .diff = " easy",
                    .display = "Full",
                    .gfx = "ultra",
                    .vsync = false,
                    .sound = true,
                    .lang = "FA",
                    .kind = "arcade&x=1",
                    .tank = "t-90"};
  const auto fallback = arguments_of(odd);
  // The whole address equals that of a request with nothing but a preset, so each odd value gave
  // way to its default and none of its text got through.
  EXPECT_EQ(fallback[0], arguments_of({.preset = "high"})[0]);
  EXPECT_EQ(fallback[4], "-windowed");
  EXPECT_EQ(fallback.size(), 7u);  // sound on adds nothing
}

TEST(LaunchArguments, WindowSizeFromTheResolutionText) {
  // Width runs from 640 to 7680 and height from 480 to 4320, ends included, so 639, 7681, 479 and
  // 4321 each fall just outside. One bad half rejects the whole text and gives the default size.
  // 4294967296 is 2 to the power 32, which would wrap to 0 in 32 bits.
  struct Case {
    std::optional<std::string> res;
    WindowSize size;
  } cases[] = {
      {"1920x1080", {1920, 1080}},
      {"1920\u00d71080", {1920, 1080}},
      {"  1280 \u00d7 720 ", {1280, 720}},
      {"+800x+600", {800, 600}},
      {"640x480", {640, 480}},
      {"7680x4320", {7680, 4320}},
      {"\u00a0800x600\u2003", {800, 600}},  // Unicode blanks are trimmed too
      {std::nullopt, {}},
      {"1920X1080", {}},  // a capital X is no separator
      {"639x900", {}},
      {"800x4321", {}},
      {"7681x900", {}},
      {"800x479", {}},
      {"-800x600", {}},
      {"800x", {}},
      {"x600", {}},
      {"+x600", {}},
      {"800x600x2", {}},  // split at the first x only
      {"4294967296x600", {}},
      {"8 00x600", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(window_size(c.res), c.size) << c.res.value_or("<absent>");
  // The separator here is the multiplication sign, not the letter x; both numbers still reach the
  // command line as plain digits.
  EXPECT_EQ(arguments_of({.preset = "min", .res = "1280×720"})[5], "-ResX=1280");
  EXPECT_EQ(arguments_of({.preset = "min", .res = "1280×720"})[6], "-ResY=720");
}

TEST(LaunchArguments, GraphicsAdapterFromItsVariable) {
  // Indexes 0 to 15 are accepted after blanks are trimmed, and a sign is allowed, so "-0" is 0.
  // Everything else gives -1, including 2147483648, which is one more than a 32-bit int can hold.
  struct Case {
    const char* value;
    int index;
  } cases[] = {{" 2 ", 2},          {"0", 0},      {"15", 15},        {"+3", 3},   {"-0", 0},
               {"\t7\n", 7},        {nullptr, -1}, {"", -1},          {"16", -1},  {"-2", -1},
               {"+", -1},           {"-", -1},     {"2a", -1},        {"1 2", -1}, {"0x2", -1},
               {"99999999999", -1}, {"\xff", -1},  {"2147483648", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(graphics_adapter_index(c.value), c.index) << (c.value ? c.value : "<unset>");
  EXPECT_EQ(arguments_of({.preset = "min"}, " 2 ")[3], "-graphicsadapter=2");
}

TEST(LaunchArguments, TicketShape) {
  const std::string allowed = "abcXYZ019+-./=_~";
  // A ticket has 8 to 2048 bytes from a fixed set, so 7 and 2049 fail on length alone. The
  // accented letter is two bytes in UTF-8, neither of them in the set.
  struct Case {
    std::string ticket;
    bool accepted;
  } cases[] = {
      {"abcdefg", false},
      {"abcdefgh", true},
      {allowed, true},
      {"abcd efgh", false},
      {"abcdefgh\n", false},
      {"abcdéfgh", false},
      {"", false},
      {std::string(2048, 'A'), true},
      {std::string(2049, 'A'), false},
      {"abcdefgh;rm", false},
      {"abcd%20efgh", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_ticket_shape(c.ticket), c.accepted) << c.ticket.substr(0, 20);
}

}  // namespace
}  // namespace yarvo::game
