// Setup's changes on the instrument: the values it shows, the settings file written, and a
// changed port reopened with its board given the tuning. Every COMn is the simulated board
// with a trace of its own.
#include "load_image.h"
#include "receiver_fixture.h"

namespace instrument::testing {
namespace {

class SetupTest : public ReceiverTest {
 protected:
  std::string PortTrace(int n) const { return AppPath("com" + std::to_string(n) + ".trace"); }
  // tirnakLines is the body of the first section, each line ended by a newline. Call this before
  // the receiver starts, because the tests expect these values from start-up on.
  void WriteSettings(const std::string& tirnakLines) {
    std::string ini = "[tirnak]\n" + tirnakLines + "\n[ports]\n";
    for (int n = 1; n <= 4; ++n)
      ini += "COM" + std::to_string(n) + "=sim:trace=" + PortTrace(n) + "\n";
    WriteIni(ini);
  }
  std::string Ini() const { return quenmark::testing::ReadWholeFile(AppPath("tirnak.ini")); }
  // Reading from 0 covers everything the port was sent, not just the latest change, so tests
  // compare whole streams.
  std::string PortBytes(int n) const { return quenmark::testing::HostBytesFrom(PortTrace(n), 0); }
  bool PortOpened(int n) const { return std::ifstream(PortTrace(n)).good(); }
};

TEST_F(SetupTest, ShowsWhatTheSettingsFileSaid) {
  WriteSettings("comport=COM2\nztkboot=TRUE\ngain=7\n");
  Receiver& r = Make();
  r.Start();
  const SetupValues v = r.Setup();
  EXPECT_EQ(v.portName, "COM2");
  EXPECT_TRUE(v.bootMode);
  EXPECT_EQ(v.inputGain, 7);
}

TEST_F(SetupTest, SamePortSendsTheGainAndWritesAllKeys) {
  WriteSettings("comport=COM1\nztkboot=FALSE\ngain=3\n");
  Receiver& r = Start();
  Run(50'000);
  const std::string sent = PortBytes(1);
  ASSERT_TRUE(r.ApplySetup(1, false, 3));
  Run(50'000);
  // An unchanged port and gain still send the gain command, 0xC0 + 3, but nothing else: the
  // frequency and scan width are not repeated.
  EXPECT_EQ(PortBytes(1), sent + " C3");
  EXPECT_NE(Ini().find("comport=COM1\nztkboot=FALSE\ngain=3\n"), std::string::npos) << Ini();
  EXPECT_TRUE(ui_.errors.empty());
}

TEST_F(SetupTest, NewPortBootModeAndGainAreWrittenAndTheNewBoardGetsTheTuning) {
  WriteSettings("comport=COM2\nztkboot=FALSE\ngain=0\n");
  Receiver& r = Start();
  Run(50'000);
  r.SetCentreFreq(1234.5);
  // Choosing the open port again does not reopen it.
  ASSERT_TRUE(r.ApplySetup(2, false, 0));
  EXPECT_FALSE(PortOpened(3));
  const std::string before = PortBytes(2);
  ASSERT_TRUE(r.ApplySetup(3, false, 6));
  Run(50'000);
  EXPECT_EQ(r.PortName(), "COM3");
  EXPECT_EQ(r.Tuning().InputGain(), 6);
  EXPECT_TRUE(r.PortOpen());
  EXPECT_EQ(PortBytes(2), before) << "the old board got nothing of the change";
  EXPECT_EQ(PortBytes(3), "C6 09 38 04 46 80");
  // The new port runs the stream: commands go out at once.
  r.NarrowScan();
  Run(50'000);
  EXPECT_EQ(PortBytes(3), "C6 09 38 04 46 80 81");

  // In boot mode the new port's board is booted, then tuned as after "Reboot EVM" (which
  // sets the interval of the scan width again).
  ASSERT_TRUE(r.ApplySetup(4, true, 6));
  Run(50'000);
  EXPECT_TRUE(r.BootMode());
  EXPECT_EQ(quenmark::testing::EventCount(PortTrace(4), "board state running"), 1);
  EXPECT_EQ(quenmark::testing::HostBytesAfter(PortTrace(4), "host rate 19200"), "09 38 04 46 81 C6");
  EXPECT_NE(Ini().find("[tirnak]\ncomport=COM4\nztkboot=TRUE\ngain=6\n"), std::string::npos)
      << Ini();
  EXPECT_NE(Ini().find("COM1=sim"), std::string::npos) << "other lines kept";
  EXPECT_TRUE(ui_.errors.empty()) << ui_.Errors();
}

TEST_F(SetupTest, ANewSectionGetsItsKeysInTheirOrder) {
  // Nothing of [tirnak] yet: the writer makes the section and the keys, in the order written.
  WriteIni("[ports]\nCOM1=sim:trace=" + PortTrace(1) + "\n");
  Receiver& r = Start();
  ASSERT_TRUE(r.ApplySetup(1, true, 6));
  EXPECT_EQ(Ini(), "[ports]\nCOM1=sim:trace=" + PortTrace(1) +
                       "\n[tirnak]\ncomport=COM1\nztkboot=TRUE\ngain=6\n");
}

TEST_F(SetupTest, APortThatDoesNotOpenIsReportedAndTheChoiceKept) {
  // Written directly, because WriteSettings maps all four ports and this test needs COM2 without a
  // device.
  WriteIni("[tirnak]\ncomport=COM1\n[ports]\nCOM1=sim\nCOM2=\n");
  Receiver& r = Start();
  ASSERT_TRUE(ui_.errors.empty()) << ui_.Errors();
  r.ApplySetup(2, false, 0);
  EXPECT_EQ(ui_.Errors(), "Unable to open COM2\nCOM2 is mapped to no device");
  EXPECT_FALSE(r.PortOpen());
  EXPECT_NE(Ini().find("comport=COM2\n"), std::string::npos) << Ini();
}

TEST_F(SetupTest, BackFromAPortThatDidNotOpenTheBoardIsBootedAndStreamsAgain) {
  // Closing COM1 for COM2 reset its board; in boot mode the way back boots it again.
  WriteIni("[tirnak]\ncomport=COM1\nztkboot=TRUE\n[ports]\nCOM1=sim:trace=" + PortTrace(1) +
           "\nCOM2=\n");
  Receiver& r = Start();
  Run(platform::kMicrosPerSecond);
  ASSERT_TRUE(ui_.errors.empty()) << ui_.Errors();
  ASSERT_TRUE(r.ApplySetup(2, true, 0));
  r.Tick();
  EXPECT_TRUE(ui_.caption.ends_with("  COM2 not open")) << ui_.caption;
  ASSERT_TRUE(r.ApplySetup(1, true, 0));
  Run(platform::kMicrosPerSecond);
  const auto index = r.Link().Stream().SampleIndex();
  Run(2 * platform::kMicrosPerSecond);
  EXPECT_NE(r.Link().Stream().SampleIndex(), index) << "samples come again";
  EXPECT_EQ(ui_.bootsEnded, (std::vector<int>{0, 0}));
  EXPECT_EQ(ui_.Errors(), "Unable to open COM2\nCOM2 is mapped to no device");
  r.Tick();
  EXPECT_EQ(ui_.caption.find("COM"), std::string::npos) << ui_.caption;
}

TEST_F(SetupTest, TheCaptionMarksAPortThatDidNotOpen) {
  struct Case {
    std::string ini;
    std::string mark;
  };
  const Case cases[] = {
      {"[tirnak]\ncomport=COM3\n[ports]\nCOM3=\n", "  COM3 not open"},
      {"[tirnak]\nztkboot=FALSE\n", "  no COM port"},
  };
  for (const Case& c : cases) {
    WriteIni(c.ini);
    Receiver& r = Start();
    r.Tick();
    EXPECT_TRUE(ui_.caption.ends_with(c.mark)) << ui_.caption;
  }
}

TEST_F(SetupTest, KeepingThePortKeepsANameOutsideTheChoices) {
  WriteSettings("comport=COM7\nztkboot=FALSE\n");
  Receiver& r = Start();
  ASSERT_EQ(ui_.Errors(),
            "Unable to open COM port COM7\n\"COM7\" is not a port name (COM1 to COM4)");
  // Port 0 keeps the current name, as COM7 has no number from 1 to 4 to pass instead. A reopen
  // would fail again and add a second error.
  r.ApplySetup(0, false, 0);
  EXPECT_EQ(r.PortName(), "COM7");
  EXPECT_EQ(ui_.errors.size(), 1u) << "no reopen";
  EXPECT_NE(Ini().find("comport=COM7\n"), std::string::npos);
}

}  // namespace
}  // namespace instrument::testing
