// The generated readers of the platform commands' arguments, without a
// window: each argument by its kind in table order, late ones kept for the
// body, a byte body moved out whole.

#include <gtest/gtest.h>

#include "window-shell/plugins/platform_command_args.h"

namespace yarvo::shell::platform {
namespace {

CallArgs json_args(Json body) { return CallArgs{std::move(body)}; }
CallArgs byte_args(std::vector<std::uint8_t> bytes) { return CallArgs{std::move(bytes)}; }

std::string set_text_error(const std::string& key, const std::string& reason) {
  return "invalid args `" + key + "` for command `plugin:menu|set_text`: " + reason;
}

TEST(PlatformArgs, ArgumentsAreTakenInTableOrderAndALateOnesErrorWaitsForTheBody) {
  // The first argument that fails answers; a late one does not stop the read.
  CallArgs bad_handle = json_args({{"rid", "x"}, {"text", 5}});
  EXPECT_EQ(
      MenuSetText::read(bad_handle).error(),
      set_text_error("rid", "invalid type: string \"x\", expected a whole number from 0 to 4294967295"));
  CallArgs no_text = json_args({{"rid", 7}});
  auto taken = MenuSetText::read(no_text);
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_EQ(taken->rid, 7u);
  EXPECT_EQ(taken->text.error(),
            set_text_error("text", "command plugin:menu|set_text missing required key text"));
  CallArgs both = json_args({{"rid", 7}, {"text", "Save"}});
  EXPECT_EQ(MenuSetText::read(both)->text.value(), "Save");

  // In the command's own order: insert takes its position first.
  CallArgs no_position = json_args({{"items", Json::array()}});
  EXPECT_EQ(MenuInsert::read(no_position).error(),
            "invalid args `position` for command `plugin:menu|insert`: command plugin:menu|insert missing "
            "required key position");
  // Optional ones are absent when missing or null; json takes any value.
  CallArgs target_only = json_args({{"event", "e"}, {"payload", nullptr}});
  auto emit = EventEmitTo::read(target_only);
  ASSERT_TRUE(emit.ok());
  EXPECT_FALSE(emit->target.has_value());
  EXPECT_FALSE(emit->payload.has_value());
  CallArgs listed = json_args({{"rid", 1}, {"items", {{{"text", "a"}}}}});
  EXPECT_EQ(MenuAppend::read(listed)->items, Json::array({{{"text", "a"}}}));
  // A required json argument takes null too: what it must be is the body's to say.
  CallArgs null_items = json_args({{"rid", 1}, {"items", nullptr}});
  EXPECT_TRUE(MenuAppend::read(null_items)->items.is_null());
}

TEST(PlatformArgs, AByteBodyIsTheWholeArgumentAndOtherCommandsRefuseOrIgnoreIt) {
  CallArgs body = byte_args({1, 2, 3});
  auto image = ImageFromBytes::read(body);
  ASSERT_TRUE(image.ok());
  EXPECT_EQ(image->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
  CallArgs json = json_args(Json::object());
  EXPECT_EQ(ImageNew::read(json).error(),
            "image new takes a byte body: width and height (32-bit little-endian), then RGBA");

  // A command with arguments refuses bytes at its first; one without takes anything.
  CallArgs bytes = byte_args({1});
  EXPECT_EQ(ImageSize::read(bytes).error(),
            "invalid args `rid` for command `plugin:image|size`: command plugin:image|size expected a value "
            "for key rid but the IPC call used a bytes payload");
  EXPECT_TRUE(AppVersion::read(bytes).ok());
}

}  // namespace
}  // namespace yarvo::shell::platform
