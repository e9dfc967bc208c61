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

// Takes the inputs and runs the body on the thread it was given.
void serve(const Bindings& bindings, const config::CommandSpec& spec, shell::CommandCall& call) {
  auto inputs = take_call_inputs(spec, bindings, call.args, call.app.states(), caller_is_window(call));
  if (!inputs) return call.reply.reject(inputs.error());
  const Body* body = bindings.body(spec.name);
  if (body == nullptr) return call.reply.reject(unbound_command_text(spec.name));
  Invocation invocation{call, spec, inputs->args, inputs->state};
  call.reply.answer(run_body(*body, invocation));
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
