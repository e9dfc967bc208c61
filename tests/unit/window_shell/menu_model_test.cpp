// The menu model without a display: every limit refuses with its error and
// leaves everything as it was, a refused call makes nothing, and walks over
// menus that share submenus stay linear however many paths there are.

#include "window-shell/plugins/menu/menu_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "support/json.h"
#include "window-shell/core/page/handle_table.h"
#include "window-shell/core/page/page_limits.h"
#include "window-shell/plugins/menu/menu_handles.h"
#include "window-shell/plugins/menu/menu_limits.h"
#include "window-shell/plugins/menu/page_menus.h"

namespace yarvo::shell {
namespace {

// The table of a page that also holds images (here: any shared object).
using Image = std::shared_ptr<int>;
using TestResource = std::variant<Image, std::shared_ptr<MenuNode>, std::shared_ptr<MenuItem>>;

// "Ctrl+<one character>", and GTK's form for the built-ins.
Result<Accelerator> parse(const std::string& text) {
  // Calling rfind with position 0 tests for a prefix. The length check leaves exactly one
  // character after "Ctrl+", so "Ctrl+L" yields the code of 'L', while "Ctrl+" alone or "Ctrl+F1"
  // falls through to the error. The second form takes the last character of the text as its key.
  if (text.size() == 6 && text.rfind("Ctrl+", 0) == 0) return Accelerator{std::uint32_t(text[5]), 4};
  if (text.rfind("<Control>", 0) == 0) return Accelerator{std::uint32_t(text.back()), 4};
  return Err{"invalid accelerator `" + text + "`"};
}

// The members are declared in the order they depend on each other: `handles` is built over
// `table`, and `menus` over `handles` and `allowance`. Members are constructed in this order and
// destroyed in reverse, so moving `menus` up would hand it objects that do not exist yet.
struct Page {
  explicit Page(std::size_t handle_limit = page_limits::kHandles) : table(handle_limit) {}

  HandleTable<TestResource> table;
  TableMenuHandles<TestResource, Image> handles{
      table, [](const Image& image) { return std::shared_ptr<void>(image); }};
  MenuAllowance allowance;
  PageMenus menus{handles, allowance, ItemMaker{1, 7, "App", parse}};

