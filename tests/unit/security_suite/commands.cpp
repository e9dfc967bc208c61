/*
 * Builds a table that pairs each command's name with a lambda calling it with fixed arguments, so
 * that a test can loop over the family and run every entry against an environment and state of its
 * own choice. Building the table runs no command; the work happens when an entry's call is
 * invoked.
 */
#include "tests/unit/security_suite/commands.h"

namespace yarvo::security::testing {

// The lambdas that need scratch capture it by value, because the returned table may outlive the
// string that the reference parameter points to.
std::vector<NamedCommand> every_command(const std::string& scratch) {
  using E = const SecurityEnv&;
  using S = State&;
  // The trailing false on av_scan overrides the takes_lock default of true, since that scan runs
  // without taking the lock. An entry that leaves it out is declared to take the lock.
  return {
      {"status", [](E e, S s) { return security_status(e, s); }},
      {"rt_protect", [](E e, S s) { return rt_protect(e, s, true); }},
      {"shield_folders", [](E e, S s) { return shield_folders(e, s); }},
      {"shield_add", [](E e, S s) { return shield_add(e, s, "/media/usb"); }},
      {"shield_remove", [](E e, S s) { return shield_remove(e, s, "/media/usb"); }},
      {"schedule", [](E e, S s) { return schedule(e, s); }},
      {"schedule_add", [](E e, S s) { return schedule_add(e, s, "quick", "08:30"); }},
      {"schedule_remove", [](E e, S s) { return schedule_remove(e, s, "7"); }},
      {"exclusions", [](E e, S s) { return exclusions(e, s); }},
      {"exclusion_add", [](E e, S s) { return exclusion_add(e, s, "/srv"); }},
      {"exclusion_remove", [](E e, S s) { return exclusion_remove(e, s, "/srv"); }},
      {"history", [](E e, S s) { return history(e, s); }},
      {"av_scan", [scratch](E e, S s) { return av_scan(e, s, "custom", scratch); }, false},
      {"usb_scan", [scratch](E e, S s) { return usb_scan(e, s, scratch); }},
      {"download_check", [scratch](E e, S s) { return download_check(e, s, scratch); }},
      {"av_update", [](E e, S s) { return av_update(e, s); }},
      {"av_quarantine", [scratch](E e, S s) { return av_quarantine(e, s, scratch); }},
      {"av_quarantine_list", [](E e, S s) { return av_quarantine_list(e, s); }},
      {"av_quarantine_restore", [](E e, S s) { return av_quarantine_restore(e, s, "x"); }},
      {"av_quarantine_delete", [](E e, S s) { return av_quarantine_delete(e, s, "x"); }},
      {"fw_rules", [](E e, S s) { return fw_rules(e, s); }},
      {"fw_set_rule", [](E e, S s) { return fw_set_rule(e, s, "web", "allow", std::nullopt); }},
      {"net_inspect", [](E e, S s) { return net_inspect(e, s); }},
  };
}

}  // namespace yarvo::security::testing
