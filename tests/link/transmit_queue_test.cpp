/*
 * Follows bytes from QueueByte through the 256-slot ring into the driver's output queue and out to
 * the line. The tests steer the flow with outputPending, which takes up room in the driver, and
 * takePerWrite, which sets how much the line accepts; Service then moves the driver's bytes on. A
 * flush moves only what the driver has room for, and the rest waits in the ring between tail and
 * head.
 */
#include "transmit_queue.h"

#include <gtest/gtest.h>

#include "link_test_support.h"

namespace dsplink::test {
namespace {

TEST(NextIndex, StepsAndWraps) {
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> cases = {
      {0, 1}, {1, 2}, {127, 128}, {254, 255}, {255, 0}};
  for (auto [i, next] : cases) EXPECT_EQ(NextIndex(i), next) << i;
}

class TransmitQueueTest : public DriverFixture {
 protected:
  void Open() {
    CommId = static_cast<std::int16_t>(driver_->OpenComm("COM1", kQueueSize, kQueueSize));
    ASSERT_EQ(CommId, 0);
    driver_->SetWakeHook([this] { ++wakes_; });
  }
  // Fills the driver's 256-byte output queue with bytes the device will not take.
  void FillDriverOutput() {
    Line().takePerWrite = 0;
    const auto filler = Bytes(kQueueSize, 0xA0);
    ASSERT_EQ(driver_->WriteComm(CommId, filler.data(), kQueueSize), kQueueSize);
  }

  // Stays -1 until Open and must be declared before queue_. The queue is built from it while no
  // port is open, and sees the value that Open stores later.
  std::int16_t CommId = -1;
  TransmitQueue queue_{*driver_, CommId};
  int wakes_ = 0;  // one per WriteComm the queue makes (and other driver work)
};

TEST_F(TransmitQueueTest, WithNoPortOpenNothingIsQueued) {
  queue_.QueueByte(0x08);
  queue_.FlushQueue();
  EXPECT_EQ(queue_.Count(), 0);
  EXPECT_EQ(queue_.QueueHead(), 0);
}

TEST_F(TransmitQueueTest, BytesGoStraightToTheDriverWhenThereIsRoom) {
  Open();
  for (std::uint8_t b : {0x08, 0x00, 0x00, 0x40}) queue_.QueueByte(b);
  EXPECT_EQ(queue_.Count(), 0);
  driver_->Service();
  EXPECT_EQ(Line().written, (std::vector<std::uint8_t>{0x08, 0x00, 0x00, 0x40}));
}

TEST_F(TransmitQueueTest, HeldQueueSendsNothingAndLeavesTheErrorFlagsAlone) {
  Open();
  queue_.QueueByte(0x81);  // sent before the hold
  Line().breakPending = true;
  driver_->Service();
  queue_.Hold(true);
  // While held, bytes are dropped rather than kept: 0x08 does not reach the line even after
  // Hold(false).
  queue_.QueueByte(0x08);
  queue_.FlushQueue();
  EXPECT_EQ(queue_.Count(), 0);
  EXPECT_EQ(driver_->GetCommError(CommId, nullptr) & CE_BREAK, CE_BREAK)
      << "a pending break is the handshake's answer";
  queue_.Hold(false);
  queue_.QueueByte(0xC3);
  driver_->Service();
  EXPECT_EQ(Line().written, (std::vector<std::uint8_t>{0x81, 0xC3}));
}

TEST_F(TransmitQueueTest, WithTheDriverFullNothingMovesButWriteCommIsStillCalled) {
  Open();
  FillDriverOutput();
  // Counted from here because filling the driver's queue wakes the hook too. QueueByte flushes
  // once by itself, which with the explicit flush makes two.
  const int before = wakes_;
  queue_.QueueByte(0x81);
  queue_.FlushQueue();
  EXPECT_EQ(queue_.Count(), 1);
  EXPECT_EQ(wakes_ - before, 2) << "one WriteComm (of 0 bytes) per flush";
  ComStat stat;
  driver_->GetCommError(CommId, &stat);
  EXPECT_EQ(stat.cbOutQue, kQueueSize);
}

TEST_F(TransmitQueueTest, TheRingHolds255AndDropsTheNext) {
  Open();
  FillDriverOutput();
  // 255 bytes move the head to 255 with the tail at 0. One more would bring the head round to the
  // tail, which is how an empty ring looks, so one slot stays free.
  for (int k = 0; k < 255; ++k) queue_.QueueByte(static_cast<std::uint8_t>(k));
  EXPECT_EQ(queue_.Count(), 255);
  const auto ring = queue_.TxQueue();
  const auto head = queue_.QueueHead();
  queue_.QueueByte(0xEE);
  EXPECT_EQ(queue_.Count(), 255);
  EXPECT_EQ(queue_.TxQueue(), ring);
  EXPECT_EQ(queue_.QueueHead(), head);
  EXPECT_EQ(queue_.QueueTail(), 0);
}

TEST_F(TransmitQueueTest, With250WaitingInTheDriverAtMostSixMove) {
  Open();
  Line().takePerWrite = 0;
  Line().outputPending = kQueueSize;
  for (int k = 0; k < 10; ++k) queue_.QueueByte(static_cast<std::uint8_t>(0x10 + k));
  ASSERT_EQ(queue_.Count(), 10);

  // 256 - 250 leaves room for six bytes; the other four stay in the ring until the next flush.
  Line().outputPending = 250;
  queue_.FlushQueue();
  EXPECT_EQ(queue_.Count(), 4);
  EXPECT_EQ(queue_.QueueTail(), 6);

  Line().outputPending = 0;
  Line().takePerWrite = 1000;
  driver_->Service();
  EXPECT_EQ(Line().written, (std::vector<std::uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15}));
  queue_.FlushQueue();
  driver_->Service();
  EXPECT_EQ(Line().written.size(), 10u);
  EXPECT_EQ(Line().written.back(), 0x19);
}

TEST_F(TransmitQueueTest, IndexesGoOnAt0After255) {
  Open();
  std::vector<std::uint8_t> sent;
  for (int k = 0; k < 250; ++k) {
    queue_.QueueByte(static_cast<std::uint8_t>(k));
    sent.push_back(static_cast<std::uint8_t>(k));
    // Servicing after each byte keeps the ring and the driver empty, so only the indexes advance.
    driver_->Service();
  }
  ASSERT_EQ(queue_.QueueHead(), 250);
  Line().takePerWrite = 0;
  Line().outputPending = kQueueSize;
  // Slots 250 to 255 take F0 to F5 and slots 0 to 3 take F6 to F9, which leaves the head at 4.
  for (int k = 0; k < 10; ++k) {
    queue_.QueueByte(static_cast<std::uint8_t>(0xF0 + k));
    sent.push_back(static_cast<std::uint8_t>(0xF0 + k));
  }
  EXPECT_EQ(queue_.QueueHead(), 4);
  EXPECT_EQ(queue_.QueueTail(), 250);
  EXPECT_EQ(queue_.TxQueue()[255], 0xF5);
  EXPECT_EQ(queue_.TxQueue()[0], 0xF6);
  EXPECT_EQ(queue_.Count(), 10);

  Line().takePerWrite = 1000;
  Line().outputPending = 0;
  queue_.FlushQueue();
  driver_->Service();
  EXPECT_EQ(queue_.QueueTail(), 4);
  EXPECT_EQ(Line().written, sent);
}

}  // namespace
}  // namespace dsplink::test
