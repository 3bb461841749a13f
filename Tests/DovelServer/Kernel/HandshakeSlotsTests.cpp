#include "DovelServer/Kernel/HandshakeSlots.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace dovel::kernel {
namespace {

using Ticket = HandshakeSlots::Ticket;

// A ticket from `address` that counts its wakes and presses.
struct Asked {
  explicit Asked(const std::string& address, std::size_t places = 1) : ticket(std::make_shared<Ticket>()) {
    ticket->address = address;
    ticket->places = places;
    ticket->wake = [woken = woken] { ++*woken; };
    ticket->press = [pressed = pressed] { ++*pressed; };
  }
  std::shared_ptr<Ticket> ticket;
  std::shared_ptr<std::atomic<int>> woken = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> pressed = std::make_shared<std::atomic<int>>(0);
};

// Taking a place or joining the line is one step. When they were two, a
// place given back between them (a failed take, then the wait) left the
// newcomer in a line nobody served, and every later take failed.
TEST(HandshakeSlots, APlaceGivenBackIsNeverMissedByAWaiter) {
  HandshakeSlots slots(1, 1);
  Asked first("a"), second("b"), third("c");
  ASSERT_TRUE(slots.take(first.ticket));
  EXPECT_FALSE(slots.take(second.ticket));
  EXPECT_EQ(slots.waiting(), 1u);
  slots.giveBack(*first.ticket);
  EXPECT_EQ(*second.woken, 1);
  EXPECT_TRUE(slots.settle(second.ticket));
  EXPECT_EQ(slots.taken(), 1u);
  EXPECT_EQ(slots.waiting(), 0u);
  slots.giveBack(*second.ticket);
  EXPECT_TRUE(slots.take(third.ticket));
  slots.giveBack(*third.ticket);
  EXPECT_EQ(slots.taken(), 0u);
}

// Threads that take places, wait for them and give them back without pause:
// every waiter is served, and nothing is left held or waiting.
TEST(HandshakeSlots, ThreadsThatTakeAndGiveBackStrandNoWaiter) {
  HandshakeSlots slots(2, 1);
  std::atomic<int> stranded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3'000; ++round) {
        struct Signal {
          std::mutex mutex;
          std::condition_variable granted;
          bool woken = false;
        };
        auto signal = std::make_shared<Signal>();
        auto ticket = std::make_shared<Ticket>();
        ticket->address = "10.0.0." + std::to_string(t % 3);
        ticket->wake = [signal] {
          std::lock_guard lock(signal->mutex);
          signal->woken = true;
          signal->granted.notify_one();
        };
        if (!slots.take(ticket)) {
          std::unique_lock lock(signal->mutex);
          signal->granted.wait_for(lock, std::chrono::seconds(2), [&] { return signal->woken; });
          lock.unlock();
          if (!slots.settle(ticket)) {
            ++stranded;
            return;
          }
        }
        slots.giveBack(*ticket);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(stranded, 0);
  EXPECT_EQ(slots.taken(), 0u);
  EXPECT_EQ(slots.waiting(), 0u);
}

// An address at its share waits in its own line while places are free to
// others; a place its own gives back is its line's.
TEST(HandshakeSlots, AnAddressAtItsShareWaitsInItsOwnLine) {
  HandshakeSlots slots(4, 2);
  Asked a1("a"), a2("a"), a3("a"), b1("b"), b2("b"), c1("c");
  EXPECT_TRUE(slots.take(a1.ticket));
  EXPECT_TRUE(slots.take(a2.ticket));
  EXPECT_FALSE(slots.take(a3.ticket));  // two of four places are free, but not to it
  EXPECT_TRUE(slots.take(b1.ticket));
  EXPECT_TRUE(slots.take(c1.ticket));
  EXPECT_FALSE(slots.take(b2.ticket));  // all four are held
  slots.giveBack(*c1.ticket);           // "a" still holds its share
  EXPECT_EQ(*a3.woken, 0);
  EXPECT_EQ(*b2.woken, 1);
  slots.giveBack(*a1.ticket);
  EXPECT_EQ(*a3.woken, 1);
  EXPECT_EQ(slots.taken(), 4u);
  EXPECT_EQ(slots.waiting(), 0u);
}

// Free places go to the waiting lines in turn, one each, whatever the
// order their tickets came in.
TEST(HandshakeSlots, LinesTakeFreePlacesInTurn) {
  HandshakeSlots slots(2, 2);
  Asked x1("x"), x2("x"), x3("x"), y1("y"), y2("y"), z1("z");
  EXPECT_TRUE(slots.take(x1.ticket));
  EXPECT_TRUE(slots.take(x2.ticket));
  for (auto* asked : {&y1, &y2, &z1, &x3}) EXPECT_FALSE(slots.take(asked->ticket));
  slots.giveBack(*x1.ticket);
  EXPECT_EQ(*y1.woken, 1);
  slots.giveBack(*x2.ticket);
  EXPECT_EQ(*z1.woken, 1);  // y had its turn
  EXPECT_EQ(*y2.woken, 0);
  slots.giveBack(*y1.ticket);
  EXPECT_EQ(*x3.woken, 1);
  EXPECT_EQ(*y2.woken, 0);
  slots.giveBack(*z1.ticket);
  EXPECT_EQ(*y2.woken, 1);
}

// A ticket whose wait ends unserved leaves its line, and no place is
// given to it afterwards.
TEST(HandshakeSlots, AWaitThatEndsLeavesTheLine) {
  HandshakeSlots slots(1, 1);
  Asked holder("a"), quitter("b");
  ASSERT_TRUE(slots.take(holder.ticket));
  EXPECT_FALSE(slots.take(quitter.ticket));
  EXPECT_FALSE(slots.settle(quitter.ticket));
  EXPECT_EQ(slots.waiting(), 0u);
  slots.giveBack(*holder.ticket);
  EXPECT_EQ(*quitter.woken, 0);
  EXPECT_EQ(slots.taken(), 0u);
}

// While every place is taken and tickets wait, each holder is pressed once,
// so that a hold that is not finishing gives way (the lines once moved only
// as fast as the places' own deadlines let them); a place granted while
// others still wait is pressed at once. Free places, or a line that waits
// only for its own address's share, press nobody.
TEST(HandshakeSlots, HoldersArePressedWhileEveryPlaceIsTakenAndTicketsWait) {
  HandshakeSlots slots(3, 2);
  Asked a1("a"), a2("a"), a3("a"), b1("b"), c1("c"), d1("d"), e1("e");
  EXPECT_TRUE(slots.take(a1.ticket));
  EXPECT_TRUE(slots.take(a2.ticket));
  EXPECT_FALSE(slots.take(a3.ticket));  // a place is free, but not to "a"
  EXPECT_EQ(*a1.pressed + *a2.pressed, 0);
  EXPECT_TRUE(slots.take(b1.ticket));
  EXPECT_EQ(*a1.pressed + *a2.pressed + *b1.pressed, 3);  // all taken, "a" waits
  EXPECT_FALSE(slots.take(c1.ticket));
  EXPECT_FALSE(slots.take(d1.ticket));
  EXPECT_EQ(*a1.pressed + *a2.pressed + *b1.pressed, 3);  // once each
  slots.giveBack(*b1.ticket);                             // to "c", while "d" still waits
  EXPECT_EQ(*c1.woken, 1);
  EXPECT_EQ(*c1.pressed, 1);
  slots.giveBack(*c1.ticket);  // to "d", the last in line but "a"
  slots.giveBack(*a1.ticket);  // to "a"'s line: nobody waits now
  EXPECT_EQ(*a3.woken, 1);
  EXPECT_EQ(*a3.pressed, 0);
  EXPECT_EQ(slots.waiting(), 0u);
  EXPECT_FALSE(slots.take(e1.ticket));
  EXPECT_EQ(*a3.pressed, 1);
  EXPECT_EQ(*a2.pressed, 1);
}

// A big hello stays in OpenSSL's buffers while its handshake lasts: it
// takes the places it costs, against its address's share and the server's,
// and a line whose big hello waits for free places is not overtaken by a
// later small one. Big hellos once took one place each, so a few hosts
// made the hub hold 200 KB in every place.
TEST(HandshakeSlots, ABigHelloTakesThePlacesItCosts) {
  EXPECT_EQ(HandshakeSlots::placesFor(517), 1u);
  EXPECT_EQ(HandshakeSlots::placesFor(1'817), 1u);
  EXPECT_GE(HandshakeSlots::placesFor(100'000), 4u);  // some 190 KB in OpenSSL's buffers

  HandshakeSlots slots(8, 6);
  Asked a1("a", 5), a2("a", 5), b1("b"), c1("c", 5), d1("d"), huge("e", 100);
  EXPECT_TRUE(slots.take(a1.ticket));
  EXPECT_FALSE(slots.take(a2.ticket));  // past a's share of 6
  EXPECT_EQ(*a1.pressed, 0);            // a waits only for its own places
  EXPECT_TRUE(slots.take(b1.ticket));
  EXPECT_FALSE(slots.take(c1.ticket));  // 2 places free, 5 needed
  EXPECT_EQ(*a1.pressed + *b1.pressed, 2);
  EXPECT_FALSE(slots.take(d1.ticket));  // after c's turn
  slots.giveBack(*b1.ticket);           // 3 free: still too few for c
  EXPECT_EQ(*c1.woken + *d1.woken, 0);
  slots.giveBack(*a1.ticket);  // a's line, first in turn, takes 5
  EXPECT_EQ(*a2.woken, 1);
  EXPECT_EQ(*c1.woken + *d1.woken, 0);
  slots.giveBack(*a2.ticket);  // then c, and d beside it
  EXPECT_EQ(*c1.woken, 1);
  EXPECT_EQ(*d1.woken, 1);
  EXPECT_EQ(slots.taken(), 6u);
  slots.giveBack(*c1.ticket);
  slots.giveBack(*d1.ticket);
  EXPECT_TRUE(slots.take(huge.ticket));  // never more than a share, or it could never be served
  EXPECT_EQ(slots.taken(), 6u);
  slots.giveBack(*huge.ticket);
  EXPECT_EQ(slots.taken(), 0u);
}

// No place at all would leave every handshake waiting out its deadline.
TEST(HandshakeSlots, NoPlacesIsTakenAsOne) {
  HandshakeSlots slots(0, 0);
  Asked first("a"), second("b");
  EXPECT_TRUE(slots.take(first.ticket));
  EXPECT_FALSE(slots.take(second.ticket));
}

}  // namespace
}  // namespace dovel::kernel
