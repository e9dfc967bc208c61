#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace yarvo::engine {

// The panel's origin and paths, built afresh from the Panel address on every
// check so that nothing can go stale.
struct PanelPolicy {
  std::string scheme;                      // always "https"
  std::string host;                        // ASCII lower case
  std::vector<std::string> path_prefixes;  // normalised, distinct, in order found; never empty
  std::optional<std::uint16_t> port;       // absent for none or 443

  friend bool operator==(const PanelPolicy&, const PanelPolicy&) = default;
};

// What the check needs of the world around it.
struct PolicyInputs {
  bool gate_open = false;                // the Gate flag, read once by the caller
  std::string_view panel_address;        // the compiled-in Panel address
  std::string_view extra_path_prefixes;  // comma-separated; empty in this build
  // The current address of the calling web view, or the window layer's error.
  std::function<Result<std::string>()> page_address;
};

// The policy record, or the Command error text ({"code","message"} JSON) that
// the game command answers unchanged.
Result<PanelPolicy> engine_policy_check(const PolicyInputs& inputs);

// A trimmed prefix without trailing "/", starting with "/", free of "..",
// "?", "#", "*" and blanks; nothing otherwise.
std::optional<std::string> normalize_path_prefix(std::string_view text);

// The policy record of a Panel address alone (steps before the page is asked).
std::optional<PanelPolicy> panel_policy_record(std::string_view panel_address,
                                               std::string_view extra_path_prefixes);

}  // namespace yarvo::engine
