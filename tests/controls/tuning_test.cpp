/*
 * Drives the tuning logic through recording hooks and checks what it lets out: command bytes,
 * beeps and captions. The fixture's hooks write to shared members, and StartUp brings the object
 * to a known state and empties the byte list, so that a test then sees the bytes of its own calls.
 * The top two bits of a byte tell the command: 0x40 closes a frequency, whose four bytes carry six
 * bits each, 0x80 marks a scan width and 0xC0 an input gain. Interval and display gain changes
 * send nothing.
 */
#include "tuning.h"

#include <gtest/gtest.h>

#include <vector>

#include "tuning_texts.h"

namespace controls {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Records what the window would show.
struct RecordingView : TuningView {
  void ShowCentreFreq(const std::string& t) override { cfreq.push_back(t); }
  void ShowSampleInterval(const std::string& t) override { label1.push_back(t); }
  void ShowScanWidth(const std::string& t) override { label3.push_back(t); }
  void ShowDisplayGain(const std::string& t) override { label4.push_back(t); }
  // Whole histories rather than the latest texts, so the sizes show whether a caption was written
  // again. back() needs an earlier call that wrote the caption, since it is undefined on an empty
  // vector.
  std::vector<std::string> cfreq, label1, label3, label4;
};

class TuningTest : public ::testing::Test {
 protected:
  TuningTest()
      : tuning([this](std::uint8_t b) { sent.push_back(b); }, [this] { ++beeps; }, &view) {}

  // The start-up calls, in their order.
  void StartUp(std::uint8_t gain = 0) {
    tuning.SetSampleInterval(1);
    tuning.SetCentreFreq(1000.0);
    tuning.SetDisplayGain(0.0);
    tuning.SetScanWidth(0);
    tuning.SetInputGain(gain);
    // Drops the six start-up bytes. Captions and beeps stay as they are, so tests read the
    // captions through back().
    sent.clear();
  }