  // A failure here is recorded without ending the test, and the caller goes on with 0 as the
  // handle. The error text is only read when the check fails, because gtest evaluates the streamed
  // message just then.
  ResourceId menu(const Json& items = Json::array()) {
    auto made = menus.create(items);
    EXPECT_TRUE(made.ok()) << made.error();
    return made.ok() ? *made : 0;
  }
  // Returns the handles of the new items in the order they were described, so `[0]` belongs to the
  // first. With no position given, the items go to the end of the menu.
  Json append(ResourceId menu, const Json& items) {
    auto done = menus.insert(menu, items, std::nullopt);
    EXPECT_TRUE(done.ok()) << done.error();
    return done.ok() ? done->handles : Json();
  }
  // The result is dereferenced unchecked, so `menu` must be an open handle of a menu or of a
  // submenu item.
  std::size_t size_of(ResourceId menu) { return (*menus.menu(menu))->items().size(); }
  // Despite the name, this falls again when items are freed: it is the part of the allowance in
  // use now, not a running total.
  std::uint64_t items_made() const { return allowance.items->used(); }
  std::uint64_t bytes() const { return allowance.text_bytes->used(); }
};

// What a page holds, to compare before and after a refused call.
struct Holdings {
  // Counts open handles only. An item can outlive its handle, which is why items are counted
  // apart. Places are not part of this struct, so a test about places has to compare them itself.
  std::size_t handles;
  std::uint64_t items;
  std::uint64_t bytes;
  friend bool operator==(const Holdings&, const Holdings&) = default;
};
Holdings holdings(const Page& page) { return {page.table.size(), page.items_made(), page.bytes()}; }

// Asking for the items opens a handle for an item that has none, and the listing is complete
// before the first close. Afterwards the menu alone keeps the items alive, unless they stand
// elsewhere too.
void close_item_handles(Page& page, ResourceId menu) {
  const Json items = *page.menus.items(menu);
  for (const Json& item : items) page.table.close(item["rid"].get<ResourceId>());
}

// The items carry no id, and their texts count up from "item 0".
Json plain_items(std::size_t count) {
  Json items = Json::array();
  for (std::size_t i = 0; i < count; ++i) items.push_back(Json{{"text", "item " + std::to_string(i)}});
  return items;
}

// With no `items` given, the description still has an empty list, which makes an empty submenu and
// not a plain item.
Json submenu(const std::string& text, Json items = Json::array()) {
  return Json{{"text", text}, {"items", std::move(items)}};
}

// The menu is filled in two calls, 499 + 1 = 500, so the limit has to count what the menu already
// holds and not just what one call brings.
TEST(MenuLimits, AMenuHoldsFiveHundredItemsAtOneLevel) {
  Page page;
  const ResourceId menu = page.menu(plain_items(499));
  page.append(menu, plain_items(1));
  const Holdings before = holdings(page);
  const struct {
    const char* name;
    Json items;
    // The count named in the error. In the second case two menus would reach it: the full one with
    // 500 + 1 items, and the described submenu with its own 501.
    std::size_t would_hold;
  } cases[] = {
      {"one more", plain_items(1), 501},
      {"a submenu of 501", Json::array({submenu("wide", plain_items(501))}), 501},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = page.menus.insert(menu, c.items, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), menu_errors::items_in_menu(c.would_hold));
    EXPECT_EQ(page.size_of(menu), 500u);
    EXPECT_EQ(holdings(page), before);
  }
  EXPECT_EQ(page.menus.create(plain_items(501)).error(), menu_errors::items_in_menu(501));
}

// Depth counts menus, with the root as level 1, so the first submenu is level 2 and the one
// refused is level 33.
TEST(MenuLimits, AChainBuiltOneLevelAtATimeStopsAtThirtyTwoLevelsAndRemovingALinkMakesRoom) {
  Page page;
  const ResourceId root = page.menu();
  std::vector<ResourceId> levels = {root};  // levels[i]: the menu i + 1 levels deep
  std::size_t refused_at = 0;
  // The loop normally ends at the first refusal. The bound of 5000 only makes the test end if
  // nothing is ever refused, and `refused_at` then stays 0 and fails the check below.
  for (std::size_t level = 2; level <= 5000 && !refused_at; ++level) {
    auto added = page.menus.insert(levels.back(), Json::array({submenu("level " + std::to_string(level))}),
                                   std::nullopt);
    if (!added.ok()) {
      EXPECT_EQ(added.error(), menu_errors::depth(level));
      refused_at = level;
    } else {
      // The handle of a submenu item also names the menu inside it, so the next round can insert
      // straight into it.
      levels.push_back(added->handles[0].get<ResourceId>());
    }
  }
  EXPECT_EQ(refused_at, page_limits::kMenuDepth + 1);
  // This has to be an ASSERT, since the steps below index `levels` at 9 and 10 and would read past
  // the end of a shorter vector.
  ASSERT_EQ(levels.size(), page_limits::kMenuDepth);
  const Holdings before = holdings(page);
  EXPECT_FALSE(page.menus.insert(levels.back(), Json::array({submenu("again")}), std::nullopt).ok());
  EXPECT_EQ(page.size_of(levels.back()), 0u);
  EXPECT_EQ(holdings(page), before);
  // A plain item adds no level.
  page.append(levels.back(), plain_items(1));

  // Below a link taken out, the chain is that much shorter.
  ASSERT_TRUE(page.menus.remove_at(levels[9], 0).ok());
  // levels[9] is the menu at level 10, and the item taken out of it leads to levels[10], formerly
  // level 11. The 22 menus from there down now form a chain of their own, so the new submenu is
  // its 23rd level. The open handle keeps the removed item alive.
  page.append(levels.back(), Json::array({submenu("level 33, now 23")}));
  // Put back, it would be too deep again.
  auto back = page.menus.insert(levels[9], Json::array({levels[10]}), std::nullopt);
  // Ten levels down to levels[9] plus the 23 of the detached chain make 33, one too many.
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error(), menu_errors::depth(page_limits::kMenuDepth + 1));
}

