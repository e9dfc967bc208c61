#include "src/adapters/pty_relay.h"

namespace yarvo::adapters {
namespace {

struct ProcessRelay {
  shell::AppHandle app;  // keeps the event sink the relay holds alive
  std::shared_ptr<terminal::PtyEventRelay> relay;
};

}  // namespace

std::shared_ptr<terminal::PtyEventRelay> process_pty_relay(const shell::AppHandle& app) {
  // Never destroyed (see the header).
  static ProcessRelay* const held = new ProcessRelay{app, terminal::PtyEventRelay::create(app.events())};
  return held->relay;
}

}  // namespace yarvo::adapters
