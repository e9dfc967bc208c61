#pragma once

#include <string>
#include <variant>

#include "shared-signin/src/record.h"
#include "support/result.h"

namespace yarvo::signin {

// The attributes that locate the shared record in the keyring; every
// desktop application of the service uses the same ones.
struct KeyringEntryNames {
  std::string service;  // reverse domain + ".desktop.signin"
  std::string user;     // "shared"
};

KeyringEntryNames keyring_entry_names();

struct NoRecord {};
// Absent, a record, or (as the error) the keyring's failure text.
using VaultRead = Result<std::variant<NoRecord, SharedRecord>>;

// Blocking: they talk to the Secret Service on the session bus. A collection
// that stays locked is a failure, never "no record".
VaultRead read_shared_record(const KeyringEntryNames& names);
// Replaces the secret of an existing item in place (whoever made it), or
// creates one in the default collection.
Result<Unit> write_shared_record(const KeyringEntryNames& names, const std::string& json_text);
// Removes every matching item; none at all is success.
Result<Unit> delete_shared_record(const KeyringEntryNames& names);

}  // namespace yarvo::signin
