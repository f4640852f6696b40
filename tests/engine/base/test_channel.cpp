/*
 * Checks the channel made by make_channel, which returns a sender and a receiver, and checks
 * RepaintHandle. One test sends from many threads and expects nothing lost and each sender's order
 * kept. Others cover the Empty, Received and Disconnected results of try_receive, send failing
 * once the receiver is gone, and the optional-returning try_receive on WorkerMessage. The last
 * shows copies of a repaint handle all calling one shared callback from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "engine/base/channel.h"

using namespace vorn;

TEST(Channel, ManySendersOneReceiverLosesNothing) {
  auto [sender, receiver] = make_channel<int>();
  constexpr int threads = 6, per_thread = 2000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([s = sender, t] {
      for (int i = 0; i < per_thread; ++i) EXPECT_TRUE(s.send(t * per_thread + i));
    });

  std::set<int> seen;
  std::vector<int> last(threads, -1);
  int value = 0;
  auto drain = [&] {
    while (receiver.try_receive(value) == ReceiveStatus::Received) {
      // Thread t sends t*2000 up to t*2000+1999, so dividing by per_thread finds the sender: 4321
      // / 2000 = 2.
      const int t = value / per_thread;
      EXPECT_GT(value, last[t]);  // each sender's order is kept
      last[t] = value;
      seen.insert(value);
    }
  };
  while (seen.size() < threads * per_thread) drain();
  for (auto& w : workers) w.join();
  // The set hides duplicates, so a value sent twice is caught only by the order check above.
  drain();
  EXPECT_EQ(seen.size(), size_t(threads * per_thread));
}

TEST(Channel, DisconnectsWhenSendersAreGoneAndDropsAfterReceiverIsGone) {
  auto [sender, receiver] = make_channel<int>();
  int out = 0;
  EXPECT_EQ(receiver.try_receive(out), ReceiveStatus::Empty);
  {
    Sender<int> copy = sender;
    EXPECT_TRUE(copy.send(7));
  }
  EXPECT_EQ(receiver.try_receive(out), ReceiveStatus::Received);
  EXPECT_EQ(out, 7);
  { auto gone = std::move(sender); }
  EXPECT_EQ(receiver.try_receive(out), ReceiveStatus::Disconnected);

  auto [s2, r2] = make_channel<int>();
  { auto dropped = std::move(r2); }
  // send reports false once the receiver has been destroyed.
  EXPECT_FALSE(s2.send(1));
}

TEST(Channel, CarriesWorkerMessages) {
  auto [sender, receiver] = make_channel<WorkerMessage>();
  ScanDone scan;
  scan.targets.push_back(failed_target_summary("x", "why"));
  EXPECT_TRUE(sender.send(std::move(scan)));
  auto got = receiver.try_receive();
  ASSERT_TRUE(got);
  ASSERT_TRUE(std::holds_alternative<ScanDone>(*got));
  EXPECT_EQ(std::get<ScanDone>(*got).targets.at(0).path, "x");
  EXPECT_FALSE(receiver.try_receive());
}

TEST(RepaintHandle, CopiesShareOneRequestAndWorkFromThreads) {
  std::atomic<int> requests{0};
  RepaintHandle handle([&] { requests.fetch_add(1); });
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([copy = handle] {
      for (int i = 0; i < 100; ++i) copy.request_repaint();
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(requests.load(), 400);
  // A default-built handle has no callback, and requesting a repaint on it must do nothing.
  RepaintHandle empty;
  empty.request_repaint();  // does nothing
}
