// Start-up, "Reboot EVM" and shutdown on the instrument: the byte stream the board receives,
// what is reported, and what is refused while a boot runs.
#include <QTimer>
#include <algorithm>
#include <ostream>

#include "file_size_limit.h"
#include "load_image.h"

#include "receiver_fixture.h"

namespace instrument::testing {
namespace {

using StartupTest = ReceiverTest;

// With no tirnak.ini the start still completes: one error is reported, the port stays closed, and
// a tick runs on empty data, whose peak falls at the 1000 Hz centre.
TEST_F(StartupTest, NoSettingsFileRunsWithoutPortAndStillTicks) {
  Receiver& r = Start();
  ASSERT_EQ(ui_.errors, (std::vector<std::string>{"Unable to open COM port \nno port is chosen "
                                                 "(Setup, or comport in tirnak.ini)"}));
  EXPECT_FALSE(r.PortOpen());
  EXPECT_TRUE(r.Started());
  EXPECT_FALSE(r.Booting());
  r.Tick();
  EXPECT_EQ(ui_.Readout(Readout::PeakFreq), "1000.00 Hz");
}

TEST_F(StartupTest, StartValuesAreReportedAndThePicturesCleared) {
  Receiver& r = Start();
  EXPECT_EQ(ui_.Readout(Readout::CentreFreq), "1000.00");
  EXPECT_EQ(ui_.Readout(Readout::ScanWidth), "Scan Width 80 Hz");
  EXPECT_EQ(ui_.Readout(Readout::DisplayGain), "Display Gain 0 dB");
  EXPECT_EQ(ui_.Readout(Readout::SampleInterval), "Sample Interval 1.28 secs");
  EXPECT_EQ(ui_.paused, (std::vector<bool>{false}));
  EXPECT_GE(ui_.dopplergramPictures, 1);
  EXPECT_GE(ui_.spectrumPictures, 1);
  // The dopplergram's baseline is drawn, x = 0..630.
  const QImage& image = r.DopplergramPicture();
  EXPECT_EQ(image.pixel(0, 205), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(630, 205), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(631, 205), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(10, 10), qRgb(255, 255, 255));
  EXPECT_EQ(r.SpectrumPicture().pixel(100, 100), qRgb(255, 255, 255));
}

TEST_F(StartupTest, BootModeBootsTheBoardBeforeAnyCommand) {
  WriteBoardIni(/*boot=*/true, /*gain=*/5);
  Receiver& r = Start();
  EXPECT_TRUE(ui_.errors.empty()) << ui_.Errors();
  EXPECT_EQ(ui_.bootsStarted, 1);
  EXPECT_EQ(ui_.bootsEnded, (std::vector<int>{0}));
  Run(200'000);
  const auto events = quenmark::testing::TraceEvents(TracePath());
  const auto running = std::find(events.begin(), events.end(), "board state running");
  ASSERT_NE(running, events.end()) << "the board never ran";
  // Until the loaded program runs, the link must stay at the loader's rate, so no change to 19200
  // may be traced before that event.
  EXPECT_EQ(std::count(events.begin(), running, "host rate 19200"), 0);
  // After the boot, the start commands: 1000 Hz, scan width 0, gain 5.
  EXPECT_EQ(HostBytesAfter("board state running"), "08 00 00 40 80 C5");
  EXPECT_EQ(r.LineRate(), 19200);
}

// Start-up byte streams after the boot or without it, and what is shown.
struct StartCase {
  const char* name;
  bool boot;
  int gain;
  const char* options;
  const char* error;  // "" for none
  const char* bytes;  // after the stream rate is set
};
// Printed as its name, so that the case's test name is the same in every build.
inline void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartStreamTest : public ReceiverTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartStreamTest, SendsTheStartCommands) {
  const StartCase& c = GetParam();
  WriteBoardIni(c.boot, c.gain, c.options);
  Receiver& r = Start();
  EXPECT_EQ(ui_.Errors(), c.error);
  EXPECT_EQ(r.LineRate(), 19200);
  // Six bytes of ten bits each take about 3 ms at 19200 bit/s, so 50 ms lets the whole start
  // sequence leave.
  Run(50'000);
  EXPECT_EQ(HostBytesAfter("host rate 19200"), c.bytes);
}

// The last byte is 0xC0 plus the gain: 15 gives CF, and 40 is cut to 15 and gives CF too. When the
// board never answers the boot, the timeout is reported, but the stream rate is still set and the
// same commands go out, ending in C0 for gain 0.
INSTANTIATE_TEST_SUITE_P(
    Streams, StartStreamTest,
    ::testing::Values(StartCase{"BootModeOff", false, 15, "", "", "08 00 00 40 80 CF"},
                      StartCase{"GainClamped", false, 40, "", "", "08 00 00 40 80 CF"},
                      StartCase{"BootWithoutAnswer", true, 0, "answer=none",
                                "Timeout from EVM during boot (tirnak.cld)", "08 00 00 40 80 C0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, MissingLoadFileIsReported) {
  WriteBoardIni(/*boot=*/true);
  // SetUp copied the file into this test's own directory, so removing it touches no other test.
  ASSERT_TRUE(QFile::remove(QString::fromStdString(AppPath("tirnak.cld"))));
  Start();
  EXPECT_EQ(ui_.Errors(), "Can't find load file (tirnak.cld)");
}

TEST_F(StartupTest, FirstColumnsTimeMarksCountFromAfterThePortBox) {
  clock_.SetTimeOfDay((11 * 3600 + 59 * 60 + 59) * platform::kMicrosPerSecond);
  // The missing port raises an error during Start, and this callback plays a user who leaves the
  // box open for 31 seconds. The time of day goes from 11:59:59 to 12:00:30 meanwhile, so counting
  // from before the box would put noon inside the first column and mark it.
  ui_.onError = [&](const std::string&) { clock_.Advance(31 * platform::kMicrosPerSecond); };
  Receiver& r = Start();
  ASSERT_EQ(ui_.errors.size(), 1u);
  clock_.Advance(platform::kMicrosPerSecond);
  r.Tick();
  ASSERT_EQ(r.Dopplergram().DopplerColumn(), 1);
  for (int row = analysis::kTimeStripTop; row < analysis::kTitleStripTop; ++row)
    EXPECT_EQ(r.DopplergramPicture().pixel(0, row), qRgb(255, 255, 255)) << "row " << row;
}

TEST_F(StartupTest, BootModeOffNeverGoesToALoadRateAndClampsTheGain) {
  WriteBoardIni(/*boot=*/false, /*gain=*/40);
  Receiver& r = Start();
  EXPECT_TRUE(ui_.errors.empty()) << ui_.Errors();
  EXPECT_EQ(r.Tuning().InputGain(), 15);
  Run(50'000);
  const auto events = quenmark::testing::TraceEvents(TracePath());
  // No boot: the host never goes to a load rate (what a board in its boot state makes of
  // the commands is its own affair).
  EXPECT_EQ(std::count(events.begin(), events.end(), "host rate 57600"), 0);
  EXPECT_EQ(std::count(events.begin(), events.end(), "host rate 1200"), 0);
}

TEST_F(StartupTest, BootOnABoardThatNeverAcknowledgesIsReported) {
  WriteBoardIni(/*boot=*/true, /*gain=*/0, "ack=none");
  Receiver& r = Start();
  EXPECT_EQ(ui_.Errors(), "EVM did not acknowledge (tirnak.cld)");
  const std::uint16_t before = r.Link().Stream().SampleIndex();
  Run(500'000);
  EXPECT_EQ(r.Link().Stream().SampleIndex(), before) << "nothing runs: no samples";
}

// Boot mode off raises DTR and RTS and leaves them up: a board loaded and started before
// goes on streaming.
TEST_F(StartupTest, BootModeOffOnAPreloadedBoardStreams) {
  WriteBoardIni(/*boot=*/false, /*gain=*/0, "preloaded");
  Receiver& r = Start();
  EXPECT_TRUE(ui_.errors.empty()) << ui_.Errors();
  const std::uint16_t before = r.Link().Stream().SampleIndex();
  Run(2'000'000);
  // 100 samples a second at scan width 80 Hz, less what the start-up cut.
  EXPECT_GT(static_cast<std::uint16_t>(r.Link().Stream().SampleIndex() - before), 150);
  EXPECT_EQ(Count("board reset"), 0);
}

TEST_F(StartupTest, LinesAfterStartUpFollowTheBootMode) {
  // Without a boot the stream's line settings raise DTR and RTS; after a boot the loader's
  // reset leaves them low.
  for (const bool boot : {false, true}) {
    WriteBoardIni(boot);
    Start();
    Run(200'000);
    std::string last = "none";
    for (const auto& e : quenmark::testing::TraceEvents(TracePath()))
      if (e.rfind("host lines ", 0) == 0) last = e;
    EXPECT_EQ(last, boot ? "host lines off" : "host lines on") << "boot " << boot;
    receiver_.reset();
  }
}

// The one error is the missing port; a second start that ran would report it again.
TEST_F(StartupTest, StartRunsOnce) {
  Receiver& r = Start();
  r.Start();
  EXPECT_EQ(ui_.errors.size(), 1u);
}

using RebootTest = ReceiverTest;

TEST_F(RebootTest, WithoutPortSaysSoAndDoesNothing) {
  Receiver& r = Start();
  ui_.errors.clear();
  // The result is true although no boot ran; false is what a request made during a boot gets, as
  // tested further down.
  EXPECT_TRUE(r.Reboot());
  EXPECT_EQ(ui_.Errors(), "No COM port set");
  EXPECT_EQ(ui_.bootsStarted, 0);
}

TEST_F(RebootTest, FailedThenSuccessfulReboot) {
  WriteBoardIni(/*boot=*/true, /*gain=*/2);
  Receiver& r = Start();
  Run(100'000);
  ASSERT_EQ(Count("board state running"), 1);

  const QString cld = QString::fromStdString(AppPath("tirnak.cld"));
  ASSERT_TRUE(QFile::rename(cld, cld + QStringLiteral(".away")));
  r.Reboot();
  EXPECT_EQ(ui_.Errors(), "Can't find load file (tirnak.cld)");
  EXPECT_EQ(r.LineRate(), 1200) << "the link stays where the loader left it";
  Run(1'000'000);
  // The first second lets anything still under way finish. The index taken then has to stand still
  // for another second, and it serves again at the end to show that decoding resumed.
  const auto index = r.Link().Stream().SampleIndex();
  Run(1'000'000);
  EXPECT_EQ(r.Link().Stream().SampleIndex(), index) << "nothing decoded after a failed reboot";

  ASSERT_TRUE(QFile::rename(cld + QStringLiteral(".away"), cld));
  r.LengthenInterval();  // the reboot resets the interval to that of the scan width
  r.Reboot();
  EXPECT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(r.LineRate(), 19200);
  EXPECT_EQ(ui_.Readout(Readout::SampleInterval), "Sample Interval 1.28 secs");
  EXPECT_EQ(ui_.bootsEnded.back(), 0);
  Run(2'000'000);
  EXPECT_EQ(Count("board state running"), 2);
  // The current tuning goes to the new program: frequency, scan width, input gain.
  EXPECT_EQ(HostBytesAfter("board state running"), "08 00 00 40 80 C2");
  EXPECT_NE(r.Link().Stream().SampleIndex(), index) << "decoding resumed";
}

// The dispatch hook runs inside the loader's waits, so its requests arrive while Reboot is still
// on the stack. Shutdown is then only noted, and carried out when the boot has returned; closing
// the port at once would take it away from the running loader.
TEST_F(RebootTest, DuringABootSecondBootAndSetupAreRefusedAndShutdownWaits) {
  WriteBoardIni(/*boot=*/true);
  Receiver& r = Start();
  Run(100'000);
  bool ran = false;
  dispatch = [&] {
    if (ran || !r.Booting()) return;
    // Set before the calls below, so that a dispatch they cause finds the hook already done and
    // does not repeat them.
    ran = true;
    EXPECT_FALSE(r.Reboot());
    EXPECT_FALSE(r.ApplySetup(2, false, 0));
    r.Shutdown();
    EXPECT_TRUE(r.PortOpen()) << "closed during the boot";
    EXPECT_FALSE(r.IsStopped());
  };
  EXPECT_TRUE(r.Reboot());
  // Without this check, a hook that was never reached would skip its expectations unnoticed.
  EXPECT_TRUE(ran);
  EXPECT_TRUE(ui_.errors.empty()) << ui_.Errors();
  EXPECT_EQ(Count("board state loading"), 2) << "start-up and this reboot, nothing else";
  // The shutdown asked for during the boot ran once it had returned.
  EXPECT_TRUE(r.IsStopped());
  EXPECT_EQ(ui_.stopped, 1);
  EXPECT_FALSE(r.PortOpen());
  EXPECT_EQ(r.Setup().portName, "COM1") << "Setup was not applied";
}

TEST_F(RebootTest, ANotificationHandledDuringTheBootLeavesTheLoadersAnswersAlone) {
  // Notifications posted before the reboot turned them off come in during the loader's
  // waits, after the port's pump has run in the same turn of the loop (time passes there
  // too): reading the port's errors or its receive queue then would take the board's
  // answers (the break, the start's acknowledgement) from the loader.
  WriteBoardIni(/*boot=*/true);
  Receiver& r = Start();
  Run(100'000);
  int handled = 0;
  dispatch = [&] {
    if (!r.Booting()) return;
    ++handled;
    const platform::Micros until = clock_.Now() + 60'000;  // past the next tick
    while (clock_.Now() < until) r.WaitForEvent(until - clock_.Now());
    r.CommNotify(dsplink::CN_RECEIVE | dsplink::CN_TRANSMIT);
  };
  EXPECT_TRUE(r.Reboot());
  EXPECT_GT(handled, 0);
  EXPECT_TRUE(ui_.errors.empty()) << ui_.Errors();
  EXPECT_EQ(ui_.bootsEnded.back(), 0);
  EXPECT_EQ(Count("board state running"), 2);
}

using ShutdownTest = ReceiverTest;

TEST_F(ShutdownTest, ResetsTheBoardClosesThePortAndTheLogOnce) {
  WriteBoardIni(/*boot=*/true);
  Receiver& r = Start();
  Run(100'000);
  const std::string log = AppPath("samples.log");
  ASSERT_EQ(r.StartLog(log), std::nullopt);
  Run(500'000);  // the running board's words go to the log
  // Marks where the trace stands, so that only what the shutdown adds is compared below.
  const auto before = quenmark::testing::TraceEvents(TracePath()).size();
  r.Shutdown();
  EXPECT_TRUE(r.IsStopped());
  EXPECT_FALSE(r.PortOpen());
  EXPECT_FALSE(r.Logging());
  EXPECT_EQ(ui_.logging, (std::vector<bool>{true, false}));
  EXPECT_EQ(ui_.stopped, 1);
  const std::string bytes = quenmark::testing::ReadWholeFile(log);
  EXPECT_FALSE(bytes.empty());
  // A sample word is three bytes, so a remainder would mean the log was cut inside a word.
  EXPECT_EQ(bytes.size() % 3, 0u) << "whole words";
  // The reset pulse (lines up, then down at 1200 bit/s) before the port closed.
  const auto after = quenmark::testing::TraceEvents(TracePath());
  std::vector<std::string> lines;
  for (std::size_t i = before; i < after.size(); ++i)
    if (after[i].rfind("host lines", 0) == 0 || after[i].rfind("host rate", 0) == 0)
      lines.push_back(after[i]);
  EXPECT_EQ(lines, (std::vector<std::string>{"host lines on", "host lines off", "host rate 1200"}));
  r.Shutdown();
  // Destroys the receiver, so r must not be used from here on. Neither the second Shutdown nor the
  // destructor may add to the trace.
  receiver_.reset();
  EXPECT_EQ(quenmark::testing::TraceEvents(TracePath()).size(), after.size()) << "once";
  EXPECT_EQ(ui_.stopped, 1);
}

TEST_F(ShutdownTest, AFailedLogWriteIsShownOnceAndLoggingStops) {
  WriteBoardIni(/*boot=*/true);
  Receiver& r = Start();
  // The limit holds until the test ends. Opening the log still succeeds, since an empty file fits
  // in zero bytes; the failure comes later, when decoded words are written during Run.
  const testsupport::FileSizeLimit full(0);
  ASSERT_EQ(r.StartLog(AppPath("full.log")), std::nullopt);
  Run(2'000'000);
  EXPECT_EQ(ui_.errors.size(), 1u) << ui_.Errors();
  EXPECT_FALSE(r.Logging());
  EXPECT_EQ(ui_.logging, (std::vector<bool>{true, false}));
  const auto index = r.Link().Stream().SampleIndex();
  Run(1'000'000);
  EXPECT_NE(r.Link().Stream().SampleIndex(), index) << "decoding goes on";
  EXPECT_EQ(ui_.errors.size(), 1u);
}

}  // namespace
}  // namespace instrument::testing
