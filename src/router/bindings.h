#pragma once

// How a command family plugs its bodies into the router.
//
// Each family has one file here, src/router/bind_<family>.cpp, defining
//
//   void bind_<family>(Bindings& bindings);
//
// which start-up calls once for every family that YARVO_FAMILIES in
// src/CMakeLists.txt lists. Inside it, a family binds each of its rows of
// the command table, named by the row's tag from src/config/command_args.h,
// to a body:
//
//   void bind_update(Bindings& b) {
//     b.bind<cmd::YarvoUpdateBegin>([](update::UpdateSlot& slot, const cmd::YarvoUpdateBeginArgs& args) {
//       return update::yarvo_update_begin(slot, args.filename, args.total);
//     });
//   }
//
// The body's parameters say what it takes (src/router/body_shape.h): the
// row's state as the type under which the setup hook registers it, the call
// when it needs the window, the application or the reply, and the row's
// page arguments as one struct of typed fields. An argument the row does
// not have is not a field, so a body that asks for one does not compile.
//
// A body answers a Result<Json>, or a shell::JsonText when it writes its
// answer as text itself (fm_list, in bind_file_manager.cpp).
//
// The router has checked everything the table says about the call before
// the body runs: the state (taken first, so an unregistered one is refused
// before any argument is looked at), the calling window, every page
// argument by its kind (optional ones with their defaults filled in), and
// then the row's panel against the panel address the row was bound for.
// Where the table says "async", the body runs on a worker; "async, blocking"
// runs it on the blocking pool, so a body never needs to move itself.

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "src/config/build_settings.h"
#include "src/config/command_args.h"
#include "src/config/command_table.h"
#include "src/router/body_shape.h"
#include "src/router/take_inputs.h"
#include "support/result.h"
#include "window-shell/core/reply.h"
#include "window-shell/core/state_registry.h"
#include "window-shell/engine/application.h"

namespace yarvo::router {

// A bound row as the router runs it once a call matched its name: the
// inputs, the panel, then the body.
using RowEntry = std::function<Result<shell::Answer>(shell::CommandCall&, const shell::StateRegistry&)>;

// Whether a row of `spec`'s panel answers where `panel_address` is the
// address it was bound for: a plain substring test, as the page's own
// address is never looked at here.
bool panel_admits(const config::CommandSpec& spec, std::string_view panel_address);

// The answer of a body that threw.
std::string body_failed_text(std::string_view command, const std::exception& error);

// Every web view of the shell is the one web view of its window, under the
// window's label.
inline bool caller_is_window(const shell::CommandCall& call) { return !call.window_label.empty(); }

class Bindings {
 public:
  Bindings();

  // Binds a routed row of the command table for the build's own panel, or
  // for another panel's address (a shell built around that panel, tests). A
  // row bound twice, or a state that two rows name by different types,
  // stops start-up: that is a mistake in a bind_<family> file.
  template <class Row, class Body>
  void bind(Body body, std::string_view panel_address = config::kPanelAddress) {
    using Shape = detail::BodyShape<Row, Body>;
    using State = typename Shape::State;
    if constexpr (Shape::kTakesState) note_state_type(Row::spec.state, typeid(State));
    add(Row::index, Row::name,
        [body = std::move(body), panel = std::string(panel_address)](
            shell::CommandCall& call, const shell::StateRegistry& states) -> Result<shell::Answer> {
          auto inputs = YARVO_TRY((take_row_inputs<Row, State>(call.args, states, caller_is_window(call))));
          if (!panel_admits(Row::spec, panel))
            return Err{std::string(config::panel_spec(Row::spec.panel)->refusal)};
          try {
            return Shape::invoke(body, inputs, call);
          } catch (const std::exception& error) {
            return Err{body_failed_text(Row::name, error)};
          }
        });
  }

  // The entry bound for the row of `spec`, or nullptr.
  const RowEntry* row(const config::CommandSpec& spec) const;

 private:
  void add(std::size_t index, std::string_view name, RowEntry entry);
  void note_state_type(config::StateId id, std::type_index type);

  std::vector<RowEntry> rows_;  // by the row's place in config::kCommands
  std::vector<std::pair<config::StateId, std::type_index>> state_types_;
};

// The rows of one panel family bound for one panel address.
class PanelBindings {
 public:
  PanelBindings(Bindings& bindings, std::string panel_address)
      : bindings_(bindings), panel_address_(std::move(panel_address)) {}

  template <class Row, class Body>
  void bind(Body body) {
    bindings_.bind<Row>(std::move(body), panel_address_);
  }

 private:
  Bindings& bindings_;
  std::string panel_address_;
};

// The answer of a routed row that no family has bound.
std::string unbound_command_text(std::string_view name);

}  // namespace yarvo::router
