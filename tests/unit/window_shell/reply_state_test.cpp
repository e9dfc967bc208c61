/*
 * Checks the path of an answer: a Reply wraps a value or error in an envelope and passes it to its
 * shared channel, which lets the first answer through to transmit and ignores later ones. A Reply
 * destroyed unanswered hands its rejection to the channel's later, so the tests call run_deferred
 * to play the end of the dispatch. The remaining tests cover the state registry, which is keyed by
 * type, and the asset table, which finds entries by path and decompresses them to a declared size.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/guarded.h"
#include "tests/unit/window_shell/recording_channel.h"
#include "window-shell/core/asset_table.h"
#include "window-shell/core/reply.h"
#include "window-shell/core/state_registry.h"

namespace yarvo::shell {
namespace {

using testing::RecordingChannel;

TEST(ReplyTest, AnswersExactlyOnceInEnvelopes) {
  auto channel = std::make_shared<RecordingChannel>();
  {
    Reply reply(channel, "cmd");
    reply.resolve({{"a", 1}});
    reply.reject("too late");
    reply.resolve(2);
  }
  // The Reply is already destroyed; running what it may have deferred shows that an answered one
  // adds no rejection.
  channel->run_deferred();
  ASSERT_EQ(channel->sent.size(), 1u);
  EXPECT_EQ(channel->sent[0], Json({{"ok", true}, {"value", {{"a", 1}}}}));

  auto failing = std::make_shared<RecordingChannel>();
  // An error Result becomes a rejection with the same text.
  Reply(failing, "cmd").answer(Result<Json>(Err{"busy"}));
  failing->run_deferred();
  ASSERT_EQ(failing->sent.size(), 1u);
  EXPECT_EQ(failing->sent[0], Json({{"ok", false}, {"error", "busy"}}));
}

// Keeps envelopes as the text the bridge sends.
class TextChannel : public ReplyChannel {
 public:
  // Both forms end up in transmit_text, so sent holds the exact text whichever way an answer came.
  void transmit(Json envelope) override { transmit_text(to_compact_json(envelope)); }
  void transmit_text(std::string envelope) override { sent.push_back(std::move(envelope)); }
  // Runs the work at once, so this channel needs no run_deferred.
  void later(std::function<void()> work) override { work(); }
  std::vector<std::string> sent;
};

TEST(ReplyTest, ValueWrittenAsTextGoesOutAsTheValueWould) {
  // Quotes, a non-ASCII letter and a null would expose text that was escaped a second time or
  // altered on the way.
  const Json value = {{"b", {1, "caf\u00e9 \"x\""}}, {"a", nullptr}};
  auto text_channel = std::make_shared<TextChannel>();
  {
    Reply reply(text_channel, "cmd");
    reply.answer(Answer(JsonText(to_compact_json(value))));
    reply.resolve(2);
  }
  ASSERT_EQ(text_channel->sent.size(), 1u);
  EXPECT_EQ(text_channel->sent[0], to_compact_json(Reply::ok_envelope(value)));

  // A channel that keeps values reads the text back.
  auto value_channel = std::make_shared<RecordingChannel>();
  // RecordingChannel overrides only transmit, so the text has to be parsed into a value before it
  // is recorded.
  Reply(value_channel, "cmd").resolve_text(JsonText(to_compact_json(value)));
  ASSERT_EQ(value_channel->sent.size(), 1u);
  EXPECT_EQ(value_channel->sent[0], Reply::ok_envelope(value));
}

TEST(ReplyTest, BytesGoOutOnceAsBase64Text) {
  // Lengths 0 to 4 cover no padding, one sign and two. The last case contains a zero byte, so its
  // length is given explicitly; otherwise the string would end there.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"}};
  for (const auto& [bytes, text] : cases) {
    auto channel = std::make_shared<RecordingChannel>();
    {
      Reply reply(channel, "cmd");
      reply.answer(Answer(ByteBody(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))));
      reply.resolve(2);
    }
    ASSERT_EQ(channel->sent.size(), 1u) << text;
    EXPECT_EQ(channel->sent[0], Reply::ok_envelope(text));
  }
}

TEST(ReplyTest, DroppedReplyRejectsAfterTheDispatch) {
  auto channel = std::make_shared<RecordingChannel>();
  { Reply reply(channel, "fm_list"); }
  EXPECT_TRUE(channel->sent.empty()) << "the rejection must wait for the dispatch to end";
  channel->run_deferred();
  ASSERT_EQ(channel->sent.size(), 1u);
  EXPECT_EQ(channel->sent[0], Json({{"ok", false}, {"error", "command fm_list ended without a reply"}}));
}

TEST(ReplyTest, DeclinedCallGetsTheBridgeAnswerNotTheDropText) {
  // What the bridge does when the router returns false after dropping it.
  auto channel = std::make_shared<RecordingChannel>();
  { Reply reply(channel, "nope"); }
  // Takes the one answer before the deferred rejection runs, which then finds the channel already
  // answered.
  channel->answer(Reply::error_envelope("Command nope not found"));
  channel->run_deferred();
  ASSERT_EQ(channel->sent.size(), 1u);
  EXPECT_EQ(channel->sent[0]["error"], "Command nope not found");
}

TEST(ReplyTest, MovedReplyAnswersOnceAndAssignmentDropsTheOld) {
  auto first = std::make_shared<RecordingChannel>();
  auto second = std::make_shared<RecordingChannel>();
  Reply a(first, "a");
  // From here on a owes nothing; its destruction must not reject the call.
  Reply b(std::move(a));
  Reply c(second, "c");
  // Two effects: the first channel's reply moves on to c, and the second channel, losing its only
  // reply unanswered, gets a deferred rejection.
  c = std::move(b);  // the reply of "c" is dropped here
  c.resolve(1);
  first->run_deferred();
  second->run_deferred();
  ASSERT_EQ(first->sent.size(), 1u);
  EXPECT_EQ(first->sent[0]["value"], 1);
  ASSERT_EQ(second->sent.size(), 1u);
  EXPECT_EQ(second->sent[0]["error"], "command c ended without a reply");
}

// Eight threads call answer on one channel. It must pick a single winner itself, also because the
// recording vector behind it has no lock.
TEST(ReplyTest, RacingThreadsStillAnswerOnce) {
  auto channel = std::make_shared<RecordingChannel>();
  std::vector<Reply> replies;
  ReplyChannel& shared = *channel;
  std::atomic<int> delivered{0};
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&shared, &delivered, i] {
      if (shared.answer(Reply::ok_envelope(i))) ++delivered;
    });
  }
  // Joining first makes the count final and keeps the captured references valid while the threads
  // run.
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered.load(), 1);
}

// Used both bare and inside Guarded, which the registry treats as two different types.
struct Slot {
  int value = 0;
};

TEST(StateRegistryTest, FirstValueWinsAndMissingStateNamesFieldAndCommand) {
  StateRegistry registry;
  EXPECT_TRUE(registry.manage<Guarded<Slot>>(Slot{1}));
  // Refused without replacing anything: the value read below is still 1.
  EXPECT_FALSE(registry.manage<Guarded<Slot>>(Slot{2}));
  auto slot = registry.state<Guarded<Slot>>("slot", "yarvo_update_begin");
  ASSERT_TRUE(slot.ok());
  EXPECT_EQ((*slot)->lock().value()->value, 1);

  // Guarded<Slot> is managed but plain Slot is not, so this lookup fails.
  auto missing = registry.state<Slot>("state", "sysmon_kill");
  ASSERT_FALSE(missing.ok());
  // rfind from position 0 tests for a prefix, so the message may say more after it.
  EXPECT_EQ(missing.error().rfind("state not managed for field `state` on command `sysmon_kill`", 0), 0u);
  EXPECT_FALSE(registry.has<Slot>());
}

// The size variable goes in as the room available and comes back as the bytes written, to which
// the buffer is then cut.
std::vector<std::uint8_t> brotli(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Three damaged entries share the good entry's compressed data: two declare a size one byte off,
// and one keeps only the first ten bytes of the stream.
TEST(AssetTableTest, FindsAndDecompressesExactSizes) {
  const std::string page = "<!doctype html><p>" + std::string(5000, 'x') + "</p>";
  const auto compressed = brotli(page);
  const std::vector<AssetEntry> table = {
      {"/index.html", "text/html", compressed, page.size()},
      {"/short.html", "text/html", compressed, page.size() + 1},
      {"/long.html", "text/html", compressed, page.size() - 1},
      {"/junk.bin", "application/octet-stream", std::span<const std::uint8_t>(compressed).first(10),
       page.size()},
  };
  // The root path stands for /index.html.
  const AssetEntry* index = find_asset(table, "/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->path, "/index.html");
  auto bytes = decompress_asset(*index);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), page);
  // A stream that decompresses properly is still refused when its length differs from the declared
  // size in either direction.
  for (const char* damaged : {"/short.html", "/long.html", "/junk.bin"}) {
    EXPECT_FALSE(decompress_asset(*find_asset(table, damaged)).ok()) << damaged;
  }
  EXPECT_EQ(find_asset(table, "/missing.html"), nullptr);
  // The leading slash is part of the path and is not added for the caller.
  EXPECT_EQ(find_asset(table, "index.html"), nullptr);
}

}  // namespace
}  // namespace yarvo::shell
