/*
 * Exercises the serial link against a simulated driver and line: opening and reopening ports,
 * receiving, transmitting, line control and closing. Feed and Service put bytes into the driver,
 * which reports them through the notify sink; the sink only records the flags. A test then hands
 * them to WMCommNotify itself, so it decides when the receive and drain work happens and what the
 * queues hold at that moment. Received bytes end in the sample rings, and sent bytes in the line's
 * written list.
 */
#include "file_size_limit.h"
#include "serial_link.h"

#include <gtest/gtest.h>

#include "link_test_support.h"

namespace dsplink::test {
namespace {

using ByteList = std::vector<std::uint8_t>;

ByteList Sample(std::uint8_t i, std::uint8_t q) {
  return {0, 0, 0, static_cast<std::uint8_t>(0x40 | i),
          0, 0, 0, static_cast<std::uint8_t>(0x80 | q)};
}

class SerialLinkTest : public DriverFixture {
 protected:
  SerialLinkTest() : link_(*driver_) {
    link_.SetNotifySink([this](int id, std::uint16_t flags) { seen_.push_back({id, flags}); });
  }
  void OpenAndStart() {
    ASSERT_EQ(link_.Open(), std::nullopt);
    link_.StartStream();
  }

  SerialLink link_;
  std::vector<Notification> seen_;
};

TEST_F(SerialLinkTest, OpenBuildsTheLineSettingsAndStartStreamGoesTo19200) {
  link_.SetPortName("COM2");
  ASSERT_EQ(link_.Open(), std::nullopt);
  EXPECT_EQ(link_.CommId(), 1);
  EXPECT_EQ(link_.CommDCB().Id, 1);
  EXPECT_EQ(link_.CommDCB().BaudRate, 1200);
  EXPECT_EQ(link_.CommDCB().ByteSize, 8);
  link_.StartStream();
  EXPECT_EQ(Line("b").rate, 19200u);
  EXPECT_EQ(link_.CommDCB().BaudRate, 19200);
  Line("b").Feed(ByteList(16, 0));
  driver_->Service();
  EXPECT_EQ(seen_, (std::vector<Notification>{{1, CN_RECEIVE}})) << "notified at 16 bytes";
}

TEST_F(SerialLinkTest, UnprintableBytesOfAPortNameAreShownEscaped) {
  struct Case {
    const char* name;
    std::string portName;
    std::string shown;
  };
  // The four-character limit counts bytes: the three-byte character loses its last byte, and the
  // remaining E2 82 no longer form a character, so each is escaped. C2 85 is valid UTF-8 but
  // encodes a control character. The backslash is escaped too, so that it cannot be mistaken for
  // the start of an escape.
  const Case cases[] = {
      {"control bytes", "C\tO\x01", "C\\x09O\\x01"},
      {"DEL and backslash", "\x7F\\", "\\x7F\\x5C"},
      {"byte that is not UTF-8", "CO\xFFM", "CO\\xFFM"},
      {"UTF-8 cut short by the four-character limit", "CO\xE2\x82\xAC", "CO\\xE2\\x82"},
      {"whole UTF-8 character", "C\xC3\x87", "C\xC3\x87"},
      {"C1 control in UTF-8", "C\xC2\x85", "C\\xC2\\x85"},
  };
  for (const Case& c : cases) {
    link_.SetPortName(c.portName);
    const auto error = link_.Open();
    ASSERT_TRUE(error) << c.name;
    EXPECT_EQ(error->substr(0, error->find('\n')), "Unable to open COM port " + c.shown) << c.name;
    // The reason on the second line names the port the same way.
    EXPECT_NE(error->find("\n\"" + c.shown + "\" is not a port name"), std::string::npos)
        << c.name << ": " << *error;
  }
}

TEST_F(SerialLinkTest, APortThatDoesNotOpenGivesTheMessageAndDropsCommands) {
  struct Case {
    const char* name;
    const char* reason;  // the second line
  };
  for (const Case c : {Case{"COM3", "COM3 (/nonexistent/tty): Cannot open /nonexistent/tty: No such "
                                    "file or directory"},
                       Case{"COM4", "COM4 is mapped to no device"},
                       Case{"LPT1", "\"LPT1\" is not a port name (COM1 to COM4)"},
                       Case{"", "no port is chosen (Setup, or comport in tirnak.ini)"}}) {
    const std::string name = c.name;
    link_.SetPortName(name);
    const auto error = link_.Open();
    ASSERT_TRUE(error) << name;
    EXPECT_EQ(*error, "Unable to open COM port " + name + "\n" + c.reason);
    EXPECT_LT(link_.CommId(), 0);
    EXPECT_FALSE(link_.LastError().empty());
    // With a negative CommId these calls must do nothing: no byte may wait in the ring to go out
    // on a port opened later.
    link_.StartStream();
    link_.QueueByte(0x80);
    link_.SetBaud(19200);
    link_.WMCommNotify(CN_RECEIVE | CN_TRANSMIT);
    EXPECT_EQ(link_.Queue().Count(), 0);
  }
}

TEST_F(SerialLinkTest, ANameLongerThanFourCharactersIsCut) {
  link_.SetPortName("COM12");
  EXPECT_EQ(link_.PortName(), "COM1");
}

TEST_F(SerialLinkTest, ReceiveDecodesSamplesIntoTheRings) {
  OpenAndStart();
  ByteList stream;
  for (std::uint8_t k = 1; k <= 3; ++k) {
    const auto s = Sample(k, static_cast<std::uint8_t>(k + 10));
    stream.insert(stream.end(), s.begin(), s.end());
  }
  Line().Feed(stream);
  driver_->Service();
  ASSERT_EQ(seen_.size(), 1u);
  link_.WMCommNotify(seen_[0].flags);
  EXPECT_EQ(link_.Stream().SampleIndex(), 3);
  EXPECT_EQ(link_.Stream().SampleI()[2], 3);
  EXPECT_EQ(link_.Stream().SampleQ()[2], 13);
}

TEST_F(SerialLinkTest, AnOverflowIsFlushedBeforeTheReceiveWorkOfTheSameNotification) {
  OpenAndStart();
  Line().Feed(ByteList{0x01, 0x02});  // a partial word, left in the accumulator
  driver_->Service();
  // Two bytes are below the threshold of 16, so seen_ stays empty and the flag is passed by hand.
  // Reading them now puts groups 01 and 02 in the accumulator before the flood.
  link_.WMCommNotify(CN_RECEIVE);

  ByteList flood;
  for (int k = 0; k < 40; ++k) {
    const auto s = Sample(5, 6);
    flood.insert(flood.end(), s.begin(), s.end());
  }
  Line().Feed(flood);  // 320 bytes: the queue overflows
  driver_->Service();
  ASSERT_EQ(seen_.size(), 1u);
  link_.WMCommNotify(seen_[0].flags);
  EXPECT_EQ(link_.Stream().SampleIndex(), 0) << "nothing of the overflowed queue is decoded";
  EXPECT_EQ(Line().inputDiscards, 1);

  // Decoding resumes with the next bytes; the accumulator was not reset.
  Line().Feed(ByteList{0x03, 0x44, 0, 0, 0, 0x87});
  // Filler with marker 11 completes no word and only brings the count up to the 16 bytes that
  // raise a notification.
  Line().Feed(ByteList(16, 0xC0));
  driver_->Service();
  ASSERT_EQ(seen_.size(), 2u);
  link_.WMCommNotify(seen_[1].flags);
  // Groups 01 and 02 come from before the overflow, 03 and 04 from after it.
  EXPECT_EQ(link_.Stream().SampleI()[0], (0x01 << 18) | (0x02 << 12) | (0x03 << 6) | 0x04);
  EXPECT_EQ(link_.Stream().SampleQ()[0], 7);
}

TEST_F(SerialLinkTest, BothFlagsDecodeFirstThenDrain) {
  OpenAndStart();
  // A full driver queue on a line that takes nothing keeps the four bytes in the ring. The room is
  // given back only after the input is fed, so both kinds of work are waiting when the
  // notification is delivered.
  Line().takePerWrite = 0;
  Line().outputPending = kQueueSize;
  for (std::uint8_t b : {0x08, 0x00, 0x00, 0x40}) link_.QueueByte(b);
  ASSERT_EQ(link_.Queue().Count(), 4);
  Line().Feed(Sample(1, 2));
  Line().Feed(Sample(3, 4));
  Line().outputPending = 0;
  Line().takePerWrite = 1000;
  driver_->Service();

  // WriteComm and FlushComm wake the driver's hook; ReadComm does not. So the index seen at
  // the drain's WriteComm tells whether decoding came first.
  std::vector<std::uint16_t> indexAtWake;
  driver_->SetWakeHook([&] { indexAtWake.push_back(link_.Stream().SampleIndex()); });
  link_.WMCommNotify(CN_RECEIVE | CN_TRANSMIT);
  // The one wake is the drain's WriteComm, and by then both samples were decoded. Draining first
  // would show 0 here.
  EXPECT_EQ(indexAtWake, (std::vector<std::uint16_t>{2}));
  EXPECT_EQ(link_.Queue().Count(), 0);
  driver_->Service();
  EXPECT_EQ(Line().written, (ByteList{0x08, 0x00, 0x00, 0x40}));
}

TEST_F(SerialLinkTest, ANotificationWithNeitherFlagStillClearsErrors) {
  OpenAndStart();
  Line().breakPending = true;
  driver_->Service();
  link_.WMCommNotify(0);
  EXPECT_EQ(driver_->GetCommError(link_.CommId(), nullptr), 0);
}

TEST_F(SerialLinkTest, ReopenMovesToTheNewPortKeepsTheRingAndResumes) {
  OpenAndStart();
  // Leaves a byte in the ring, a full output queue and unread input, so that Reopen has something
  // to discard in both directions.
  Line("a").takePerWrite = 0;
  Line("a").outputPending = kQueueSize;
  link_.QueueByte(0x85);
  Line("a").Feed(ByteList(4, 0));
  driver_->Service();

  link_.SetPortName("COM2");
  EXPECT_EQ(link_.Reopen(), std::nullopt);
  EXPECT_TRUE(Line("a").closed);
  EXPECT_EQ(Line("a").inputDiscards, 1);
  EXPECT_EQ(Line("a").outputDiscards, 1);
  EXPECT_EQ(link_.CommId(), 1);
  EXPECT_EQ(link_.CommDCB().Id, 1);
  EXPECT_EQ(link_.Queue().Count(), 1) << "the ring keeps its bytes across a reopen";
  EXPECT_EQ(Line("b").rate, 19200u);

  link_.Queue().FlushQueue();
  driver_->Service();
  EXPECT_EQ(Line("b").written, (ByteList{0x85}));
  Line("b").Feed(Sample(9, 9));
  Line("b").Feed(Sample(9, 9));
  driver_->Service();
  ASSERT_FALSE(seen_.empty());
  EXPECT_EQ(seen_.back().id, 1);
}

TEST_F(SerialLinkTest, AReopenThatFailsGivesItsMessage) {
  OpenAndStart();
  link_.SetPortName("COM3");
  // Reopen's message names COM3 without the words "COM port" that Open puts in front. The old port
  // is closed by then, so a failed reopen leaves the link with no port.
  EXPECT_EQ(link_.Reopen(),
            "Unable to open COM3\nCOM3 (/nonexistent/tty): Cannot open /nonexistent/tty: No such "
            "file or directory");
  EXPECT_LT(link_.CommId(), 0);
  EXPECT_TRUE(Line("a").closed);
  link_.SetPortName("COM1");
  EXPECT_EQ(link_.Reopen(), std::nullopt) << "from no port to a port";
  EXPECT_EQ(link_.CommId(), 0);
}

TEST_F(SerialLinkTest, CloseResetsTheBoardFirstThenClosesThePort) {
  OpenAndStart();
  bool openAtReset = false;
  // The callback notes the line's state when it runs: a reset that works through the port needs it
  // still open.
  link_.Close([&] { openAtReset = !Line().closed; });
  EXPECT_TRUE(openAtReset);
  EXPECT_TRUE(Line().closed);
  EXPECT_LT(link_.CommId(), 0);
  link_.QueueByte(0x80);
  EXPECT_EQ(link_.Queue().Count(), 0);
  link_.Close({});  // a second close does nothing
}

TEST_F(SerialLinkTest, SetLinesDrivesRtsAndDtrThroughTheDcb) {
  OpenAndStart();
  link_.SetLines(false);
  EXPECT_EQ(link_.CommDCB().Flags, kDcbLinesLow);
  EXPECT_EQ(Line().linesAsserted, false);
  link_.SetLines(true);
  EXPECT_EQ(link_.CommDCB().Flags, kDcbLinesAsserted);
  EXPECT_EQ(Line().linesAsserted, true);
  link_.SetBaud(1200);
  EXPECT_EQ(Line().rate, 1200u);
  EXPECT_EQ(Line().linesAsserted, true) << "a rate change keeps the lines";
}

TEST_F(SerialLinkTest, ALogWriteThatFailsComesUpOnce) {
  OpenAndStart();
  // With a file size limit of 0 the log can be created, but writing to it fails. The limit lasts
  // as long as this object, here to the end of the test.
  const testsupport::FileSizeLimit full(0);
  ASSERT_EQ(link_.Stream().Log().Create(ports_.AppDir() + "/full.log"), std::nullopt);
  Line().Feed(Sample(1, 2));
  Line().Feed(Sample(3, 4));
  driver_->Service();
  link_.WMCommNotify(CN_RECEIVE);
  // Taking the error clears it, so one failure is reported once. The failed log does not stop
  // decoding: both samples still reach the rings.
  EXPECT_TRUE(link_.TakeLogError());
  EXPECT_FALSE(link_.TakeLogError());
  EXPECT_EQ(link_.Stream().SampleIndex(), 2);
}

}  // namespace
}  // namespace dsplink::test
