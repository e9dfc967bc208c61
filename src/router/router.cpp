#include "src/router/router.h"

#include <exception>
#include <utility>

#include "src/router/take_inputs.h"

namespace yarvo::router {
namespace {

// Every web view of the shell is the one web view of its window, under the
// window's label.
bool caller_is_window(const shell::CommandCall& call) { return !call.window_label.empty(); }

Result<shell::Answer> run_body(const Body& body, Invocation& invocation) {
  try {
    return body(invocation);
  } catch (const std::exception& error) {
    return Err{std::string("command ") + std::string(invocation.spec.name) + " failed: " + error.what()};
  }
}

// A row of one panel answers only where the address it was bound for names
// that panel: a plain substring test, as the page's own address is never
// looked at here.
bool panel_admits(const config::CommandSpec& spec, std::string_view panel_address) {
  const config::PanelSpec* panel = config::panel_spec(spec.panel);
  return panel == nullptr || panel_address.find(panel->address_part) != std::string_view::npos;
}

// Takes the inputs, checks the panel and runs the body on the thread it was
// given.
void serve(const Bindings& bindings, const config::CommandSpec& spec, shell::CommandCall& call) {
  auto inputs = take_call_inputs(spec, bindings, call.args, call.app.states(), caller_is_window(call));
  if (!inputs) return call.reply.reject(inputs.error());
  const BoundRow* row = bindings.row(spec.name);
  if (row == nullptr) return call.reply.reject(unbound_command_text(spec.name));
  if (!panel_admits(spec, row->panel_address))
    return call.reply.reject(std::string(config::panel_spec(spec.panel)->refusal));
  Invocation invocation{call, spec, inputs->args, inputs->state};
  call.reply.answer(run_body(row->body, invocation));
}

}  // namespace

bool Router::operator()(shell::CommandCall call) const {
  const config::CommandSpec* spec = config::find_routed_command(call.name);
  if (spec == nullptr) return false;
  if (spec->runs == config::RunMode::Main) {
    serve(*bindings_, *spec, call);
    return true;
  }
  auto& pools = call.app.pools();
  auto task = [bindings = bindings_, spec, call = std::move(call)]() mutable {
    serve(*bindings, *spec, call);
  };
  // A blocking row goes straight to the blocking pool: no worker sits
  // waiting for its slow part.
  if (spec->runs == config::RunMode::AsyncBlocking) {
    pools.spawn_blocking(std::move(task));
  } else {
    pools.spawn(std::move(task));
  }
  return true;
}

}  // namespace yarvo::router
