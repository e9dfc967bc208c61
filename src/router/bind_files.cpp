// The file manager's commands. Each answers only when the panel address names
// the file manager; the router refuses the rows elsewhere by their panel in
// the table, so every row is bound in every build.

#include "src/router/bind_files.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/config/build_settings.h"
#include "src/file_manager/file_manager.h"

namespace yarvo::router {

namespace fm = file_manager;
using Texts = std::vector<std::string>;

void bind_file_rows(Bindings& b, std::string panel_address) {
  // Each row is bound for the address its body is given, which the router
  // compares with the row's panel.
  const auto bind = [&b, &panel_address](std::string_view name, Body body) {
    b.bind(name, std::move(body), panel_address);
  };
  bind("fm_roots", [panel = panel_address](Invocation&) { return fm::fm_roots(panel); });
  // A listing goes out as the text written straight from the folder: a large
  // one builds and frees no Json tree on its way to the page.
  bind("fm_list", [panel = panel_address](Invocation& in) -> Result<shell::Answer> {
    auto text = fm::fm_list_compact_json(panel, in.args.text("path"));
    if (!text) return Err{std::move(text).error()};
    return shell::Answer(shell::JsonText(std::move(text).value()));
  });
  bind("fm_props",
       [panel = panel_address](Invocation& in) { return fm::fm_props(panel, in.args.text("path")); });
  bind("fm_search", [panel = panel_address](Invocation& in) {
    return fm::fm_search(panel, in.args.text("root"), in.args.text("query"),
                         in.args.optional<std::uint64_t>("limit"));
  });
  bind("fm_preview",
       [panel = panel_address](Invocation& in) { return fm::fm_preview(panel, in.args.text("path")); });
  bind("fm_copy", [panel = panel_address](Invocation& in) {
    return fm::fm_copy(panel, in.args.get<Texts>("sources"), in.args.text("dest"));
  });
  bind("fm_move", [panel = panel_address](Invocation& in) {
    return fm::fm_move(panel, in.args.get<Texts>("sources"), in.args.text("dest"));
  });
  bind("fm_rename", [panel = panel_address](Invocation& in) {
    return fm::fm_rename(panel, in.args.text("path"), in.args.text("name"));
  });
  bind("fm_new_file",
       [panel = panel_address](Invocation& in) { return fm::fm_new_file(panel, in.args.text("path")); });
  bind("fm_mkdir",
       [panel = panel_address](Invocation& in) { return fm::fm_mkdir(panel, in.args.text("path")); });
  bind("fm_trash",
       [panel = panel_address](Invocation& in) { return fm::fm_trash(panel, in.args.get<Texts>("paths")); });
  bind("fm_open",
       [panel = panel_address](Invocation& in) { return fm::fm_open(panel, in.args.text("path")); });
}

void bind_files(Bindings& b) { bind_file_rows(b, std::string(config::kPanelAddress)); }

}  // namespace yarvo::router
