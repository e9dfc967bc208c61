// The page object and its event scheduler without a window: what a page
// makes goes with it, events go in turns and within their caps, and every
// completion runs exactly once, whatever becomes of the page.

#include "window-shell/core/page/page.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/json.h"
#include "window-shell/core/page/budget.h"
#include "window-shell/core/page/handle_table.h"
#include "window-shell/core/page/page_limits.h"

namespace yarvo::shell {
namespace {

// Drives Page, EventScheduler, Budget and HandleTable directly, with the test playing the engine:
// it queues events, takes the calls that may go out, and reports a call done by its id.
// Completions come back in lists rather than being run on the spot, so a test can check who owes
// them before run_all runs them. The budget and handle tests cover the limits and ownership of
// those two classes by themselves. An event made here carries the JSON text null unless it is
// given a payload.
std::shared_ptr<const EventText> event(std::string name, std::string payload = "null") {
  return std::make_shared<const EventText>(EventText{std::move(name), std::move(payload)});
}

const auto hears_all = [](const std::string&) { return true; };

// The [name, payload] pairs of one call.
Json pairs(const EventScheduler::Call& call) { return Json::parse(call.events_json); }

// Counts the completions that ran, by tag.
struct Ran {
  // Names in the order they ran; a completion that ran twice would show up twice.
  std::vector<std::string> order;
  // The returned function points back at this object and keeps its own copy of the name, so it may
  // be called after the argument is gone.
  std::function<void()> tag(const std::string& name) {
    return [this, name] { order.push_back(name); };
  }
};

// Stream 1 is flooded with 200 events before stream 2 queues one. Two calls of 64 leave 72 events
// waiting, and the single echo must still get the next free place.
TEST(EventScheduler, StreamsTakeTurnsWithinTheCapsOfACallAndTwoCallsInTheEngine) {
  EventScheduler scheduler;
  Ran ran;
  // The payload is the event's position, so the first pair of a call tells where in the backlog
  // that call began.
  for (int i = 0; i < 200; ++i) scheduler.queue(1, event("flood", std::to_string(i)), ran.tag("f"));
  Completions dropped;
  auto first = scheduler.take_calls(hears_all, dropped);
  // An ASSERT, because the lines below index both calls.
  ASSERT_EQ(first.size(), EventScheduler::kCallsInEngine);
  EXPECT_EQ(pairs(first[0]).size(), EventScheduler::kEventsPerCall);
  EXPECT_EQ(pairs(first[0])[0], Json::array({"flood", 0}));
  EXPECT_EQ(pairs(first[1])[0], Json::array({"flood", 64}));
  EXPECT_TRUE(scheduler.take_calls(hears_all, dropped).empty()) << "a third call went to the engine";

  // An echo queued behind the backlog goes in the next call, alone.
  scheduler.queue(2, event("echo"), ran.tag("echo"));
  // Frees one of the two places in the engine and hands back that call's 64 completions for the
  // caller to run.
  Completions done = scheduler.completed(first[0].id);
  EXPECT_EQ(done.size(), 64u);
  auto next = scheduler.take_calls(hears_all, dropped);
  // One call only: first[1] is still in the engine.
  ASSERT_EQ(next.size(), 1u);
  // The flood does not fill up the rest of this call, though 72 of its events wait and the cap is
  // 64.
  EXPECT_EQ(pairs(next[0]), Json::array({Json::array({"echo", nullptr})}));
  // Then the flood again, in order.
  run_all(done);
  // Gives the echo's place back, so the flood can resume at 128, after the 0 to 127 already sent.
  done = scheduler.completed(next[0].id);
  auto after = scheduler.take_calls(hears_all, dropped);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(pairs(after[0])[0], Json::array({"flood", 128}));
  EXPECT_TRUE(dropped.empty());
  EXPECT_TRUE(scheduler.completed(next[0].id).empty()) << "a call completed twice";
}

// Size, not count, ends the first call here: 21 events are well below the cap of 64.
TEST(EventScheduler, ACallStopsOnceItHoldsAbout16KiBAndOneLargeEventGoesWhole) {
  EventScheduler scheduler;
  // The quotes make the payload a valid JSON string of 1,002 bytes; with name and brackets a pair
  // takes about 1,012.
  const std::string small = '"' + std::string(1'000, 'y') + '"';
  const std::string big = '"' + std::string(40'000, 'x') + '"';
  for (int i = 0; i < 20; ++i) scheduler.queue(0, event("small", small), {});
  scheduler.queue(0, event("big", big), {});
  Completions dropped;
  auto calls = scheduler.take_calls(hears_all, dropped);
  // Sixteen small events make about 16,200 bytes, still below 16,384, so a seventeenth is added
  // and ends the call at about 17,200.
  ASSERT_EQ(calls.size(), 2u);
  // The first call stops with the event that takes it past 16 KiB.
  EXPECT_EQ(pairs(calls[0]).size(), 17u);
  EXPECT_GE(calls[0].events_json.size(), EventScheduler::kBytesPerCall);
  // The margin is a little more than one small event; a call that took an eighteenth would exceed
  // it.
  EXPECT_LT(calls[0].events_json.size(), EventScheduler::kBytesPerCall + 1'100);
  // The three small events left over come to about 3 KB, so there is still room when the large
  // one's turn comes, and it is added without being split or refused.
  EXPECT_EQ(pairs(calls[1]).size(), 4u);
  EXPECT_EQ(pairs(calls[1]).back()[0], "big");
}

TEST(EventScheduler, AnEventThePageNoLongerHearsIsNotSentAndCountsAsRun) {
  EventScheduler scheduler;
  Ran ran;
  scheduler.queue(0, event("gone"), ran.tag("gone"));
  scheduler.queue(0, event("kept"), ran.tag("kept"));
  Completions dropped;
  // The filter is asked when calls are taken, not when events are queued, so a name unlistened in
  // between is caught.
  auto calls = scheduler.take_calls([](const std::string& name) { return name == "kept"; }, dropped);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(pairs(calls[0]), Json::array({Json::array({"kept", nullptr})}));
  run_all(dropped);
  // The completion of "kept" has not run: its call is still in the engine.
  EXPECT_EQ(ran.order, std::vector<std::string>({"gone"}));
}

// Follows a page with parts, a listen and 130 unfinished events through close, a late engine
// answer, a second close and destruction. The counts show that no completion is lost or repeated
// at any of these steps.
TEST(Page, ClosingRunsEveryCompletionOnceAndDropsWhatThePageMade) {
  // Declared before the page, as is the counter, because the parts and completions refer to both
  // until the page is done with them.
  Ran ran;
  int parts_alive = 0;
  // Counts live parts and notes each destruction in the same list as the completions, so the order
  // between the two can be checked.
  struct Part {
    int& alive;
    std::vector<std::string>& order;
    std::string name;
    Part(int& a, std::vector<std::string>& o, std::string n) : alive(a), order(o), name(std::move(n)) {
      ++alive;
    }
    ~Part() {
      --alive;
      order.push_back("part " + name);
    }
  };
  // A separate type from Shows, since a page finds its parts by type.
  struct Handles : Part {
    using Part::Part;
  };
  struct Shows : Part {
    using Part::Part;
  };
  auto page = std::make_unique<Page>(1);
  Completions dropped;
  ASSERT_TRUE(page->listen("tick", 1, "api", dropped).ok());
  EXPECT_TRUE(page->listens("tick"));
  page->part<Handles>(parts_alive, ran.order, "handles");
  page->part<Shows>(parts_alive, ran.order, "shows");
  // Asking again for a type the page already has returns the existing part and makes none: the
  // count stays at 2, and the name noted at the end is "handles", not "again".
  EXPECT_EQ(&page->part<Handles>(parts_alive, ran.order, "again"), page->find_part<Handles>());
  EXPECT_EQ(parts_alive, 2);

  // Two calls in the engine that will never complete, and one queued.
  for (int i = 0; i < 130; ++i) page->events().queue(0, event("tick"), ran.tag("event"));
  auto in_engine = page->events().take_calls(hears_all, dropped);
  ASSERT_EQ(in_engine.size(), 2u);

  // Destroys the parts, but only returns the completions; the list checked below holds just the
  // two part entries until run_all is called.
  Completions freed = page->close();
  EXPECT_EQ(parts_alive, 0);
  EXPECT_EQ(ran.order, std::vector<std::string>({"part shows", "part handles"})) << "last made, first gone";
  EXPECT_FALSE(page->listens("tick"));
  // The 128 events in the engine plus the 2 still queued.
  EXPECT_EQ(freed.size(), 130u);
  run_all(freed);
  // Two parts and 130 completions.
  EXPECT_EQ(ran.order.size(), 132u);
  // The engine answering later changes nothing.
  EXPECT_TRUE(page->events().completed(in_engine[0].id).empty());
  EXPECT_TRUE(page->close().empty());
  page.reset();
  EXPECT_EQ(ran.order.size(), 132u);

  // A page nobody closed runs its completions as it goes.
  Ran later;
  {
    Page unclosed(2);
    unclosed.events().queue(0, event("x"), later.tag("x"));
  }
  EXPECT_EQ(later.order, std::vector<std::string>({"x"}));
}

TEST(Page, ListensAreBoundedAndAListenOfAnotherPageApiReplacesTheEarlierOnes) {
  Page page(3);
  Completions dropped;
  // The ids spread over 50 names, so this shows that the limit counts listens and not distinct
  // names.
  for (std::uint64_t id = 1; id <= page_limits::kListens; ++id) {
    ASSERT_TRUE(page.listen("e" + std::to_string(id % 50), id, "api", dropped).ok());
  }
  auto refused = page.listen("one-more", 0, "api", dropped);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "this page listens 10000 times already, as often as a page may; unlisten first");
  EXPECT_FALSE(page.listens("one-more"));
  // Id 1 was registered under "e1" (1 % 50), so name and id match; this gives back exactly one
  // place.
  page.unlisten("e1", 1);
  EXPECT_TRUE(page.listen("one-more", 0, "api", dropped).ok());
  EXPECT_EQ(page.listen_count(), page_limits::kListens);

  // Unlistening the last listen of a name stops the name.
  Page small(4);
  ASSERT_TRUE(small.listen("a", 7, "api", dropped).ok());
  ASSERT_TRUE(small.listen("a", 8, "api", dropped).ok());
  small.unlisten("a", 7);
  EXPECT_TRUE(small.listens("a"));
  // An id that was never registered is ignored.
  small.unlisten("a", 99);
  small.unlisten("a", 8);
  EXPECT_FALSE(small.listens("a"));

  Ran ran;
  ASSERT_TRUE(small.listen("a", 9, "api", dropped).ok());
  small.events().queue(0, event("a"), ran.tag("queued"));
  // A different API id drops the listens made under "api" together with the event still queued for
  // them, whose completion goes to dropped.
  ASSERT_TRUE(small.listen("b", 10, "later api", dropped).ok());
  EXPECT_FALSE(small.listens("a"));
  EXPECT_TRUE(small.listens("b"));
  EXPECT_EQ(small.api_id(), "later api");
  run_all(dropped);
  EXPECT_EQ(ran.order, std::vector<std::string>({"queued"}));
}

// The count and the bytes are limited separately; each half of the test reaches one limit while
// staying clear of the other.
TEST(Page, OwnEmitsOnTheirWayAreBoundedInCountAndBytes) {
  Page page(5);
  std::vector<Page::EmitHold> held;
  for (std::size_t i = 0; i < page_limits::kEmitsOnTheirWay; ++i) {
    // At 10 bytes each, 1,024 emits hold only 10,240 bytes, so the refusal below comes from the
    // count.
    auto hold = page.start_emit(10);
    ASSERT_TRUE(hold.ok());
    held.push_back(std::move(*hold));
  }
  auto refused = page.start_emit(10);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "this page has 1024 events of its own on their way, as many as a page may");
  held.pop_back();
  EXPECT_TRUE(page.start_emit(10).ok()) << "a run emit gives its place back";
  // Gives all bytes back; otherwise the emit of exactly the whole limit could not fit.
  held.clear();

  auto large = page.start_emit(page_limits::kEmitBytesOnTheirWay);
  ASSERT_TRUE(large.ok());
  auto over = page.start_emit(1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "the events of this page on their way would hold more than 16 MiB");
}

TEST(Budget, HoldsGiveTheirShareBackAndOutliveNothingButThemselves) {
  auto budget = Budget::create(100);
  auto a = budget->take(60);
  ASSERT_TRUE(a);
  // 60 + 41 would be 101; the 40 taken next fills the budget to exactly 100, which is allowed.
  EXPECT_FALSE(budget->take(41));
  auto b = budget->take(40);
  ASSERT_TRUE(b);
  EXPECT_EQ(budget->used(), 100u);
  Budget::Hold moved = std::move(*a);
  EXPECT_EQ(budget->used(), 100u);
  moved = std::move(*b);  // gives the 60 back, keeps the 40
  EXPECT_EQ(budget->used(), 40u);
  // Added to the 40 in use, this value would wrap round to 39, so a plain check of the sum would
  // let it through.
  EXPECT_FALSE(budget->take(std::uint64_t(-1)));

  // A hold grows within the limit and shrinks by what it holds at most.
  EXPECT_TRUE(moved.grow(60));
  EXPECT_FALSE(moved.grow(1));
  EXPECT_EQ(moved.amount(), 100u);
  moved.shrink(30);
  EXPECT_EQ(budget->used(), 70u);
  // Only the 70 still held are given back; an unchecked subtraction would wrap below zero.
  moved.shrink(1000);
  EXPECT_EQ(moved.amount(), 0u);
  EXPECT_EQ(budget->used(), 0u);
  EXPECT_FALSE(Budget::Hold().grow(1)) << "a hold of no budget";

  // A hold kept past the budget's other owners keeps it alive.
  std::weak_ptr<Budget> weak = budget;
  // The hold now has amount 0 but still owns the budget.
  budget.reset();
  EXPECT_FALSE(weak.expired());
  moved = Budget::Hold();
  // Also shows that the moved-from a and b, still in scope, no longer own the budget.
  EXPECT_TRUE(weak.expired());
}

TEST(HandleTable, HandlesAreNeverReusedOneResourceHasOneAndThePageHasALimit) {
  HandleTable<std::shared_ptr<int>> table(3);
  auto one = std::make_shared<int>(1), two = std::make_shared<int>(2);
  const ResourceId first = table.open(one, one.get()).value();
  // The raw pointer identifies the resource, so asking again finds the open handle instead of
  // making one.
  EXPECT_EQ(table.handle_for(one, one.get()).value(), first);
  const ResourceId second = table.handle_for(two, two.get()).value();
  EXPECT_NE(second, first);
  EXPECT_EQ(*table.find(second), two);
  EXPECT_TRUE(table.close(first));
  EXPECT_FALSE(table.close(first));
  EXPECT_EQ(table.find(first), nullptr);
  EXPECT_FALSE(table.handle_of(one.get()));
  const ResourceId again = table.handle_for(one, one.get()).value();
  EXPECT_GT(again, second) << "a closed handle was given out again";

  // Another page's table never hands out a handle this one did.
  HandleTable<std::shared_ptr<int>> other(3);
  // The same resource gets a handle of its own here, above those of the first table, although this
  // table is new.
  EXPECT_GT(other.open(one, one.get()).value(), again);

  auto three = std::make_shared<int>(3), four = std::make_shared<int>(4);
  // The fourth handle this table gives out, yet within its limit of 3, because closing the first
  // gave its place back.
  ASSERT_TRUE(table.open(three, three.get()).ok());
  EXPECT_EQ(table.room(), 0u);
  auto full = table.open(four, four.get());
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), "this page holds 3 resource handles, as many as a page may");
}

}  // namespace
}  // namespace yarvo::shell