// Nested descriptions as deep as `depth`, innermost first.
Json nested(std::size_t depth) {
  // Built from the inside out in a loop, so making a very deep description takes no recursion
  // here. nested(1) is a list with a single empty submenu, and each further level wraps it once.
  Json spec = submenu("innermost");
  for (std::size_t i = 1; i < depth; ++i) spec = submenu("level", Json::array({std::move(spec)}));
  return Json::array({std::move(spec)});
}

TEST(MenuLimits, ADescriptionDeeperThanThirtyTwoLevelsIsRefusedWhileItIsRead) {
  Page page;
  // The new menu is the first level, so 31 nested submenus fit.
  EXPECT_TRUE(page.menus.create(nested(page_limits::kMenuDepth - 1)).ok());
  const Holdings before = holdings(page);
  // The new menu plus 32 nested submenus would be 33 levels. The description of 10,000 levels
  // below gets this same number in its error, not 10,001, because reading stops at the first level
  // that is too deep.
  EXPECT_EQ(page.menus.create(nested(page_limits::kMenuDepth)).error(),
            menu_errors::depth(page_limits::kMenuDepth + 1));
  // Reading that went down every level would run off the stack here.
  EXPECT_EQ(page.menus.create(nested(10'000)).error(), menu_errors::depth(page_limits::kMenuDepth + 1));
  EXPECT_EQ(holdings(page), before);

  // The page's own submenu item brings its depth along: 20 levels below
  // the item, which fit under 12 levels and not under 13.
  const ResourceId deep = page.menu(nested(20));
  // Here `wrapped` is a handle number, so the innermost wrapper refers to the existing item
  // instead of describing a new one.
  Json wrapped = (*page.menus.items(deep))[0]["rid"];
  // The new menu is level 1, the 11 wrappers are levels 2 to 12, and the item's own 20 levels take
  // 13 to 32.
  for (int i = 0; i < 11; ++i) wrapped = submenu("wrap", Json::array({std::move(wrapped)}));
  EXPECT_TRUE(page.menus.create(Json::array({wrapped})).ok());
  // Taken anew because the call above succeeded and added to what the page holds.
  const Holdings with_both = holdings(page);
  EXPECT_EQ(page.menus.create(Json::array({submenu("wrap", Json::array({wrapped}))})).error(),
            menu_errors::depth(page_limits::kMenuDepth + 1));
  EXPECT_EQ(holdings(page), with_both);
}

TEST(MenuLimits, APageHasSixteenThousandItemsWhetherOrNotItsHandlesAreOpen) {
  Page page;
  std::vector<ResourceId> menus;
  // Stops as soon as another 500 items would not fit. Each round leaves just one handle open, that
  // of the menu.
  while (page.items_made() + 500 <= page_limits::kMenuItems) {
    const ResourceId menu = page.menu(plain_items(500));
    // Closing the items' handles does not free the items: the menu holds them.
    close_item_handles(page, menu);
    menus.push_back(menu);
  }
  // Less than 500 and possibly zero, in which case `last` is an empty menu. Either way `last` is
  // below the limit of one menu, so the refusal that follows can only come from the limit of the
  // page.
  const std::uint64_t room = page_limits::kMenuItems - page.items_made();
  const ResourceId last = page.menu(plain_items(room));
  EXPECT_EQ(page.items_made(), page_limits::kMenuItems);

  const Holdings before = holdings(page);
  auto refused = page.menus.insert(last, plain_items(1), std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), menu_errors::items_of_page(page_limits::kMenuItems + 1));
  // The submenu and its three items would be four more, yet the error names one over the limit:
  // counting stops at the first item that does not fit.
  EXPECT_EQ(page.menus.create(Json::array({submenu("s", plain_items(3))})).error(),
            menu_errors::items_of_page(page_limits::kMenuItems + 1));
  EXPECT_EQ(holdings(page), before);

  // A menu that goes gives its items back.
  page.table.close(menus.front());
  // The table held the last reference to this menu, and the menu the last ones to its items, whose
  // handles were closed earlier. Closing one handle therefore frees 500 items.
  EXPECT_EQ(page.items_made(), page_limits::kMenuItems - 500);
  page.menu(plain_items(500));
}

// The same items put into many menus take a place in each: without a bound
// on places, a few items could fill memory and every bar with widgets.
TEST(MenuLimits, TheMenusOfAPageHoldItemsInThirtyTwoThousandPlacesAtMost) {
  Page page;
  const ResourceId first = page.menu(plain_items(500));
  const Json items = *page.menus.items(first);
  // A list of handles, not descriptions: a menu made from it takes 500 places but creates no item.
  Json same = Json::array();
  for (const Json& item : items) same.push_back(item["rid"]);
  std::vector<ResourceId> menus;
  while (page.allowance.places->used() + 500 <= page_limits::kMenuPlaces) {
    menus.push_back(page.menu(same));
  }
  ASSERT_LT(page.allowance.places->room(), 500u);
  const Holdings before = holdings(page);
  // Kept apart because Holdings does not include places.
  const std::uint64_t places = page.allowance.places->used();
  const auto refused = page.menus.create(same);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), menu_errors::places());
  // Nested, the places below are taken while it is read, and given back.
  const auto nested = page.menus.create(Json::array({submenu("s", same)}));
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error(), menu_errors::places());
  EXPECT_EQ(holdings(page), before);
  EXPECT_EQ(page.allowance.places->used(), places);
  EXPECT_EQ(page.items_made(), 500u) << "the places are of the same 500 items";

  // A menu that goes gives its places back; a removed item its one.
  page.table.close(menus.back());
  EXPECT_EQ(page.allowance.places->used(), places - 500);
  ASSERT_TRUE(page.menus.remove_at(menus.front(), 0).ok());
  // The room was below 500 before, and 501 places have come back, so another menu of the same 500
  // items fits. The item taken out still stands in `first`, so its handle in `same` remains
  // usable.
  EXPECT_EQ(page.allowance.places->used(), places - 501);
  EXPECT_TRUE(page.menus.create(same).ok());
}

