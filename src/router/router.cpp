#include "src/router/router.h"

#include <utility>

namespace yarvo::router {
namespace {

// Runs the row's entry on the thread it was given: the entry takes the
// inputs, checks the panel and runs the body.
void serve(const Bindings& bindings, const config::CommandSpec& spec, shell::CommandCall& call) {
  const RowEntry* entry = bindings.row(spec);
  if (entry == nullptr) return call.reply.reject(unbound_command_text(spec.name));
  call.reply.answer((*entry)(call, call.app.states()));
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
