/*
 * Checks the queues and broadcasters behind the device channels, without any socket. AsyncQueue is
 * the buffer for each subscriber: close refuses new pushes but lets queued items be read, and an
 * optional byte bound closes the queue instead of letting it grow past that bound.
 * ControlBroadcaster hands out channels keyed by device id, fans control messages out to them, and
 * remembers appearance, readiness and open widgets. DataBroadcaster does the same for widget data,
 * keyed by widget id. Tests drain queues at once with tryPop, so order and finishing can be
 * checked directly.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DovelServer/Base/AsyncQueue.hpp"
#include "DovelServer/Channels/ControlBroadcaster.hpp"
#include "DovelServer/Channels/DataBroadcaster.hpp"

namespace dovel {
namespace {

// Pops until tryPop comes back empty; it never waits, so it returns only what is queued at that
// moment.
template <class T>
std::vector<T> drain(AsyncQueue<T>& queue) {
  std::vector<T> items;
  while (auto item = queue.tryPop()) items.push_back(std::move(*item));
  return items;
}

// What a broadcaster queued, as values, in order.
template <class T>
std::vector<T> values(AsyncQueue<SharedMessage<T>>& queue) {
  // Broadcasters queue shared messages, so each one is dereferenced to compare the value it
  // carries.
  std::vector<T> items;
  while (auto item = queue.tryPop()) items.push_back((*item)->value);
  return items;
}

TEST(AsyncQueueTest, DeliversInOrderThenFinishesAfterClose) {
  AsyncQueue<int> queue;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(queue.push(i));
  queue.close();
  EXPECT_FALSE(queue.push(9));
  EXPECT_FALSE(queue.isFinished());  // what was queued before close is still read
  EXPECT_EQ(drain(queue), (std::vector{0, 1, 2}));
  EXPECT_TRUE(queue.isFinished());
}

TEST(AsyncQueueTest, ReadyHandlerRunsOnceWhenSomethingArrives) {
  AsyncQueue<int> queue;
  int calls = 0;
  queue.notifyWhenReady([&] { ++calls; });
  EXPECT_EQ(calls, 0);
  queue.push(1);
  queue.push(2);
  EXPECT_EQ(calls, 1);  // one-shot

  queue.notifyWhenReady([&] { ++calls; });  // items waiting: runs at once
  EXPECT_EQ(calls, 2);

  drain(queue);
  queue.notifyWhenReady([&] { ++calls; });
  // Cancelling before anything arrives leaves no handler for the next push to run.
  queue.cancelNotify();
  queue.push(3);
  EXPECT_EQ(calls, 2);

  drain(queue);
  queue.notifyWhenReady([&] { ++calls; });
  queue.close();  // closing wakes the consumer too
  EXPECT_EQ(calls, 3);
}

TEST(AsyncQueueTest, WaitPopWakesAcrossThreads) {
  AsyncQueue<int> queue;
  std::thread producer([&] { queue.push(7); });
  EXPECT_EQ(queue.waitPop(std::chrono::seconds(10)), 7);
  producer.join();
  queue.close();
  EXPECT_EQ(queue.waitPop(std::chrono::seconds(10)), std::nullopt);
}

TEST(ControlBroadcasterTest, IdsCountUpAndAreNeverReused) {
  ControlBroadcaster broadcaster;
  EXPECT_EQ(broadcaster.register_("d").id, 0);
  EXPECT_EQ(broadcaster.register_("d").id, 1);
  broadcaster.unregister(0);
  // Id 0 was freed but the counter moved on, so an id is never handed out twice.
  EXPECT_EQ(broadcaster.register_("d").id, 2);
}

TEST(ControlBroadcasterTest, SendReachesOnlyThatDevicesChannels) {
  ControlBroadcaster broadcaster;
  auto phone1 = broadcaster.register_("phone");
  auto phone2 = broadcaster.register_("phone");
  auto tablet = broadcaster.register_("tablet");
  const ControlMessage open = control::OpenWidget{"w1"};
  broadcaster.send(open, "phone");
  broadcaster.send(control::Ping{}, "PHONE");  // exact match only
  broadcaster.send(control::Ping{}, "nobody");
  EXPECT_EQ(values(*phone1.messages), std::vector{open});
  EXPECT_EQ(values(*phone2.messages), std::vector{open});
  EXPECT_TRUE(values(*tablet.messages).empty());
  // Both phone channels appear as one entry, since the set holds device ids, not channels.
  EXPECT_EQ(broadcaster.connectedDeviceIds(), (std::set<std::string>{"phone", "tablet"}));
}

TEST(ControlBroadcasterTest, UnregisteredChannelStopsReceivingAndEnds) {
  ControlBroadcaster broadcaster;
  auto kept = broadcaster.register_("a");
  auto gone = broadcaster.register_("b");
  broadcaster.broadcast(control::ShowLauncher{});
  broadcaster.unregister(gone.id);
  broadcaster.unregister(gone.id);  // twice, or never handed out: nothing happens
  broadcaster.unregister(42);
  broadcaster.broadcast(control::Offline{});

  EXPECT_EQ(values(*gone.messages), std::vector<ControlMessage>{control::ShowLauncher{}});
  // Unregistering closes the queue: what was already queued still drains, and then the queue
  // reports finished.
  EXPECT_TRUE(gone.messages->isFinished());
  EXPECT_EQ(values(*kept.messages), (std::vector<ControlMessage>{control::ShowLauncher{}, control::Offline{}}));
  EXPECT_EQ(broadcaster.connectedDeviceIds(), std::set<std::string>{"a"});
}

TEST(ControlBroadcasterTest, ClosingADevicesChannelsEndsThemAfterWhatWasQueued) {
  ControlBroadcaster broadcaster;
  auto phone1 = broadcaster.register_("phone");
  auto phone2 = broadcaster.register_("phone");
  auto tablet = broadcaster.register_("tablet");
  const ControlMessage bye = control::Disconnect{"phone"};
  broadcaster.broadcast(bye);
  broadcaster.closeChannels("phone");
  broadcaster.closeChannels("PHONE");  // exact match only
  broadcaster.broadcast(control::Offline{});
  for (auto* channel : {&phone1, &phone2}) {
    EXPECT_EQ(values(*channel->messages), std::vector{bye}) << "the last word still arrives";
    EXPECT_TRUE(channel->messages->isFinished());
  }
  EXPECT_EQ(values(*tablet.messages), (std::vector<ControlMessage>{bye, control::Offline{}}));
  // Closing is per device, so the tablet keeps receiving and stays open.
  EXPECT_FALSE(tablet.messages->isFinished());
}

TEST(ControlBroadcasterTest, RemembersAppearanceAndMacReady) {
  ControlBroadcaster broadcaster;
  EXPECT_EQ(broadcaster.currentAppearanceDark(), std::nullopt);
  EXPECT_FALSE(broadcaster.currentMacReady());
  broadcaster.setAppearance(true);  // no subscriber: remembered, nothing queued
  EXPECT_EQ(broadcaster.currentAppearanceDark(), true);

  auto channel = broadcaster.register_("d");
  // Registering replays no remembered state: the new channel starts empty, and only later changes
  // are queued, in the order they are made.
  EXPECT_TRUE(values(*channel.messages).empty());
  broadcaster.setAppearance(false);
  broadcaster.setMacReady(true);
  EXPECT_EQ(broadcaster.currentAppearanceDark(), false);
  EXPECT_TRUE(broadcaster.currentMacReady());
  EXPECT_EQ(values(*channel.messages),
            (std::vector<ControlMessage>{control::Appearance{false}, control::MacReady{true}}));
}

TEST(ControlBroadcasterTest, OpenWidgetLastsWhileTheDeviceHasAChannel) {
  ControlBroadcaster broadcaster;
  auto first = broadcaster.register_("d");
  auto second = broadcaster.register_("d");
  broadcaster.setOpenWidget("w", "d");
  broadcaster.setOpenWidget("x", "elsewhere");  // no channel needed
  broadcaster.unregister(first.id);
  EXPECT_EQ(broadcaster.currentOpenWidgets(), (std::map<std::string, std::string>{{"d", "w"}, {"elsewhere", "x"}}));
  // The entry for d goes only when its last channel unregisters; a single remaining channel keeps
  // it.
  broadcaster.unregister(second.id);
  EXPECT_EQ(broadcaster.currentOpenWidgets(), (std::map<std::string, std::string>{{"elsewhere", "x"}}));
  broadcaster.setOpenWidget(std::nullopt, "elsewhere");
  EXPECT_TRUE(broadcaster.currentOpenWidgets().empty());
}

TEST(ControlBroadcasterTest, SlowConsumerGetsEverythingInOrder) {
  ControlBroadcaster broadcaster;
  auto channel = broadcaster.register_("d");
  std::vector<ControlMessage> sent;
  for (int i = 0; i < 500; ++i) {
    const ControlMessage message = control::BirdColor{i};
    broadcaster.broadcast(message);
    sent.push_back(message);
  }
  // Nothing is read until all 500 are sent, yet none is dropped or reordered.
  EXPECT_EQ(values(*channel.messages), sent);
}

TEST(DataBroadcasterTest, ReachesOnlyFollowersOfThatWidgetFromNowOn) {
  DataBroadcaster broadcaster;
  const DataEnvelope early{"w", JSONValue(1), 1};
  broadcaster.broadcast("w", early);  // nobody follows yet: dropped

  auto follower = broadcaster.register_("w");
  // Widget keys match exactly, so a follower of W sees nothing sent to w.
  auto other = broadcaster.register_("W");
  EXPECT_EQ(follower.id, 0);
  EXPECT_EQ(other.id, 1);
  const DataEnvelope later{"w", JSONValue(2), 2};
  broadcaster.broadcast("w", later);
  EXPECT_EQ(values(*follower.envelopes), std::vector{later});
  EXPECT_TRUE(values(*other.envelopes).empty());

  broadcaster.unregister(follower.id);
  broadcaster.broadcast("w", later);
  EXPECT_TRUE(follower.envelopes->isFinished());
  // Ids are counted across all widgets and are not reused after unregistering.
  EXPECT_EQ(broadcaster.register_("w").id, 2);
}

TEST(DataBroadcasterTest, StreamThatFallsTooFarBehindIsClosedOthersGetEverything) {
  DataBroadcaster broadcaster;
  auto stuck = broadcaster.register_("w");
  auto reader = broadcaster.register_("w");
  // Each envelope weighs a little over 64 KiB encoded.
  const std::string payload(64 * 1024, 'x');
  // Assumes about 64 bytes of encoding around each payload; if the bound were 1 MiB, this would
  // give 1048576 / 65600 = 15 envelopes.
  const std::size_t fits = DataBroadcaster::maxQueuedBytes / (payload.size() + 64);
  std::vector<DataEnvelope> sent, read;
  for (std::size_t i = 0; i < fits * 2; ++i) {
    sent.push_back(DataEnvelope{"w", JSONValue(payload), static_cast<double>(i)});
    broadcaster.broadcast("w", sent.back());
    // The reader drains after every broadcast, so its queue never holds more than one envelope and
    // is never cut.
    for (auto& envelope : values(*reader.envelopes)) read.push_back(std::move(envelope));
  }
  EXPECT_EQ(read, sent);
  EXPECT_FALSE(reader.envelopes->isFinished());
  // The stuck one keeps what it had queued, within the bound, then ends.
  auto backlog = values(*stuck.envelopes);
  // The range is loose because the 64-byte estimate may not match the real encoding; the stuck
  // queue only has to be cut somewhere between fits and twice fits.
  EXPECT_GE(backlog.size(), fits);
  EXPECT_LT(backlog.size(), fits * 2);
  // The stuck queue keeps a prefix of what was sent: the cut drops the tail, never a message in
  // between.
  EXPECT_EQ(backlog, std::vector(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(backlog.size())));
  EXPECT_TRUE(stuck.envelopes->isFinished());
}

// Ordinary updates, once a second, from a device that stopped reading for
// ten minutes: the stream is not cut, and it catches up with every one.
TEST(DataBroadcasterTest, AStreamThatStallsForMinutesKeepsEveryUpdate) {
  DataBroadcaster broadcaster;
  auto stalled = broadcaster.register_("w");
  std::vector<DataEnvelope> sent;
  for (int second = 0; second < 600; ++second) {
    // Each reading is a small object, so 600 of them stay inside the byte bound and the stream is
    // not closed.
    JSONValue reading(JSONValue::Object{{"cpu", 12.5 + second % 10}, {"label", "processor load"}});
    sent.push_back(DataEnvelope{"w", reading, 1700000000.0 + second});
    broadcaster.broadcast("w", sent.back());
  }
  EXPECT_FALSE(stalled.envelopes->isFinished());
  const auto queued = values(*stalled.envelopes);
  EXPECT_EQ(queued.size(), sent.size());
  EXPECT_TRUE(queued == sent);
}

TEST(AsyncQueueTest, APushPastTheByteBoundClosesTheQueue) {
  // A bound of 100 bytes, with each push naming its own weight.
  AsyncQueue<int> queue(100);
  EXPECT_TRUE(queue.push(1, 60));
  EXPECT_TRUE(queue.push(2, 40));
  // 60 + 40 reaches the bound exactly, and that is still allowed.
  EXPECT_EQ(queue.queuedBytes(), 100u);
  EXPECT_EQ(queue.tryPop(), 1);
  // Popping 1 freed its 60 bytes, leaving 40, so 60 more brings the total back to 100.
  EXPECT_TRUE(queue.push(3, 60));
  EXPECT_FALSE(queue.push(4, 1));  // 101 bytes: closed instead
  // Once closed, even a push of zero bytes is refused.
  EXPECT_FALSE(queue.push(5, 0));
  // Closing on overflow keeps what was queued: 2 and 3 are still read, and then the queue is
  // finished.
  EXPECT_EQ(drain(queue), (std::vector<int>{2, 3}));
  EXPECT_TRUE(queue.isFinished());
}

}  // namespace
}  // namespace dovel
