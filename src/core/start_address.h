#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace yarvo::core {

// The address the main window opens: the first argument after the program
// name when it is an https address whose parsed host equals the Panel
// address's host byte for byte; the Panel address otherwise. The argument is
// kept as typed (not re-serialised), in the form the URL parser reads it:
// without the blanks and control bytes at its ends and the tabs and newlines
// inside, which the parser skips.
std::string choose_start_address(std::string_view panel_address, const std::vector<std::string>& arguments);

// What the main window shows for its first address.
enum class FirstContent { RemotePage, LocalPlaceholder, Invalid };

// An address whose first four bytes are "http" in any letter case is a
// remote page when it parses and Invalid (a fatal start-up error) when not;
// anything else shows the local placeholder page. The letter case is
// ignored because the Start address rule accepted "HTTPS://<panel host>/..."
// through the parser, which folds the scheme.
FirstContent classify_first_address(std::string_view address);

}  // namespace yarvo::core
