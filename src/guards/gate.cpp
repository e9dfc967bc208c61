#include "src/guards/guards.h"

namespace yarvo::guards {

Result<Json> yarvo_gate(bool open, bool own_page, core::ShellFlags& flags, const ShowWindow& show) {
  if (!own_page) return Err{std::string(kGateNotOwnPage)};
  flags.gate_open.exchange(open);
  flags.gate_started.exchange(true);
  YARVO_TRY(show());
  return Json(nullptr);
}

Result<Json> yarvo_app_ready(bool own_page, core::ShellFlags& flags) {
  if (!own_page) return Err{std::string(kReadyNotOwnPage)};
  flags.page_ready.exchange(true);
  return Json(nullptr);
}

}  // namespace yarvo::guards
