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
  // Each row is bound for `panel_address`, which the router compares with
  // the row's panel before the body runs.
  const auto bind = [&b, &panel_address](std::string_view name, Body body) {
    b.bind(name, std::move(body), panel_address);
  };
  bind("fm_roots", [](Invocation&) { return fm::fm_roots(); });
  // A listing goes out as the text written straight from the folder: a large
  // one builds and frees no Json tree on its way to the page.
  bind("fm_list", [](Invocation& in) -> Result<shell::Answer> {
    std::string text = YARVO_TRY(fm::fm_list_compact_json(in.args.text("path")));
    return shell::Answer(shell::JsonText(std::move(text)));
  });
  bind("fm_props", [](Invocation& in) { return fm::fm_props(in.args.text("path")); });
  bind("fm_search", [](Invocation& in) {
    return fm::fm_search(in.args.text("root"), in.args.text("query"),
                         in.args.optional<std::uint64_t>("limit"));
  });
  bind("fm_preview", [](Invocation& in) { return fm::fm_preview(in.args.text("path")); });
  bind("fm_copy",
       [](Invocation& in) { return fm::fm_copy(in.args.get<Texts>("sources"), in.args.text("dest")); });
  bind("fm_move",
       [](Invocation& in) { return fm::fm_move(in.args.get<Texts>("sources"), in.args.text("dest")); });
  bind("fm_rename", [](Invocation& in) { return fm::fm_rename(in.args.text("path"), in.args.text("name")); });
  bind("fm_new_file", [](Invocation& in) { return fm::fm_new_file(in.args.text("path")); });
  bind("fm_mkdir", [](Invocation& in) { return fm::fm_mkdir(in.args.text("path")); });
  bind("fm_trash", [](Invocation& in) { return fm::fm_trash(in.args.get<Texts>("paths")); });
  bind("fm_open", [](Invocation& in) { return fm::fm_open(in.args.text("path")); });
}

void bind_files(Bindings& b) { bind_file_rows(b, std::string(config::kPanelAddress)); }

}  // namespace yarvo::router
