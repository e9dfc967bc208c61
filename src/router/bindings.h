#pragma once

// How a command family plugs its bodies into the router.
//
// Each family has one file here, src/router/bind_<family>.cpp, defining
//
//   void bind_<family>(Bindings& bindings);
//
// which the build finds by its file name and calls once at start-up. Inside
// it, a family names the C++ type of its shared state (if it has one) and
// binds each of its rows of the command table to a body:
//
//   void bind_update(Bindings& b) {
//     using update::UpdateSlot;
//     b.state_type<UpdateSlot>(config::StateId::UpdateDownload);  // when the rows take one
//     b.bind("yarvo_update_begin", [](Invocation& in) {
//       return update::yarvo_update_begin(in.state_as<UpdateSlot>(), in.args.text("filename"),
//                                         in.args.optional<std::uint64_t>("total"));
//     });
//   }
//
// A body answers a Result<Json>, or a shell::JsonText when it writes its
// answer as text itself (fm_list, in bind_files.cpp).
//
// The router has already checked everything the table says about the call
// before the body runs: the state (taken first, so an unregistered one is
// refused before any argument is looked at), the calling window, every page
// argument by its kind (optional ones with their defaults filled in), and
// then the row's panel against the panel address the row was bound for.
// Where the table says "async", the body runs on a worker; "async, blocking"
// runs it on the blocking pool, so a body never needs to move itself.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/config/build_settings.h"
#include "src/config/command_table.h"
#include "support/json.h"
#include "support/result.h"
#include "window-shell/reply.h"
#include "window-shell/state_registry.h"

namespace yarvo::shell {
struct CommandCall;
}

namespace yarvo::router {

// One page argument after the router took it by its kind; monostate for an
// optional argument that was missing or null and has no default.
using ArgValue = std::variant<std::monostate, std::string, double, float, std::uint16_t, std::uint32_t,
                              std::uint64_t, bool, std::vector<std::string>>;

// The page arguments of one call, by key. Asking for a key the command does
// not have, or with another type than its kind, is a programming error and
// throws std::logic_error (the reply then says so).
class TakenArgs {
 public:
  void put(std::string_view key, ArgValue value);

  template <class T>
  const T& get(std::string_view key) const {
    const ArgValue& value = find(key);
    if (const T* held = std::get_if<T>(&value)) return *held;
    throw_wrong_type(key);
  }
  template <class T>
  std::optional<T> optional(std::string_view key) const {
    const ArgValue& value = find(key);
    if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
    if (const T* held = std::get_if<T>(&value)) return *held;
    throw_wrong_type(key);
  }

  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  std::optional<std::string> opt_text(std::string_view key) const { return optional<std::string>(key); }

 private:
  const ArgValue& find(std::string_view key) const;
  [[noreturn]] static void throw_wrong_type(std::string_view key);
  std::map<std::string, ArgValue, std::less<>> values_;
};

// What a body gets.
struct Invocation {
  shell::CommandCall& call;  // name, calling window, application handle
  const config::CommandSpec& spec;
  const TakenArgs& args;
  std::shared_ptr<void> state;  // the row's shared state; empty when it takes none

  template <class T>
  T& state_as() const {
    return *static_cast<T*>(state.get());
  }
};

// A body answers with a value (a Json, or a shell::JsonText it wrote itself)
// or the exact error text the page sees.
using Body = std::function<Result<shell::Answer>(Invocation&)>;

// Looks a shared state up by the type a family named for its StateId.
using StateLookup = std::function<Result<std::shared_ptr<void>>(
    const shell::StateRegistry&, std::string_view field, std::string_view command)>;

// A bound row: its body and the address of the panel it serves, which the
// row's panel in the table must be named in.
struct BoundRow {
  Body body;
  std::string panel_address;
};

class Bindings {
 public:
  // Binds a routed row of the command table for the build's own panel, or
  // for another panel's address (a shell built around that panel, tests). A
  // name that is not routed, or bound twice, stops start-up: that is a
  // mistake in a bind_<family> file.
  void bind(std::string_view name, Body body, std::string_view panel_address = config::kPanelAddress);

  // Names the type under which the setup hook registers the state of `id`.
  template <class T>
  void state_type(config::StateId id) {
    set_state_lookup(id,
                     [](const shell::StateRegistry& registry, std::string_view field,
                        std::string_view command) -> Result<std::shared_ptr<void>> {
                       std::shared_ptr<T> found = YARVO_TRY(registry.state<T>(field, command));
                       return std::shared_ptr<void>(std::move(found));
                     });
  }

  const BoundRow* row(std::string_view name) const;
  const StateLookup* state_lookup(config::StateId id) const;

 private:
  void set_state_lookup(config::StateId id, StateLookup lookup);
  std::map<std::string, BoundRow, std::less<>> rows_;
  std::map<config::StateId, StateLookup> states_;
};

// The answer of a routed row that no family has bound yet.
std::string unbound_command_text(std::string_view name);

}  // namespace yarvo::router