TEST(MenuLimits, TheTextsAndIdsOfAPageTakeSixteenMebibytesAtMost) {
  Page page;
  const std::string four_mib(4u << 20, 'x');
  const ResourceId menu = page.menu();
  // Three texts of 4 MiB and three ids of one byte come to 12 MiB + 3 bytes. Another 4 MiB would
  // end 3 bytes beyond 16 MiB, so each case below is refused.
  const Json three = page.append(
      menu, Json::array({Json{{"text", four_mib}, {"id", "a"}}, Json{{"text", four_mib}, {"id", "b"}},
                         Json{{"text", four_mib}, {"id", "c"}}}));
  const Holdings before = holdings(page);
  const struct {
    const char* name;
    Json item;
  } cases[] = {
      {"text", Json{{"text", four_mib}}},
      {"id", Json{{"text", "short"}, {"id", four_mib}}},
      {"nested", submenu("s", Json::array({Json{{"text", four_mib}}}))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = page.menus.insert(menu, Json::array({c.item}), std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), menu_errors::text_bytes());
    EXPECT_EQ(holdings(page), before);
    EXPECT_EQ(page.size_of(menu), 3u);
  }
  const ResourceId first = three[0].get<ResourceId>();
  // Only the difference counts: replacing 4 MiB with 8 MiB adds 4 MiB, which is over the limit.
  // The old text must survive the refusal.
  auto longer = page.menus.set_text(first, four_mib + four_mib);
  ASSERT_FALSE(longer.ok());
  EXPECT_EQ(longer.error(), menu_errors::text_bytes());
  EXPECT_EQ((*page.menus.item(first))->text, four_mib);
  EXPECT_EQ(holdings(page), before);
  // A text of the same size always fits; a shorter one gives bytes back.
  EXPECT_TRUE(page.menus.set_text(first, std::string(4u << 20, 'y')).ok());
  EXPECT_TRUE(page.menus.set_text(first, "short").ok());
  // The 'y' text changed nothing in the total. "short" then gives back the 4 MiB and takes 5
  // bytes.
  EXPECT_EQ(page.bytes(), before.bytes - four_mib.size() + 5);
}

