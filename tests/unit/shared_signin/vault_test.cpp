/*
 * Checks that a shared sign-in record survives a trip through the desktop keyring, that text which
 * is no valid record reads as no record, and that a write replaces an existing item rather than
 * adding a second. The vault functions write, read and delete, while the secret-tool command acts
 * as an independent client on the same items. Tests that touch the keyring start with
 * YARVO_REQUIRE_KEYRING and delete first wherever they rely on an empty start, because items
 * outlive the process.
 */
#include "shared-signin/src/vault.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/environment.h"

namespace yarvo::signin {
namespace {

// A name of its own per test, so that tests running side by side in the
// one keyring never see each other's items.
KeyringEntryNames test_names() {
  // The test info is null outside a running test, so this must be called from a test body.
  // RoundTripAndDelete gets the service "test.yarvo.RoundTripAndDelete.desktop.signin"; the suite
  // name is left out, so equal test names in two suites would share an item.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return {std::string("test.yarvo.") + info->name() + ".desktop.signin", "shared"};
}

std::string run(const std::string& command) {
  std::string output;
  // The exit status is dropped and a failed popen gives an empty string, so callers must prove
  // success from the output or the keyring.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

std::string secret_tool(const std::string& verb, const KeyringEntryNames& names) {
  // The names go between single quotes without escaping, so they must not contain one.
  return run("secret-tool " + verb + " service '" + names.service + "' username '" + names.user +
             "' target default 2>/dev/null");
}

int count_items(const KeyringEntryNames& names) {
  // "secret-tool search --all" prints one "[/org/freedesktop/secrets/...]" header per item.
  std::string listing = run("secret-tool search --all service '" + names.service + "' username '" +
                            names.user + "' target default 2>&1");
  int items = 0;
  // This counts headers that follow a newline, and the check after the loop adds one that opens
  // the listing. Two items give one hit here and one there.
  for (std::size_t at = listing.find("\n["); at != std::string::npos; at = listing.find("\n[", at + 1))
    ++items;
  if (listing.rfind("[", 0) == 0) ++items;
  return items;
}

const std::string kRecordText = R"({"v":1,"user_id":"u1","refresh_token":"abcdefghijklmnop","updated_at":5})";

TEST(KeyringVault, EntryNamesAreTheSharedOnes) {
  const auto names = keyring_entry_names();
  EXPECT_EQ(names.service, "example.yarvo.desktop.signin");
  EXPECT_EQ(names.user, "shared");
}

TEST(KeyringVault, RoundTripAndDelete) {
  YARVO_REQUIRE_KEYRING();
  const auto names = test_names();
  ASSERT_TRUE(delete_shared_record(names));
  auto empty = read_shared_record(names);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(std::holds_alternative<NoRecord>(*empty));

  ASSERT_TRUE(write_shared_record(names, kRecordText));
  auto read = read_shared_record(names);
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(std::holds_alternative<SharedRecord>(*read));
  EXPECT_EQ(std::get<SharedRecord>(*read), (SharedRecord{1, "u1", "abcdefghijklmnop", 5}));

  ASSERT_TRUE(delete_shared_record(names));
  EXPECT_TRUE(std::holds_alternative<NoRecord>(*read_shared_record(names)));
  EXPECT_TRUE(delete_shared_record(names));  // nothing left to delete is fine
}

TEST(KeyringVault, ADamagedSecretReadsAsNoRecordAndIsReplaced) {
  YARVO_REQUIRE_KEYRING();
  const auto names = test_names();
  // The write accepts text that is no valid record; only the read judges it.
  ASSERT_TRUE(write_shared_record(names, R"({"v":2,"user_id":"u1","refresh_token":"abcdefghijklmnop"})"));
  auto read = read_shared_record(names);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(std::holds_alternative<NoRecord>(*read));
  ASSERT_TRUE(write_shared_record(names, kRecordText));
  EXPECT_TRUE(std::holds_alternative<SharedRecord>(*read_shared_record(names)));
  EXPECT_EQ(count_items(names), 1);
  ASSERT_TRUE(delete_shared_record(names));
}

// Other applications of the service use other keyring clients: they must
// find our item by its attributes, and we must overwrite theirs in place.
TEST(KeyringVault, InteroperatesWithAnotherClient) {
  YARVO_REQUIRE_KEYRING();
  const auto names = test_names();
  ASSERT_TRUE(delete_shared_record(names));

  ASSERT_TRUE(write_shared_record(names, kRecordText));
  EXPECT_EQ(secret_tool("lookup", names), kRecordText);
  EXPECT_EQ(count_items(names), 1);
  ASSERT_TRUE(delete_shared_record(names));

  const std::string theirs = R"(["1","x","y"])";
  run("printf %s '" + theirs + "' | secret-tool store --label='made elsewhere' service '" + names.service +
      "' username '" + names.user + "' target default");
  // Without this check a failed store would go unnoticed, since an empty keyring also reads as
  // NoRecord below.
  ASSERT_EQ(count_items(names), 1);
  auto read = read_shared_record(names);
  ASSERT_TRUE(read) << read.error();
  EXPECT_TRUE(std::holds_alternative<NoRecord>(*read));  // a foreign text is no record

  ASSERT_TRUE(write_shared_record(names, kRecordText));
  // Still one item, and the lookup now returns our text: the write matched on attributes, although
  // the item was stored under another client's label.
  EXPECT_EQ(count_items(names), 1);
  EXPECT_EQ(secret_tool("lookup", names), kRecordText);

  ASSERT_TRUE(delete_shared_record(names));
  EXPECT_EQ(count_items(names), 0);
}

}  // namespace
}  // namespace yarvo::signin
