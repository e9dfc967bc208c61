#pragma once

// How much of menus one page may make, and the errors past each limit.
// Every check runs before anything changes, so a call refused with one of
// these has made nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "window-shell/core/page/budget.h"
#include "window-shell/core/page/page_limits.h"

namespace yarvo::shell {

// What a page's menu items take, shared by every item the page makes:
// the items that exist (with a handle or without: a page that closes the
// handles of its items cannot make more of them) and the bytes of their
// texts and ids. Each item gives its share back when it goes.
struct MenuAllowance {
  std::shared_ptr<Budget> items = Budget::create(page_limits::kMenuItems);
  std::shared_ptr<Budget> text_bytes = Budget::create(page_limits::kMenuTextBytes);
  std::shared_ptr<Budget> places = Budget::create(page_limits::kMenuPlaces);
};

namespace menu_errors {

std::string items_in_menu(std::size_t would_hold);
std::string depth(std::size_t would_be);
std::string items_of_page(std::uint64_t would_have);
std::string text_bytes();
std::string places();
std::string handles(std::size_t needed, std::size_t room, std::size_t limit);

}  // namespace menu_errors
}  // namespace yarvo::shell
