// The file manager's commands. Each answers only when the panel address names
// the file manager; the router refuses the rows elsewhere by their panel in
// the table, so every row is bound in every build.

#include "src/router/bind_file_manager.h"

#include <string>
#include <utility>

#include "src/config/build_settings.h"
#include "src/file_manager/file_manager.h"

namespace yarvo::router {

namespace fm = file_manager;

void bind_file_manager_rows(Bindings& bindings, std::string panel_address) {
  // Each row is bound for `panel_address`, which the router compares with
  // the row's panel before the body runs.
  PanelBindings b(bindings, std::move(panel_address));
  b.bind<cmd::FmRoots>([] { return fm::fm_roots(); });
  // A listing goes out as the text written straight from the folder: a large
  // one builds and frees no Json tree on its way to the page.
  b.bind<cmd::FmList>([](const cmd::FmListArgs& args) -> Result<shell::Answer> {
    std::string text = YARVO_TRY(fm::fm_list_compact_json(args.path));
    return shell::Answer(shell::JsonText(std::move(text)));
  });
  b.bind<cmd::FmProps>([](const cmd::FmPropsArgs& args) { return fm::fm_props(args.path); });
  b.bind<cmd::FmSearch>(
      [](const cmd::FmSearchArgs& args) { return fm::fm_search(args.root, args.query, args.limit); });
  b.bind<cmd::FmPreview>([](const cmd::FmPreviewArgs& args) { return fm::fm_preview(args.path); });
  b.bind<cmd::FmCopy>([](const cmd::FmCopyArgs& args) { return fm::fm_copy(args.sources, args.dest); });
  b.bind<cmd::FmMove>([](const cmd::FmMoveArgs& args) { return fm::fm_move(args.sources, args.dest); });
  b.bind<cmd::FmRename>([](const cmd::FmRenameArgs& args) { return fm::fm_rename(args.path, args.name); });
  b.bind<cmd::FmNewFile>([](const cmd::FmNewFileArgs& args) { return fm::fm_new_file(args.path); });
  b.bind<cmd::FmMkdir>([](const cmd::FmMkdirArgs& args) { return fm::fm_mkdir(args.path); });
  b.bind<cmd::FmTrash>([](const cmd::FmTrashArgs& args) { return fm::fm_trash(args.paths); });
  b.bind<cmd::FmOpen>([](const cmd::FmOpenArgs& args) { return fm::fm_open(args.path); });
}

void bind_file_manager(Bindings& b) { bind_file_manager_rows(b, std::string(config::kPanelAddress)); }

}  // namespace yarvo::router