  Bytes sent;
  int beeps = 0;
  RecordingView view;
  // Declared last because its constructor takes &view and hooks that reach sent and beeps: members
  // are built in declaration order and destroyed in reverse, so those three outlive it.
  Tuning tuning;
};

TEST_F(TuningTest, StartUpTextsAndBytes) {
  EXPECT_EQ(tuning.CentreFreqCaption(), "1000.0");  // the design-time text
  tuning.SetSampleInterval(1);
  tuning.SetCentreFreq(1000.0);
  tuning.SetDisplayGain(0.0);
  tuning.SetScanWidth(0);
  tuning.SetInputGain(7);
  // 1000 Hz becomes 1000 / 8000 * 2^24 = 0x200000, in six-bit groups 08 00 00 00, the last one
  // marked with 0x40. Width 0 follows as 0x80 and gain 7 as 0xC7.
  EXPECT_EQ(sent, (Bytes{0x08, 0x00, 0x00, 0x40, 0x80, 0xC7}));
  EXPECT_EQ(view.cfreq.back(), "1000.00");
  EXPECT_EQ(view.label3.back(), "Scan Width 80 Hz");
  EXPECT_EQ(view.label4.back(), "Display Gain 0 dB");
  EXPECT_EQ(view.label1.back(), "Sample Interval 1.28 secs");
  EXPECT_EQ(tuning.SampleIntervalCaption(), "Sample Interval 1.28 secs");
  EXPECT_EQ(tuning.InputGain(), 7);
}

TEST_F(TuningTest, EveryScanWidthStep) {
  struct Row {
    std::uint8_t code;
    double rate;
    const char* label3;
    double freqStep;
    std::uint16_t interval;
    const char* label1;
  };
  // Each code halves the rate. The width is 0.8 of the rate, the arrow step a tenth of the width
  // and the interval 2^code: code 3 gives 100 / 8 = 12.5, 10 Hz, 1 Hz and 8, shown as 8 * 1.28 =
  // 10.24 secs.
  const Row rows[] = {
      {0, 100, "Scan Width 80 Hz", 8, 1, "Sample Interval 1.28 secs"},
      {1, 50, "Scan Width 40 Hz", 4, 2, "Sample Interval 2.56 secs"},
      {2, 25, "Scan Width 20 Hz", 2, 4, "Sample Interval 5.12 secs"},
      {3, 12.5, "Scan Width 10 Hz", 1, 8, "Sample Interval 10.24 secs"},
      {4, 6.25, "Scan Width 5 Hz", 0.5, 16, "Sample Interval 20.48 secs"},
      {5, 3.125, "Scan Width 2.5 Hz", 0.25, 32, "Sample Interval 40.96 secs"},
  };
  StartUp();
  for (const Row& r : rows) {
    // Leaves a count of 1 for SetScanWidth to clear. The interval is lengthened first because at
    // interval 1 the tick would fall due at once and restart the count at 0.
    tuning.LengthenInterval();
    tuning.CountTick();
    sent.clear();
    tuning.SetScanWidth(r.code);
    EXPECT_EQ(tuning.SampleRate(), r.rate);
    EXPECT_EQ(tuning.ScanWidthCaption(), r.label3);
    EXPECT_EQ(view.label3.back(), r.label3);
    EXPECT_EQ(sent, Bytes{static_cast<std::uint8_t>(0x80 + r.code)});
    EXPECT_EQ(tuning.SampleInterval(), r.interval);
    EXPECT_EQ(tuning.IntervalCount(), 0);
    EXPECT_EQ(view.label1.back(), r.label1);
    const double before = tuning.CentreFreq();
    tuning.StepFreqUp();
    // Exact comparison works because the start and the steps, 8 down to 0.25 Hz, are exact in
    // binary.
    EXPECT_EQ(tuning.CentreFreq() - before, r.freqStep);
  }
}

TEST(SampleIntervalText, EveryRowOfTheTable) {
  struct Row {
    std::uint16_t n;
    const char* text;
  };
  // The text is n * 1.28 s, in minutes from 64 and in hours from 4096: 64 gives 81.92 s = 1.37
  // mins, 4096 gives 5242.88 s = 1.46 hrs.
  for (const Row& r :
       {Row{1, "Sample Interval 1.28 secs"}, Row{2, "Sample Interval 2.56 secs"},
        Row{4, "Sample Interval 5.12 secs"}, Row{8, "Sample Interval 10.24 secs"},
        Row{16, "Sample Interval 20.48 secs"}, Row{32, "Sample Interval 40.96 secs"},
        Row{64, "Sample Interval 1.37 mins"}, Row{128, "Sample Interval 2.73 mins"},
        Row{256, "Sample Interval 5.46 mins"}, Row{512, "Sample Interval 10.92 mins"},
        Row{1024, "Sample Interval 21.85 mins"}, Row{2048, "Sample Interval 43.69 mins"},
        Row{4096, "Sample Interval 1.46 hrs"}, Row{8192, "Sample Interval 2.91 hrs"},
        Row{16384, "Sample Interval 5.83 hrs"}, Row{32768, "Sample Interval 11.65 hrs"}})
    EXPECT_EQ(SampleIntervalText(r.n), r.text);
}

TEST_F(TuningTest, IntervalSpinWalksTheWholeTableAndBeepsAtItsEnds) {
  StartUp();
  tuning.ShortenInterval();
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(tuning.SampleInterval(), 1);
  // n is 32 bits wide so that doubling 32768 gives 65536 and ends the loop; in 16 bits it would
  // wrap to 0 and run on.
  for (std::uint32_t n = 2; n <= 32768; n *= 2) {
    tuning.LengthenInterval();
    EXPECT_EQ(tuning.SampleInterval(), n);
    EXPECT_EQ(view.label1.back(), SampleIntervalText(static_cast<std::uint16_t>(n)));
  }
  // A refused step would write the same text, so the number of recorded texts is what shows that
  // the caption was left alone.
  const auto labels = view.label1.size();
  tuning.LengthenInterval();
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(tuning.SampleInterval(), 32768);
  EXPECT_EQ(view.label1.size(), labels);
  EXPECT_TRUE(sent.empty());
}

TEST_F(TuningTest, DisplayGainLabelsAndLimits) {
  StartUp();
  // The gain counts in tens of dB, from -6 to 9.
  for (int g = -6; g <= 9; ++g) {
    tuning.SetDisplayGain(g);
    EXPECT_EQ(view.label4.back(), "Display Gain " + std::to_string(10 * g) + " dB");
  }
  EXPECT_EQ(tuning.DisplayGainCaption(), "Display Gain 90 dB");
  tuning.RaiseDisplayGain();
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(tuning.DisplayGainCaption(), "Display Gain 90 dB");
  // Fifteen steps lead from 9 to exactly -6, which is still allowed; the beep comes with the step
  // after it.
  for (int i = 0; i < 15; ++i) tuning.LowerDisplayGain();
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(tuning.DisplayGainCaption(), "Display Gain -60 dB");
  tuning.LowerDisplayGain();
  EXPECT_EQ(beeps, 2);
  EXPECT_EQ(tuning.DisplayGain(), -6.0);
  EXPECT_TRUE(sent.empty());
}

TEST_F(TuningTest, WidthSpinStopsSilentlyAtBothEnds) {
  StartUp();
  tuning.WidenScan();
  EXPECT_TRUE(sent.empty());
  // Narrowing raises the code, one byte a step. At either end the arrow does nothing, without the
  // beep that the interval and gain arrows give.
  for (int i = 0; i < 5; ++i) tuning.NarrowScan();
  EXPECT_EQ(tuning.ScanWidthCode(), 5);
  EXPECT_EQ(sent, (Bytes{0x81, 0x82, 0x83, 0x84, 0x85}));
  tuning.NarrowScan();
  EXPECT_EQ(tuning.ScanWidthCode(), 5);
  EXPECT_EQ(sent.size(), 5u);
  tuning.WidenScan();
  EXPECT_EQ(sent.back(), 0x84);
  EXPECT_EQ(beeps, 0);
}

TEST_F(TuningTest, FreqSpinPassesZeroOnceAndComesBack) {
  StartUp();
  tuning.SetCentreFreq(3.0);
  sent.clear();
  // The arrow tests the frequency before the step, not the result: 3 is above 0, so 3 - 8 = -5 is
  // taken, and from -5 the next step down is refused. Limiting the result to 0 would break the way
  // back to 3.
  tuning.StepFreqDown();
  EXPECT_EQ(tuning.CentreFreq(), -5.0);
  EXPECT_EQ(tuning.CentreFreqCaption(), "-5.00");
  // -5 Hz scales to -10485.76, rounded to -10486. In 24-bit two's complement that is 0xFFD70A, in
  // six-bit groups 3F 3D 1C 0A.
  EXPECT_EQ(sent, (Bytes{0x3F, 0x3D, 0x1C, 0x4A}));
  tuning.StepFreqDown();
  EXPECT_EQ(tuning.CentreFreq(), -5.0);
  EXPECT_EQ(sent.size(), 4u);
  tuning.StepFreqUp();
  EXPECT_EQ(tuning.CentreFreq(), 3.0);
  EXPECT_EQ(beeps, 0);
}

TEST_F(TuningTest, FreqSpinPasses4000Once) {
  StartUp();
  tuning.SetCentreFreq(3996.0);
  sent.clear();
  tuning.StepFreqUp();
  EXPECT_EQ(tuning.CentreFreq(), 4004.0);
  // 4004 Hz scales to 8396996.6, rounded to 8396997. As 4000 Hz is 2^23, this word already has its
  // top bit set.
  EXPECT_EQ(sent, (Bytes{0x20, 0x02, 0x03, 0x45}));
  tuning.StepFreqUp();
  EXPECT_EQ(tuning.CentreFreq(), 4004.0);
  tuning.StepFreqDown();
  EXPECT_EQ(tuning.CentreFreq(), 3996.0);
  EXPECT_EQ(beeps, 0);
}

TEST_F(TuningTest, FreqSpinAtExactlyALimitStaysSilently) {
  // The tests are strict: at 0 Hz the down arrow and at 4000 Hz the up arrow do nothing.
  StartUp();
  tuning.SetCentreFreq(0.0);
  sent.clear();
  tuning.StepFreqDown();
  EXPECT_EQ(tuning.CentreFreq(), 0.0);
  tuning.SetCentreFreq(4000.0);
  sent.clear();
  tuning.StepFreqUp();
  EXPECT_EQ(tuning.CentreFreq(), 4000.0);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(beeps, 0);
}

TEST_F(TuningTest, EnterAcceptsAFrequencyInsideTheRange) {
  struct Case {
    const char* text;
    double freq;
    const char* shown;
  };
  // Rounding touches the caption only: 3999.999 is stored as typed though the box shows 4000.00,
  // the limit that would itself be refused.
  for (const Case& c : {Case{"1234.5", 1234.5, "1234.50"}, Case{"   1500", 1500, "1500.00"},
                        Case{"+1500", 1500, "1500.00"}, Case{"1.5e3", 1500, "1500.00"},
                        Case{"3999.999", 3999.999, "4000.00"}, Case{"0.001", 0.001, "0.00"}}) {
    StartUp();
    EXPECT_TRUE(tuning.EnterCentreFreq(c.text)) << c.text;
    EXPECT_EQ(tuning.CentreFreq(), c.freq);
    EXPECT_EQ(view.cfreq.back(), c.shown);
    EXPECT_EQ(sent.size(), 4u);
  }
  StartUp();
  tuning.EnterCentreFreq("1234.5");
  EXPECT_EQ(sent, (Bytes{0x09, 0x38, 0x04, 0x46}));
  EXPECT_EQ(beeps, 0);
}

TEST_F(TuningTest, EnterRefusesAndRestoresTheBoxWithABeep) {
  StartUp();
  // An exact tie in binary, which the caption rounds up to 1003.13; rounding half to even would
  // give 1003.12.
  tuning.SetCentreFreq(1003.125);
  sent.clear();
  int expectedBeeps = 0;
  // The limits themselves are refused. "1500 " fails for its trailing space although leading
  // spaces pass, and "1e4" is a number but too large.
  for (const char* text : {"0", "4000", "-10", "abc", "1,5", "1500 ", "", "4000.0001", "1e4"}) {
    view.cfreq.push_back(text);  // what the user typed
    EXPECT_FALSE(tuning.EnterCentreFreq(text)) << '"' << text << '"';
    EXPECT_EQ(beeps, ++expectedBeeps);
    EXPECT_EQ(view.cfreq.back(), "1003.13");
    EXPECT_EQ(tuning.CentreFreq(), 1003.125);
  }
  EXPECT_TRUE(sent.empty());
}

TEST_F(TuningTest, IntervalAfterAWidthChangeThenFreeDoubling) {
  StartUp();
  tuning.SetScanWidth(3);
  EXPECT_EQ(tuning.ScanWidthCaption(), "Scan Width 10 Hz");
  EXPECT_EQ(tuning.SampleIntervalCaption(), "Sample Interval 10.24 secs");
  // The width set the interval to 8, but does not bind it: 4, 2, 1 follow without a beep or a
  // byte.
  for (int i = 0; i < 3; ++i) tuning.ShortenInterval();
  EXPECT_EQ(tuning.SampleInterval(), 1);
  EXPECT_EQ(tuning.SampleIntervalCaption(), "Sample Interval 1.28 secs");
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(sent, Bytes{0x83});
}

TEST_F(TuningTest, CountTickRestartsAtTheInterval) {
  StartUp();
  tuning.SetSampleInterval(4);
  std::vector<bool> due;
  for (int i = 0; i < 9; ++i) due.push_back(tuning.CountTick());
  // The fourth and eighth ticks are due and restart the count, so the ninth leaves it at 1. Were
  // that 1 kept under the new interval of 2, the very next tick would be due.
  EXPECT_EQ(due, (std::vector<bool>{false, false, false, true, false, false, false, true, false}));
  EXPECT_EQ(tuning.IntervalCount(), 1);
  tuning.SetSampleInterval(2);  // a full new interval starts
  EXPECT_EQ(tuning.IntervalCount(), 0);
  EXPECT_FALSE(tuning.CountTick());
  EXPECT_TRUE(tuning.CountTick());
}

TEST_F(TuningTest, RebootResendsFrequencyAndWidth) {
  StartUp(5);
  tuning.SetScanWidth(2);
  tuning.SetCentreFreq(1234.5);
  tuning.LengthenInterval();
  sent.clear();
  tuning.SetCentreFreq(tuning.CentreFreq());
  // Setting the same code still sends its byte, and also puts the interval back from 8 to 2^2 = 4.
  tuning.SetScanWidth(tuning.ScanWidthCode());
  EXPECT_EQ(sent, (Bytes{0x09, 0x38, 0x04, 0x46, 0x82}));
  EXPECT_EQ(tuning.SampleInterval(), 4);
}

TEST_F(TuningTest, ResendToBoardQueuesGainFrequencyAndWidthAndChangesNothing) {
  StartUp(5);
  tuning.SetScanWidth(2);
  tuning.SetCentreFreq(1234.5);
  tuning.LengthenInterval();
  sent.clear();
  const std::size_t captions = view.label1.size() + view.label3.size() + view.cfreq.size();
  // Unlike the two setters called again above, this sends the gain as well, ahead of the rest, and
  // leaves the interval at 8.
  tuning.ResendToBoard();
  EXPECT_EQ(sent, (Bytes{0xC5, 0x09, 0x38, 0x04, 0x46, 0x82}));
  EXPECT_EQ(tuning.SampleInterval(), 8) << "the interval chosen is kept";
  EXPECT_EQ(view.label1.size() + view.label3.size() + view.cfreq.size(), captions);
}

TEST_F(TuningTest, SetInputGainSendsEvenWhenUnchanged) {
  StartUp(3);
  tuning.SetInputGain(3);
  tuning.SetInputGain(0);
  tuning.SetInputGain(15);
  EXPECT_EQ(sent, (Bytes{0xC3, 0xC0, 0xCF}));
  // The marker 0xC0 leaves six bits for the gain, so 64 does not fit. Both calls must throw before
  // a byte goes out.
  EXPECT_THROW(tuning.SetInputGain(64), std::out_of_range);
  EXPECT_THROW(tuning.SetScanWidth(16), std::out_of_range);
  EXPECT_EQ(sent.size(), 3u);
}

TEST(Tuning, WorksWithoutHooks) {
  Tuning tuning;
  tuning.SetCentreFreq(1500.0);
  tuning.RaiseDisplayGain();
  // A refused entry beeps and restores the box in the fixture, so here it must cope with neither
  // hook being set.
  EXPECT_FALSE(tuning.EnterCentreFreq("x"));
  EXPECT_EQ(tuning.CentreFreqCaption(), "1500.00");
}

}  // namespace
}  // namespace controls
