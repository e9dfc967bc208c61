// The file manager's commands. Each answers only when the panel address names
// the file manager; the family's own guard decides, so every row is bound in
// every build.

#include "src/router/bind_files.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "src/config/build_settings.h"
#include "src/file_manager/file_manager.h"

namespace yarvo::router {

namespace fm = file_manager;
using Texts = std::vector<std::string>;

void bind_file_rows(Bindings& b, std::string panel_address) {
  b.bind("fm_roots", [panel = panel_address](Invocation&) { return fm::fm_roots(panel); });
  // A listing goes out as the text written straight from the folder: a large
  // one builds and frees no Json tree on its way to the page.
  b.bind("fm_list", [panel = panel_address](Invocation& in) -> Result<shell::Answer> {
    auto text = fm::fm_list_compact_json(panel, in.args.text("path"));
    if (!text) return Err{std::move(text).error()};
    return shell::Answer(shell::JsonText(std::move(text).value()));
  });
  b.bind("fm_props",
         [panel = panel_address](Invocation& in) { return fm::fm_props(panel, in.args.text("path")); });
  b.bind("fm_search", [panel = panel_address](Invocation& in) {
    return fm::fm_search(panel, in.args.text("root"), in.args.text("query"),
                         in.args.optional<std::uint64_t>("limit"));
  });
  b.bind("fm_preview",
         [panel = panel_address](Invocation& in) { return fm::fm_preview(panel, in.args.text("path")); });
  b.bind("fm_copy", [panel = panel_address](Invocation& in) {
    return fm::fm_copy(panel, in.args.get<Texts>("sources"), in.args.text("dest"));
  });
  b.bind("fm_move", [panel = panel_address](Invocation& in) {
    return fm::fm_move(panel, in.args.get<Texts>("sources"), in.args.text("dest"));
  });
  b.bind("fm_rename", [panel = panel_address](Invocation& in) {
    return fm::fm_rename(panel, in.args.text("path"), in.args.text("name"));
  });
  b.bind("fm_new_file",
         [panel = panel_address](Invocation& in) { return fm::fm_new_file(panel, in.args.text("path")); });
  b.bind("fm_mkdir",
         [panel = panel_address](Invocation& in) { return fm::fm_mkdir(panel, in.args.text("path")); });
  b.bind("fm_trash", [panel = panel_address](Invocation& in) {
    return fm::fm_trash(panel, in.args.get<Texts>("paths"));
  });
  b.bind("fm_open", [panel = std::move(panel_address)](Invocation& in) {
    return fm::fm_open(panel, in.args.text("path"));
  });
}

void bind_files(Bindings& b) { bind_file_rows(b, std::string(config::kPanelAddress)); }

}  // namespace yarvo::router
