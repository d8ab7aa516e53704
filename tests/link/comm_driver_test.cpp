/*
 * Runs a CommDriver over fake serial lines and a virtual clock, so that no result depends on
 * hardware or real time. A test sets fields of the fake line to say how the device behaves, calls
 * Service to move bytes between the device and the driver's two queues, and then reads the outcome
 * through the driver's calls and the line's own records. Notifications are looked for after a
 * Service pass, not straight after the bytes are fed or written. Many expected counts are plain
 * numbers that hold only while kQueueSize is 256.
 */
#include <gtest/gtest.h>

#include "comm_port.h"
#include "link_test_support.h"

namespace dsplink::test {
namespace {

// Adds a recording notification sink to the shared fixture. Tests that are not about notifications
// call OpenComm directly and leave seen_ empty.
class CommDriverTest : public DriverFixture {
 protected:
  // The default marks of 16 bytes are what the byte counts in the notification tests are built
  // around, such as 15 and then 16 bytes received, or 20 and then 10 left to send.
  int OpenWithSink(const std::string& name, int rx = 16, int tx = 16) {
    const int id = driver_->OpenComm(name, kQueueSize, kQueueSize);
    // An ASSERT needs a function returning void, so a failed open is only recorded here and the
    // caller goes on with the negative code as its id.
    EXPECT_GE(id, 0) << driver_->LastError();
    driver_->EnableCommNotification(
        id,
        [this](int i, std::uint16_t f) {
          seen_.push_back({i, f});
        },
        rx, tx);
    return id;
  }
  // Grows through the whole test and is not cleared between steps, so the expected sizes are
  // totals since the port was opened.
  std::vector<Notification> seen_;
};

// The identifier is the port number less one, and the case of the name does not matter: "com2"
// gives 1. The cases share one driver and their order counts, because the last one fails only
// while the COM1 of the first is still open.
TEST_F(CommDriverTest, OpenCommGivesAnIdentifierOrANegativeCode) {
  struct Case {
    std::string name;
    int expected;
    std::string reasonContains;
  };
  const std::vector<Case> cases = {
      {"COM1", 0, ""},
      {"com2", 1, ""},
      {"COM3", IE_HARDWARE, "/nonexistent/tty"},
      {"COM4", IE_HARDWARE, "no device"},
      {"COM5", IE_BADID, "not a port name"},
      {"", IE_BADID, "no port is chosen"},
      {"COM1", IE_OPEN, "already open"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(driver_->OpenComm(c.name, kQueueSize, kQueueSize), c.expected) << c.name;
    // The reason is compared only for failures, since a successful open has no message to look
    // for.
    if (c.expected < 0) {
      EXPECT_NE(driver_->LastError().find(c.reasonContains), std::string::npos)
          << c.name << ": " << driver_->LastError();
    }
  }
  EXPECT_EQ(driver_->CloseComm(0), 0);
  EXPECT_EQ(driver_->CloseComm(0), IE_NOPEN);
  // The fixture keeps a shared pointer to the line, so it can still be inspected after the driver
  // has closed the device. The reopening below puts a new line under the same name.
  EXPECT_TRUE(Line("a").closed);
  // A receive queue of size zero is refused, and the refusal must not leave the port taken: the
  // open that follows gets identifier 0 again.
  EXPECT_EQ(driver_->OpenComm("COM1", 0, kQueueSize), IE_MEMORY);
  EXPECT_EQ(driver_->OpenComm("COM1", kQueueSize, kQueueSize), 0) << "reopens after a close";
}

// No port is opened here, so the description is parsed from the text alone. Id counts from zero, a
// blank or a colon may follow the port name, and StopBits is a code, not a count: one stop bit
// gives 0 and two give 2. Parity n gives 0 and E gives 2.
TEST_F(CommDriverTest, BuildCommDcbReadsTheLineDescription) {
  Dcb dcb;
  ASSERT_EQ(driver_->BuildCommDCB("COM1 1200,n,8,1", dcb), 0);
  EXPECT_EQ(dcb.Id, 0);
  EXPECT_EQ(dcb.BaudRate, 1200);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, 0);
  EXPECT_EQ(dcb.StopBits, 0);
  ASSERT_EQ(driver_->BuildCommDCB("com3:57600,E,7,2", dcb), 0);
  EXPECT_EQ(dcb.Id, 2);
  EXPECT_EQ(dcb.BaudRate, 57600);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.Parity, 2);
  EXPECT_EQ(dcb.StopBits, 2);
  for (const char* bad :
       {"", "COM1", "COM9 1200,n,8,1", "COM1 1200,n,8", "COM1 0,n,8,1", "COM1 99999,n,8,1",
        "COM1 1200,x,8,1", "COM1 1200,n,9,1", "COM1 1200,n,8,3", "COM1 12a0,n,8,1"}) {
    Dcb untouched;
    // An unlikely rate that shows whether a refused description has written to the caller's block.
    // Parsing must succeed as a whole before anything is stored.
    untouched.BaudRate = 4321;
    EXPECT_EQ(driver_->BuildCommDCB(bad, untouched), -1) << bad;
    EXPECT_EQ(untouched.BaudRate, 4321) << bad;
  }
}

// A receive notification is posted once the queue holds 16 bytes, and then held back until the
// reader calls ReadComm. The 16 bytes and ten feeds of 20 make 216, which stays under the queue's
// 256, so no overrun turns the read counts negative.
TEST_F(CommDriverTest, ReceiveNotificationAtTheMarkAndOnlyOnceUntilRead) {
  const int id = OpenWithSink("COM1");
  Line().Feed(Bytes(15));
  driver_->Service();
  EXPECT_TRUE(seen_.empty()) << "15 bytes are below the mark";
  Line().Feed(Bytes(1));
  driver_->Service();
  EXPECT_EQ(seen_, (std::vector<Notification>{{id, CN_RECEIVE}}));

  // The window has not read yet: more bytes and more services post nothing more.
  for (int i = 0; i < 10; ++i) {
    Line().Feed(Bytes(20));
    driver_->Service();
  }
  EXPECT_EQ(seen_.size(), 1u);

  std::uint8_t buffer[kQueueSize];
  // Reading re-arms the notification even though it does not empty the queue: 216 - 10 leaves 206,
  // still over the mark, so the next pass posts again.
  EXPECT_EQ(driver_->ReadComm(id, buffer, 10), 10);
  driver_->Service();
  EXPECT_EQ(seen_.size(), 2u) << "still at the mark after the read: one more";
  EXPECT_EQ(driver_->ReadComm(id, buffer, kQueueSize), 206);
  driver_->Service();
  EXPECT_EQ(seen_.size(), 2u) << "empty queue, nothing to say";
}

// Of 300 bytes the queue takes 256 and the last 44 are lost. Bytes() counts up and wraps after
// 255, so a queue that overwrote its oldest bytes would start with 44 instead of 0.
TEST_F(CommDriverTest, BytesBeyondTheQueueAreDroppedAndRaiseRxOver) {
  const int id = driver_->OpenComm("COM1", kQueueSize, kQueueSize);
  Line().Feed(Bytes(300));
  driver_->Service();
  ComStat stat;
  std::uint8_t buffer[kQueueSize];
  EXPECT_EQ(driver_->ReadComm(id, buffer, 4), -4) << "a read with an error pending counts negative";
  EXPECT_EQ(buffer[0], 0) << "the queue keeps the first bytes";
  EXPECT_EQ(driver_->GetCommError(id, &stat), CE_RXOVER);
  // The statistics are filled in by the same call that clears the flags: 256 queued less the 4
  // read leaves 252. With the flags gone, the next read counts positive again.
  EXPECT_EQ(stat.cbInQue, 252);
  EXPECT_EQ(driver_->GetCommError(id, &stat), 0) << "flags are cleared by reading them";
  EXPECT_EQ(driver_->ReadComm(id, buffer, kQueueSize), 252);
  // Index 251 of this read is byte 4 + 251 = 255 of the stream, the last one that fitted.
  EXPECT_EQ(buffer[251], 255);
}

// The second pass shows that one break is latched once and does not come back after its flag was
// read. The statistics pointer may be null when only the flags are wanted.
TEST_F(CommDriverTest, ABreakRaisesCeBreak) {
  const int id = driver_->OpenComm("COM1", kQueueSize, kQueueSize);
  Line().breakPending = true;
  driver_->Service();
  EXPECT_EQ(driver_->GetCommError(id, nullptr), CE_BREAK);
  driver_->Service();
  EXPECT_EQ(driver_->GetCommError(id, nullptr), 0);
}

TEST_F(CommDriverTest, TransmitQueueDrainsNoFasterThanTheDeviceTakes) {
  const int id = driver_->OpenComm("COM1", kQueueSize, kQueueSize);
  Line().takePerWrite = 0;
  // Bytes the device has accepted but not yet sent. They count towards cbOutQue, so 256 queued and
  // 5 pending would make 261, which is reported as 256.
  Line().outputPending = 5;
  const auto data = Bytes(300);
  EXPECT_EQ(driver_->WriteComm(id, data.data(), 300), 256) << "only as many as fit";
  EXPECT_EQ(driver_->WriteComm(id, data.data(), 1), 0);
  ComStat stat;
  driver_->GetCommError(id, &stat);
  EXPECT_EQ(stat.cbOutQue, 256) << "queue and device together, at most the queue size";

  Line().takePerWrite = 100;
  // One pass hands over no more than the device takes in one write, here 100 bytes. That leaves
  // 156 in the queue beside the 5 pending, and two further passes send 100 and 56.
  driver_->Service();
  EXPECT_EQ(Line().written.size(), 100u);
  driver_->GetCommError(id, &stat);
  EXPECT_EQ(stat.cbOutQue, 156 + 5);
  driver_->Service();
  driver_->Service();
  EXPECT_EQ(Line().written, Bytes(256));
}

// The transmit notification belongs to the moment when the output crosses the mark, not to the
// state of being under it. The 40 bytes go down in tens, and the step from 20 to 10 passes 16.
TEST_F(CommDriverTest, TransmitNotificationWhenOutputFallsBelowTheMark) {
  const int id = OpenWithSink("COM1");
  const auto data = Bytes(40);
  Line().takePerWrite = 0;
  driver_->WriteComm(id, data.data(), 40);
  driver_->Service();
  EXPECT_TRUE(seen_.empty());

  Line().takePerWrite = 10;
  for (int i = 0; i < 2; ++i) driver_->Service();  // 20 left
  EXPECT_TRUE(seen_.empty());
  driver_->Service();  // 10 left: below the mark
  EXPECT_EQ(seen_, (std::vector<Notification>{{id, CN_TRANSMIT}}));
  // The first of these passes sends the last 10 bytes and the others find the queue empty. Neither
  // may post again.
  for (int i = 0; i < 5; ++i) driver_->Service();
  EXPECT_EQ(seen_.size(), 1u) << "once per fall below the mark";
  EXPECT_EQ(Line().written, data);
}

TEST_F(CommDriverTest, AWriteThatDidNotFitIsAnsweredWithTransmitOnceItDrains) {
  const int id = OpenWithSink("COM1", 16, 16);
  Line().takePerWrite = 0;
  Line().outputPending = 250;
  const auto data = Bytes(10);
  // All 10 bytes are accepted though the device still holds 250 and the sum exceeds 256, because
  // room is judged by the driver's own queue.
  EXPECT_EQ(driver_->WriteComm(id, data.data(), 10), 10);
  driver_->Service();
  Line().outputPending = 0;
  Line().takePerWrite = 1000;
  driver_->Service();
  EXPECT_EQ(seen_, (std::vector<Notification>{{id, CN_TRANSMIT}}));

  // The window's drain: a write of nothing acts on the notification; nothing new is due.
  driver_->WriteComm(id, data.data(), 0);
  driver_->Service();
  EXPECT_EQ(seen_.size(), 1u);
}

// In one pass the output falls from 32 to 0 and the input rises to 16. The sink must be called
// once with the flags combined, not once for each condition.
TEST_F(CommDriverTest, BothConditionsMakeOneNotificationWithBothFlags) {
  const int id = OpenWithSink("COM1");
  Line().takePerWrite = 0;
  const auto data = Bytes(32);
  driver_->WriteComm(id, data.data(), 32);
  driver_->Service();
  Line().takePerWrite = 1000;
  Line().Feed(Bytes(16));
  driver_->Service();
  EXPECT_EQ(seen_, (std::vector<Notification>{{id, CN_RECEIVE | CN_TRANSMIT}}));
}

TEST_F(CommDriverTest, NotificationsStopWithAnEmptySinkOrZeroThresholds) {
  const int id = OpenWithSink("COM1");
  // An empty sink is a valid request that turns notifications off. The 40 bytes then stay queued
  // unread, so the zero thresholds below are tried with input that would pass a mark of 16.
  EXPECT_TRUE(driver_->EnableCommNotification(id, {}, 16, 16));
  Line().Feed(Bytes(40));
  driver_->Service();
  EXPECT_TRUE(seen_.empty());
  EXPECT_TRUE(driver_->EnableCommNotification(
      id,
      [this](int i, std::uint16_t f) {
        seen_.push_back({i, f});
      },
      0, 0));
  driver_->Service();
  EXPECT_TRUE(seen_.empty());
  EXPECT_FALSE(driver_->EnableCommNotification(3, {}, 0, 0)) << "not open";
}

// Queue 1 is the receive side and 0 the transmit side. Flushing one must leave the other alone,
// which the 20 bytes still in cbOutQue and the separate discard counters show.
TEST_F(CommDriverTest, FlushCommDiscardsEitherQueueAndTheDevicesOwn) {
  const int id = driver_->OpenComm("COM1", kQueueSize, kQueueSize);
  Line().takePerWrite = 0;
  Line().Feed(Bytes(30));
  driver_->Service();
  const auto data = Bytes(20);
  driver_->WriteComm(id, data.data(), 20);
  Line().Feed(Bytes(5));  // still in the device when the queue is flushed

  ASSERT_EQ(driver_->FlushComm(id, 1), 0);
  ComStat stat;
  driver_->GetCommError(id, &stat);
  EXPECT_EQ(stat.cbInQue, 0);
  EXPECT_EQ(stat.cbOutQue, 20);
  EXPECT_EQ(Line().inputDiscards, 1);
  EXPECT_EQ(Line().outputDiscards, 0);
  // Without the device's own discard, this pass would bring the 5 late bytes into the queue that
  // was just flushed.
  driver_->Service();
  driver_->GetCommError(id, &stat);
  EXPECT_EQ(stat.cbInQue, 0) << "the device's own input went too";

  ASSERT_EQ(driver_->FlushComm(id, 0), 0);
  driver_->GetCommError(id, &stat);
  EXPECT_EQ(stat.cbOutQue, 0);
  EXPECT_EQ(Line().outputDiscards, 1);
  EXPECT_LT(driver_->FlushComm(id, 2), 0);
  EXPECT_LT(driver_->FlushComm(2, 0), 0);
}

TEST_F(CommDriverTest, SetCommStateAppliesRateAndLines) {
  const int id = driver_->OpenComm("COM1", kQueueSize, kQueueSize);
  Dcb dcb;
  driver_->BuildCommDCB("COM1 1200,n,8,1", dcb);
  dcb.Id = static_cast<std::uint8_t>(id);
  struct Case {
    std::uint16_t rate;
    std::uint16_t flags;
    int result;
    std::uint32_t deviceRate;
    bool asserted;
  };
  // The rows run in order on one port, so a refused rate must leave the 57600 of the row before.
  // The lines are high unless a disable flag is set, and either flag alone drops them. They follow
  // the flags even when the rate is refused: the 12345 row raises lines that the row above it had
  // lowered.
  const std::vector<Case> cases = {
      {1200, kDcbLinesAsserted, 0, 1200, true},
      {1200, kDcbLinesLow, 0, 1200, false},
      {19200, kDcbLinesAsserted, 0, 19200, true},
      {57600, 0, 0, 57600, true},
      {57600, kDcbRtsDisable, 0, 57600, false},
      {57600, kDcbDtrDisable | 1, 0, 57600, false},
      {12345, kDcbLinesAsserted, IE_BAUDRATE, 57600, true},
      {0, kDcbLinesAsserted, IE_BAUDRATE, 57600, true},
  };
  for (const Case& c : cases) {
    dcb.BaudRate = c.rate;
    dcb.Flags = c.flags;
    EXPECT_EQ(driver_->SetCommState(dcb), c.result) << c.rate << "/" << c.flags;
    EXPECT_EQ(Line().rate, c.deviceRate);
    EXPECT_EQ(Line().linesAsserted, c.asserted) << c.flags;
  }
  dcb.BaudRate = 9600;
  // Parity with 8 data bits is refused as a whole. The rate of 9600 would be acceptable by itself,
  // yet the device stays at 57600.
  dcb.Parity = 2;
  EXPECT_EQ(driver_->SetCommState(dcb), IE_BYTESIZE);
  EXPECT_EQ(Line().rate, 57600u);
  dcb.Parity = 0;
  dcb.Id = 3;
  EXPECT_EQ(driver_->SetCommState(dcb), IE_NOPEN);
}

// Bytes queued before a rate change must go out at the old rate. SetCommState therefore drains the
// queue first, here in writes of 3, 3, 3 and 1, and the line records that 10 bytes had been
// written when its rate changed.
TEST_F(CommDriverTest, ARateChangeWaitsUntilTheQueuedBytesAreWithTheDevice) {
  const int id = driver_->OpenComm("COM1", kQueueSize, kQueueSize);
  Line().takePerWrite = 3;  // a device that takes a few bytes at a time
  const std::vector<std::uint8_t> bytes = Bytes(10, 0x40);
  ASSERT_EQ(driver_->WriteComm(id, bytes.data(), 10), 10);
  Dcb dcb;
  driver_->BuildCommDCB("COM1 1200,n,8,1", dcb);
  dcb.Id = static_cast<std::uint8_t>(id);
  const platform::Micros before = clock_.Now();
  ASSERT_EQ(driver_->SetCommState(dcb), 0);
  EXPECT_EQ(Line().written, bytes);
  EXPECT_EQ(Line().writtenAtRateChanges, (std::vector<std::size_t>{10}));
  // The test does not advance the virtual clock itself, so any movement comes from the driver
  // waiting between writes.
  EXPECT_GT(clock_.Now(), before) << "the full device was waited for on the clock";

  // A device that takes nothing holds the change up only for a while.
  Line().takePerWrite = 0;
  ASSERT_EQ(driver_->WriteComm(id, bytes.data(), 10), 10);
  dcb.BaudRate = 19200;
  ASSERT_EQ(driver_->SetCommState(dcb), 0);
  EXPECT_EQ(Line().rate, 19200u);
  // Measured from before the first change, so both waits together must stay under a second.
  EXPECT_LT(clock_.Now() - before, platform::kMicrosPerSecond);
  ComStat stat;
  driver_->GetCommError(id, &stat);
  EXPECT_EQ(stat.cbOutQue, 10) << "bytes the device did not take stay queued";
}

// Identifiers 0 and 3 are in range but closed, and the others are out of range. GetCommError
// differs from the other calls: it returns 0, not a negative code, and sets the statistics to
// zero, which the starting value of 7 makes visible.
TEST_F(CommDriverTest, CallsOnAPortThatIsNotOpenFailWithoutEffect) {
  std::uint8_t buffer[4] = {};
  ComStat stat;
  stat.cbInQue = 7;
  for (int id : {-10, -1, 0, 3, 4, 255}) {
    EXPECT_LT(driver_->ReadComm(id, buffer, 4), 0);
    EXPECT_LT(driver_->WriteComm(id, buffer, 4), 0);
    EXPECT_EQ(driver_->GetCommError(id, &stat), 0);
    EXPECT_EQ(stat.cbInQue, 0);
    EXPECT_LT(driver_->FlushComm(id, 1), 0);
    EXPECT_LT(driver_->CloseComm(id), 0);
    EXPECT_FALSE(driver_->TakeHangUp(id));
  }
  driver_->Service();
  EXPECT_EQ(driver_->PollDescriptor(), -1);
  EXPECT_EQ(driver_->NextServiceTime(), std::nullopt);
}

// TakeHangUp hands the event over once, while PortDead keeps its answer until the port is closed.
// A dead port still holds its identifier, so the owner has to call CloseComm.
TEST_F(CommDriverTest, AHangUpIsReportedOnceAndThePortStaysOpenButDead) {
  const int id = OpenWithSink("COM1");
  Line().hungUp = true;
  Line().Feed(Bytes(40));
  driver_->Service();
  EXPECT_TRUE(driver_->TakeHangUp(id));
  for (int i = 0; i < 5; ++i) driver_->Service();
  EXPECT_FALSE(driver_->TakeHangUp(id));
  EXPECT_TRUE(seen_.empty()) << "a dead port brings no input";
  EXPECT_TRUE(driver_->PortDead(id)) << "dead stays dead after it was told";
  const auto data = Bytes(8);
  EXPECT_EQ(driver_->WriteComm(id, data.data(), 8), IE_HARDWARE)
      << "a write to a dead port fails: nothing would arrive";
  driver_->Service();
  ComStat stat;
  driver_->GetCommError(id, &stat);
  EXPECT_EQ(stat.cbOutQue, 0);
  EXPECT_EQ(driver_->NextServiceTime(), std::nullopt) << "nothing is retried on a dead port";
  EXPECT_EQ(driver_->CloseComm(id), 0);
  EXPECT_FALSE(driver_->PortDead(id));
}

// Queued output is dropped when the hang-up is noticed. If it stayed, NextServiceTime would go on
// asking for passes that could not deliver it.
TEST_F(CommDriverTest, WhatWaitsToBeSentWhenThePortDiesIsDropped) {
  const int id = OpenWithSink("COM1");
  Line().takePerWrite = 0;
  const auto data = Bytes(40);
  ASSERT_EQ(driver_->WriteComm(id, data.data(), 40), 40);
  driver_->Service();
  ASSERT_TRUE(driver_->NextServiceTime()) << "the queue waits for the device";
  Line().hungUp = true;
  driver_->Service();
  ComStat stat;
  driver_->GetCommError(id, &stat);
  EXPECT_EQ(stat.cbOutQue, 0);
  EXPECT_EQ(driver_->NextServiceTime(), std::nullopt);
  EXPECT_TRUE(Line().written.empty());
}

// NextServiceTime tells a waiting loop how long it may sleep: no value means no timed work, the
// current time means run now, and a later time paces the retries.
TEST_F(CommDriverTest, NextServiceTimeAsksForServiceOnlyWhenThereIsWork) {
  const int id = OpenWithSink("COM1");
  EXPECT_EQ(driver_->NextServiceTime(), std::nullopt);
  const auto data = Bytes(4);
  driver_->WriteComm(id, data.data(), 4);
  EXPECT_EQ(driver_->NextServiceTime(), clock_.Now()) << "a queued write is due at once";
  Line().takePerWrite = 0;
  driver_->Service();
  const auto paced = driver_->NextServiceTime();
  ASSERT_TRUE(paced);
  EXPECT_GT(*paced, clock_.Now()) << "a device that takes nothing is retried later, not spun on";
  Line().takePerWrite = 1000;
  // The clock has not moved, so this pass comes before the paced time. Service tries the device
  // regardless, and the 4 bytes go out.
  driver_->Service();
  EXPECT_EQ(driver_->NextServiceTime(), std::nullopt);
}

// The hook is there to wake a loop that is waiting, which a caller already inside Service does not
// need. The pass below both receives 20 bytes and drains 20, so it has reason to notify in both
// directions and still must not call the hook.
TEST_F(CommDriverTest, TheWakeHookHearsOfWorkButNeverFromInsideService) {
  const int id = OpenWithSink("COM1");
  int wakes = 0;
  bool inService = false;
  int wakesInService = 0;
  driver_->SetWakeHook([&] {
    ++wakes;
    if (inService) ++wakesInService;
  });
  const auto data = Bytes(20);
  driver_->WriteComm(id, data.data(), 20);
  EXPECT_EQ(wakes, 1);
  Line().Feed(Bytes(20));
  inService = true;
  driver_->Service();
  inService = false;
  EXPECT_EQ(wakesInService, 0);
}

}  // namespace
}  // namespace dsplink::test