TEST(MenuLimits, AFullHandleTableRefusesBeforeAnythingIsMade) {
  Page page(/*handle_limit=*/40);
  // Closing the 30 item handles leaves one open, and empty menus then fill the table to 39 of 40.
  // That leaves room for one handle, so a call needing two is refused.
  const ResourceId menu = page.menu(plain_items(30));  // 31 handles
  close_item_handles(page, menu);
  while (page.table.room() > 1) page.menu();
  const Holdings before = holdings(page);
  // Brings results of different types down to text. A call that wrongly succeeds gives an empty
  // string, which fails the comparison with the expected error.
  auto refusal = [](auto result) { return result.ok() ? std::string() : result.error(); };
  const struct {
    const char* name;
    std::function<std::string()> call;
    // Handles the call would need: the menu and its item for the first case, two items for the
    // second, and one for each of the 30 items without a handle for the third.
    std::size_t needed;
  } cases[] = {
      {"new with an item", [&] { return refusal(page.menus.create(plain_items(1))); }, 2},
      {"append two", [&] { return refusal(page.menus.insert(menu, plain_items(2), std::nullopt)); }, 2},
      {"items of a menu whose items have no handle", [&] { return refusal(page.menus.items(menu)); }, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), menu_errors::handles(c.needed, 1, 40));
    EXPECT_EQ(holdings(page), before);
  }
  EXPECT_EQ(page.size_of(menu), 30u);
}

TEST(MenuModel, ARefusedCallMakesNothingAndUsesUpNoHandle) {
  Page page;
  const ResourceId menu = page.menu();
  const std::string one_mib(1u << 20, 'x');
  const Holdings before = holdings(page);
  // The valid item comes first, so it is read before the bad one stops the call. If a refused call
  // kept its 1 MiB, the 16 MiB of the page would run out within these 200 rounds and the error
  // would change.
  for (int i = 0; i < 200; ++i) {
    auto refused =
        page.menus.insert(menu, Json::array({Json{{"text", one_mib}}, "not an item"}), std::nullopt);
    ASSERT_FALSE(refused.ok());
    ASSERT_EQ(refused.error(), "invalid menu item: \"not an item\", expected a map or an item handle");
  }
  EXPECT_EQ(page.size_of(menu), 0u);
  EXPECT_EQ(holdings(page), before);
  // No handle was drawn for the items that were never made.
  const ResourceId next = page.menu();
  // Handles are numbered upwards one by one, so a gap here would show that a refused call had
  // drawn some.
  EXPECT_EQ(next, menu + 1);

  // Nor for an item whose submenu would hold the menu it goes into.
  const ResourceId outer = page.menu(Json::array({submenu("File", Json::array({submenu("Recent")}))}));
  const ResourceId file = (*page.menus.items(outer))[0]["rid"].get<ResourceId>();
  const ResourceId recent = (*page.menus.items(file))[0]["rid"].get<ResourceId>();
  // Made once the handles of File and Recent are open, so the next menu gets the following number
  // unless a refused call draws one in between.
  const ResourceId before_cycles = page.menu();
  const Holdings with_outer = holdings(page);
  const std::string cycle = "a submenu cannot be put into itself or into one of its own submenus";
  // File directly, and File inside a new submenu. The second shows that the search for a cycle
  // also goes through items that are only described.
  const Json into_itself[] = {Json::array({file}),
                              Json::array({submenu("wrap", Json::array({Json{{"text", "new"}}, file}))})};
  for (const Json& items : into_itself) {
    SCOPED_TRACE(items.dump());
    EXPECT_EQ(page.menus.insert(recent, items, std::nullopt).error(), cycle);
    EXPECT_EQ(page.menus.insert(file, items, std::nullopt).error(), cycle);
    EXPECT_EQ(holdings(page), with_outer);
  }
  EXPECT_EQ(page.size_of(recent), 0u);
  EXPECT_EQ(page.size_of(file), 1u);
  EXPECT_EQ(page.menu(), before_cycles + 1);
}

