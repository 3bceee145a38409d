/*
 * Tests Broadcast<int> from one thread and with a second thread. Receivers see only values sent
 * after they subscribed, and one that falls behind the capacity gets Lagged once, then the oldest
 * values still held. Close or a send from another thread wakes a waiting receiver.
 */
#include "vorb-base/broadcast.h"

#include <gtest/gtest.h>

#include <thread>

namespace vorb::base {
namespace {

using Channel = Broadcast<int>;
using Status = Channel::Status;
// A zero timeout makes recv_for test its condition once without waiting, so Timeout here means
// nothing is pending.
constexpr std::chrono::milliseconds kNoWait{0};

TEST(Broadcast, EveryReceiverSeesWhatWasSentAfterItSubscribed) {
  auto channel = Channel::create(4);
  channel->send(1);  // nobody listens: lost
  auto early = channel->subscribe();
  channel->send(2);
  auto late = channel->subscribe();
  channel->send(3);
  EXPECT_EQ(*early.recv_for(kNoWait).value, 2);
  EXPECT_EQ(*early.recv_for(kNoWait).value, 3);
  EXPECT_EQ(early.recv_for(kNoWait).status, Status::Timeout);
  EXPECT_EQ(*late.recv_for(kNoWait).value, 3);
}

TEST(Broadcast, ASlowReceiverIsToldOnceThenGoesOnWithTheOldestHeld) {
  auto channel = Channel::create(3);
  auto receiver = channel->subscribe();
  // With capacity 3, values 1 and 2 are overwritten. The receiver's next is sequence 0 but the
  // oldest held is 2, so it gets Lagged and is moved on to value 3.
  for (int i = 1; i <= 5; ++i) channel->send(i);
  EXPECT_EQ(receiver.recv_for(kNoWait).status, Status::Lagged);
  for (int expected : {3, 4, 5}) EXPECT_EQ(*receiver.recv_for(kNoWait).value, expected);
}

TEST(Broadcast, CloseWakesAWaitingReceiverAfterItReadsWhatIsLeft) {
  auto channel = Channel::create(4);
  auto receiver = channel->subscribe();
  channel->send(7);
  std::thread closer([&] {
    // The 20 ms delay makes it likely the receiver is already waiting; the result is the same
    // either way within the 5 s timeout.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel->close();
  });
  EXPECT_EQ(*receiver.recv_for(std::chrono::seconds(5)).value, 7);
  EXPECT_EQ(receiver.recv_for(std::chrono::seconds(5)).status, Status::Closed);
  closer.join();
  channel->send(8);  // dropped after close
  EXPECT_EQ(receiver.recv_for(kNoWait).status, Status::Closed);
}

TEST(Broadcast, AWaitingReceiverWakesForASendFromAnotherThread) {
  auto channel = Channel::create(4);
  auto receiver = channel->subscribe();
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel->send(42);
  });
  auto received = receiver.recv_for(std::chrono::seconds(5));
  sender.join();
  ASSERT_EQ(received.status, Status::Value);
  EXPECT_EQ(*received.value, 42);
}

}  // namespace
}  // namespace vorb::base
