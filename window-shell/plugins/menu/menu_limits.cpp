/*
 * Composes the errors a page gets at each menu limit, with the figures read from the same
 * constants that size the page's budgets, so a changed limit changes its text too.
 */
#include "window-shell/plugins/menu/menu_limits.h"

namespace yarvo::shell::menu_errors {

std::string items_in_menu(std::size_t would_hold) {
  return "a menu may hold " + std::to_string(page_limits::kItemsPerMenu) +
         " items, and this one would hold " + std::to_string(would_hold);
}

std::string depth(std::size_t would_be) {
  return "menus may nest " + std::to_string(page_limits::kMenuDepth) +
         " levels deep, the menu itself counted, and these would nest " + std::to_string(would_be);
}

std::string items_of_page(std::uint64_t would_have) {
  return "a page may have " + std::to_string(page_limits::kMenuItems) +
         " menu items, with a handle or without, and this page would have " + std::to_string(would_have);
}

std::string text_bytes() {
  // The shift turns bytes into whole MiB and drops any remainder: a limit of 3,670,016 bytes, 3.5
  // MiB, would read as 3.
  return "the texts and ids of a page's menu items may take " +
         std::to_string(page_limits::kMenuTextBytes >> 20) + " MiB, and this page's would take more";
}

std::string places() {
  return "the menus of a page may hold items in " + std::to_string(page_limits::kMenuPlaces) +
         " places, an item in two menus counted twice, and this page's would hold more";
}

std::string handles(std::size_t needed, std::size_t room, std::size_t limit) {
  // With 97 of 100 handles open, a call for 5 passes needed 5, room 3 and limit 100.
  return "this call needs " + std::to_string(needed) + " resource handles, and the page may open only " +
         std::to_string(room) + " more of the " + std::to_string(limit) + " it may hold";
}

}  // namespace yarvo::shell::menu_errors