// An item with handle 5 and no id of its own gets the id "5", and `get` then finds it by that
// text. Separators are left out and keep an empty id.
TEST(MenuModel, ItemsWithoutAnIdGetTheirHandleAsTheirIdWhenTheHandleOpens) {
  Page page;
  const ResourceId menu = page.menu(
      Json::array({Json{{"text", "a"}}, Json{{"text", "b"}, {"id", "bee"}}, Json{{"separator", true}}}));
  const Json items = *page.menus.items(menu);
  EXPECT_EQ(items[0]["id"], std::to_string(items[0]["rid"].get<ResourceId>()));
  EXPECT_EQ(items[1]["id"], "bee");
  EXPECT_EQ(items[2]["id"], "");
  EXPECT_EQ(items[2]["kind"], "separator");
  EXPECT_EQ(*page.menus.get(menu, items[0]["id"].get<std::string>()), items[0]["rid"]);
  EXPECT_EQ(*page.menus.get(menu, ""), nullptr) << "a separator has no id to find";
}

// Each level's two submenu items both hold the next level's two: 2^30
// paths from the top to the bottom, 62 menus.
TEST(MenuModel, WalksOverADiamondThirtyLevelsDeepVisitEachMenuOnce) {
  Page page;
  const ResourceId holder = page.menu();
  Json below = page.append(
      holder,
      Json::array({Json{{"text", "a"}, {"id", "leaf"}, {"accelerator", "Ctrl+L"}}, Json{{"text", "b"}}}));
  const ResourceId leaf = below[0].get<ResourceId>();
  std::vector<ResourceId> lefts;
  // Each of the 29 rounds puts the same two items into both new submenus and then goes on with
  // those two. With `top` as the first level this makes 30 levels, within the limit of 32.
  for (int level = 30; level > 1; --level) {
    below = page.append(holder, Json::array({submenu("A" + std::to_string(level), below),
                                             submenu("B" + std::to_string(level), below)}));
    lefts.push_back(below[0].get<ResourceId>());
  }
  const ResourceId top = page.menu(below);
  const ResourceId bottom = lefts.front();  // A30, whose menu holds the leaves

  EXPECT_EQ(*page.menus.get(top, "leaf"), Json(leaf));
  // An id that is not there cannot end the search early, so this is the call that would follow all
  // 2^30 paths if visited menus were not remembered.
  EXPECT_EQ(*page.menus.get(top, "nowhere"), nullptr);
  // The last entry of `lefts` is A2, whose submenus lead down to A30, so putting it into A30 would
  // close a circle.
  EXPECT_EQ(page.menus.insert(bottom, Json::array({lefts.back()}), std::nullopt).error(),
            "a submenu cannot be put into itself or into one of its own submenus");
  page.append(bottom, plain_items(1));
  const auto accelerators = bound_accelerators(**page.menus.menu(top));
  ASSERT_EQ(accelerators.size(), 1u) << "an item that stands in many places binds once";
  EXPECT_EQ(accelerators[0]->id, "leaf");
}

// "hidden" is itself enabled and is left out only because of the submenu around it.
TEST(MenuModel, ABarBindsNoEditingKeysAndNoneUnderADisabledSubmenu) {
  Page page;
  const ResourceId menu = page.menu(Json::array({
      Json{{"builtin", "copy"}},
      Json{{"builtin", "quit"}, {"accelerator", "Ctrl+Q"}},
      submenu("Off", Json::array({Json{{"text", "hidden"}, {"accelerator", "Ctrl+H"}}})),
      submenu("On", Json::array({Json{{"text", "deep"}, {"id", "deep"}, {"accelerator", "Ctrl+D"}}})),
  }));
  const Json items = *page.menus.items(menu);
  ASSERT_TRUE(page.menus.set_enabled(items[2]["rid"].get<ResourceId>(), false).ok());
  std::vector<std::string> bound;
  // The texts come in menu order. "Quit" was not in the description: the built-in brings its own
  // text.
  for (const auto& item : bound_accelerators(**page.menus.menu(menu))) bound.push_back(item->text);
  EXPECT_EQ(bound, (std::vector<std::string>{"Quit", "deep"}));
  EXPECT_TRUE((*page.menus.item(items[0]["rid"].get<ResourceId>()))->accelerator)
      << "copy still shows Ctrl+C";
}

}  // namespace
}  // namespace yarvo::shell
