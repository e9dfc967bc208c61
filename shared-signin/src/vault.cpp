#include "shared-signin/src/vault.h"

#include <libsecret/secret.h>

#include "shared-signin/src/service_identity.h"
#include "support/text.h"

namespace yarvo::signin {

namespace {

std::string reverse_domain(std::string_view domain) {
  std::string reversed;
  while (!domain.empty()) {
    auto dot = domain.rfind('.');
    std::string_view label = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    if (!reversed.empty()) reversed.push_back('.');
    reversed.append(label);
    domain = dot == std::string_view::npos ? std::string_view{} : domain.substr(0, dot);
  }
  return reversed;
}

std::string error_text(const GError* error, const char* fallback) {
  return error != nullptr && error->message != nullptr ? error->message : fallback;
}

// The exact attributes and no schema: a schema name would add an attribute
// that items of the other applications do not carry.
GHashTable* attributes_of(const KeyringEntryNames& names) {
  GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(table, g_strdup("service"), g_strdup(names.service.c_str()));
  g_hash_table_insert(table, g_strdup("username"), g_strdup(names.user.c_str()));
  g_hash_table_insert(table, g_strdup("target"), g_strdup("default"));
  return table;
}

// The service, owned by the caller.
Result<SecretService*> open_service() {
  g_autoptr(GError) error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) return Err{error_text(error, "the Secret Service cannot be reached")};
  return service;
}

// Matching items, unlocked (an unlock prompt may run), into `out` (a list the
// caller frees); an item that stays locked is the caller's failure.
Result<Unit> search(SecretService* service, const KeyringEntryNames& names, bool load_secrets, GList*& out) {
  g_autoptr(GHashTable) attributes = attributes_of(names);
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  g_autoptr(GError) error = nullptr;
  out = secret_service_search_sync(service, nullptr, attributes, static_cast<SecretSearchFlags>(flags),
                                   nullptr, &error);
  if (error != nullptr) return Err{error_text(error, "keyring search failed")};
  for (GList* node = out; node != nullptr; node = node->next) {
    if (secret_item_get_locked(SECRET_ITEM(node->data))) return Err{"the keyring collection is locked"};
  }
  return Unit{};
}

}  // namespace

KeyringEntryNames keyring_entry_names() {
  return {reverse_domain(kServiceDomain) + ".desktop.signin", "shared"};
}

VaultRead read_shared_record(const KeyringEntryNames& names) {
  g_autoptr(SecretService) service = YARVO_TRY(open_service());
  g_autolist(SecretItem) found = nullptr;
  YARVO_TRY(search(service, names, true, found));
  if (found == nullptr) return std::variant<NoRecord, SharedRecord>(NoRecord{});

  g_autoptr(SecretValue) secret = secret_item_get_secret(SECRET_ITEM(found->data));
  if (secret == nullptr) return Err{"the keyring gave no secret"};
  gsize length = 0;
  const gchar* bytes = secret_value_get(secret, &length);
  std::string text(bytes, length);
  if (!is_valid_utf8(text)) return Err{"the stored secret is not UTF-8 text"};

  if (auto record = parse_shared_record_text(text)) return std::variant<NoRecord, SharedRecord>(*record);
  return std::variant<NoRecord, SharedRecord>(NoRecord{});
}

Result<Unit> write_shared_record(const KeyringEntryNames& names, const std::string& json_text) {
  g_autoptr(SecretService) service = YARVO_TRY(open_service());
  g_autolist(SecretItem) found = nullptr;
  YARVO_TRY(search(service, names, false, found));

  g_autoptr(SecretValue) value =
      secret_value_new(json_text.data(), static_cast<gssize>(json_text.size()), "text/plain");
  g_autoptr(GError) error = nullptr;
  bool stored = false;
  if (found != nullptr) {
    // Overwrite the item another application may have made rather than add
    // a second one that readers would have to choose between.
    stored = secret_item_set_secret_sync(SECRET_ITEM(found->data), value, nullptr, &error);
    // Copies left by older writers would let readers pick a stale one.
    for (GList* node = found->next; stored && node != nullptr; node = node->next) {
      secret_item_delete_sync(SECRET_ITEM(node->data), nullptr, nullptr);
    }
  } else {
    g_autoptr(GHashTable) attributes = attributes_of(names);
    std::string label = names.service + " (" + names.user + ")";
    stored = secret_service_store_sync(service, nullptr, attributes, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                       value, nullptr, &error);
  }
  if (!stored) return Err{error_text(error, "the keyring refused the secret")};
  return Unit{};
}

Result<Unit> delete_shared_record(const KeyringEntryNames& names) {
  g_autoptr(SecretService) service = YARVO_TRY(open_service());
  g_autoptr(GHashTable) attributes = attributes_of(names);
  g_autoptr(GError) error = nullptr;
  // FALSE without an error means nothing matched, which is success here.
  secret_service_clear_sync(service, nullptr, attributes, nullptr, &error);
  if (error != nullptr) return Err{error_text(error, "the keyring could not remove the secret")};
  return Unit{};
}

}  // namespace yarvo::signin
