// The running DSP program on the virtual clock: its levels, bins, rates and commands as the
// host sees them through its own decoder rule and spectrum.

#include "dsp_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "dsp_commands.h"
#include "dsp_test_support.h"
#include "synthetic_sources.h"

namespace {

using board::DspProgram;
using board::SampleWords;
using platform::kMicrosPerSecond;
using platform::Micros;

constexpr Micros kStart = 5'000'000;  // the program's start on the board clock [µs]
// One FFT bin at the start-up rate: 100 samples/s spread over 256 bins is 0.390625 Hz. A tone at a
// whole multiple of this from the centre falls on a single bin.
constexpr double kBinHz = 100.0 / 256.0;

Micros Seconds(double s) {
  return kStart + static_cast<Micros>(s * kMicrosPerSecond);
}

std::unique_ptr<DspProgram> ToneProgram(double hz, double db) {
  return std::make_unique<DspProgram>(std::make_unique<board::ToneSource>(hz, db), kStart);
}

// Each call returns only the samples produced since the previous call on the same program, so a
// test can run the clock past a transient and drop the result. The strict decoder also requires
// each call to end on a whole sample.
std::vector<SampleWords> Samples(DspProgram& program, Micros until) {
  std::vector<std::uint8_t> bytes;
  program.Produce(until, bytes);
  std::vector<SampleWords> samples;
  std::string why;
  EXPECT_TRUE(boardtest::DecodeStrict(bytes, samples, why)) << why;
  return samples;
}

// All the bytes carry the same time t, so a command of several groups arrives as if in an instant.
void Send(DspProgram& program, std::initializer_list<std::uint8_t> bytes, Micros t) {
  for (auto b : bytes) program.HostByte(b, t);
}

int PeakBin(const std::array<double, 256>& levels) {
  return static_cast<int>(std::max_element(levels.begin(), levels.end()) - levels.begin());
}

TEST(DspProgram, ToneAboveCentreLandsOnBinTenAtTheLevelItsWordsPredict) {
  // 3.90625 Hz = 10 bins of 100/256 Hz above the start-up centre of 1000 Hz.
  auto program = ToneProgram(1000.0 + 10 * kBinHz, -20.0);
  const auto samples = Samples(*program, Seconds(5.0));
  // HostLevels and WordAmplitude index back 256 samples without a bounds check, so a short run has
  // to stop the test here.
  ASSERT_GE(samples.size(), 499u);
  const auto levels = boardtest::HostLevels(samples, samples.size());
  EXPECT_EQ(PeakBin(levels), 10);
  const double amplitude = boardtest::WordAmplitude(samples, samples.size());
  // With an amplitude near 52429 the prediction is 20 log10(52429 / 32) - 40, about 24.3 dB.
  EXPECT_NEAR(levels[10], boardtest::PredictedLevel(amplitude), 0.1);
  // A full-scale sine gives 2^19 at gain 0, so -20 dB gives a tenth of it.
  EXPECT_NEAR(20 * std::log10(amplitude / (board::kFullScaleAmplitude * 0.1)), 0.0, 0.05);
}

TEST(DspProgram, SixDecibelsMoreInputReadsSixDecibelsMore) {
  auto quiet = ToneProgram(1000.0 + 10 * kBinHz, -26.0);
  auto loud = ToneProgram(1000.0 + 10 * kBinHz, -20.0);
  const auto a = Samples(*quiet, Seconds(4.0));
  const auto b = Samples(*loud, Seconds(4.0));
  const double difference =
      boardtest::HostLevels(b, b.size())[10] - boardtest::HostLevels(a, a.size())[10];
  EXPECT_NEAR(difference, 6.0, 0.1);
}

TEST(DspProgram, EachGainStepAddsOneAndAHalfDecibels) {
  auto reference = ToneProgram(1000.0 - 20 * kBinHz, -30.0);
  const auto base = Samples(*reference, Seconds(4.0));
  // A tone below the centre shows up in the upper half of the FFT: offset -20 is bin 236.
  const double baseLevel = boardtest::HostLevels(base, base.size())[boardtest::BinOfOffset(-20)];
  for (int gain = 1; gain <= 15; ++gain) {
    auto program = ToneProgram(1000.0 - 20 * kBinHz, -30.0);
    // Sent before anything is produced, so the gain holds from the first sample on. A fresh
    // program for each gain keeps the steps independent.
    Send(*program, {dsplink::InputGainCommand(gain)}, kStart);
    const auto s = Samples(*program, Seconds(4.0));
    const double level = boardtest::HostLevels(s, s.size())[boardtest::BinOfOffset(-20)];
    EXPECT_NEAR(level - baseLevel, 1.5 * gain, 0.02) << "gain " << gain;
  }
}

TEST(DspProgram, GainTakesEffectAtTheSampleAfterItsCommand) {
  auto program = ToneProgram(1000.0 + 5 * kBinHz, -20.0);
  auto before = Samples(*program, Seconds(2.0));
  Send(*program, {dsplink::InputGainCommand(4)}, Seconds(2.0));
  auto after = Samples(*program, Seconds(2.5));
  ASSERT_FALSE(after.empty());
  const auto magnitude = [](SampleWords w) { return std::hypot(double(w.I), double(w.Q)); };
  EXPECT_NEAR(magnitude(after.front()) / magnitude(before.back()), std::pow(10.0, 6.0 / 20), 1e-3);
}

TEST(DspProgram, StartsAtOneHundredSamplesPerSecondPacedOnItsInput) {
  auto program = ToneProgram(1000.0, -20.0);
  // The first sample is complete with input 79, taken at 79 input periods after the start.
  EXPECT_EQ(program->NextOutputTime(), kStart + 79 * board::kInputPeriod);
  std::vector<std::uint8_t> bytes;
  program->Produce(kStart + 79 * board::kInputPeriod - 1, bytes);
  EXPECT_TRUE(bytes.empty());
  program->Produce(kStart + 79 * board::kInputPeriod, bytes);
  EXPECT_EQ(bytes.size(), 8u);
  EXPECT_EQ(program->NextOutputTime(), kStart + 159 * board::kInputPeriod);
  EXPECT_EQ(program->LineRate(), 19200u);
}

TEST(DspProgram, ScanWidthCodeThreeGivesTwelveAndAHalfSamplesPerSecond) {
  auto program = ToneProgram(1000.0 + 1.0, -20.0);
  Samples(*program, Seconds(1.0));
  Send(*program, {dsplink::ScanWidthCommand(3)}, Seconds(1.0));
  EXPECT_EQ(program->frontEnd().Decimation(), 640);
  // Ten seconds at the new rate are discarded, so the count that follows starts well clear of the
  // switch.
  Samples(*program, Seconds(11.0));
  EXPECT_EQ(Samples(*program, Seconds(91.0)).size(), 1000u);  // 80 s at 12.5 per second
  const auto first = program->NextOutputTime();
  // Producing up to exactly the due time emits that sample, which moves the next due time on by
  // one output period.
  Samples(*program, *first);
  EXPECT_EQ(*program->NextOutputTime() - *first, 80'000);  // [µs]
}

TEST(DspProgram, ScanWidthAndGainValuesOutOfRangeAreIgnored) {
  auto program = ToneProgram(1000.0, -20.0);
  // The two valid commands come first: width 2 and gain 3. The others carry widths 6 and 63 and
  // gains 16 and 63; if one were accepted, clamped or masked, it would overwrite the values
  // checked below.
  Send(*program, {0x82, 0xC3, 0x86, 0xBF, 0xD0, 0xFF}, kStart);
  EXPECT_EQ(program->frontEnd().ScanWidthCode(), 2);
  EXPECT_EQ(program->frontEnd().InputGain(), 3);
}

TEST(DspProgram, FrequencyGroupsCollectUntilTheMarkedLastOne) {
  auto program = ToneProgram(1000.0, -20.0);
  const auto command = dsplink::FrequencyCommand(1234.5);  // 09 38 04 46
  Send(*program, {command[0], command[1]}, kStart);
  // Half a command must not disturb the tuning; the step changes only once the group with the
  // marker has arrived.
  EXPECT_EQ(program->frontEnd().PhaseStep(), board::kStartPhaseStep);
  // Other commands between the groups leave them alone.
  Send(*program, {0x81, 0xC2, command[2], command[3]}, kStart);
  // The low six bits of the groups, 09 38 04 06, join to 0x278106. That is 1234.5 / 8000 of a turn
  // in units of 2^-24, rounded.
  EXPECT_EQ(program->frontEnd().PhaseStep(), 0x278106u);
  // A negative frequency arrives in 24-bit two's complement.
  const auto negative = dsplink::FrequencyCommand(-5.0);
  Send(*program, {negative[0], negative[1], negative[2], negative[3]}, kStart);
  // -5 / 8000 of 2^24 is -10485.76, which rounds to -10486, or 0xFFD70A modulo 2^24.
  EXPECT_EQ(program->frontEnd().PhaseStep(), 0xFFD70Au);
}

TEST(DspProgram, RetuningMovesTheToneToThePredictedBin) {
  struct Case {
    double centre;  // [Hz]
    int bin;
  };
  // The tone is at 1003.90625 Hz: +5 bins from 1001.953125, -10 bins from 1007.8125.
  for (const Case c : {Case{1001.953125, 5}, Case{1007.8125, 246}, Case{1003.90625, 0}}) {
    auto program = ToneProgram(1000.0 + 10 * kBinHz, -20.0);
    Samples(*program, Seconds(1.0));
    const auto command = dsplink::FrequencyCommand(c.centre);
    for (std::size_t k = 0; k < command.size(); ++k) {
      // The groups arrive 500 µs apart while the program is running, unlike the single instant
      // that Send uses.
      program->HostByte(command[k], Seconds(1.0) + 500 * static_cast<Micros>(k));
    }
    // About 400 samples follow the retuning and the spectrum uses the last 256, so the transition
    // is left out.
    const auto s = Samples(*program, Seconds(5.0));
    EXPECT_EQ(PeakBin(boardtest::HostLevels(s, s.size())), c.bin) << c.centre;
  }
}

// Strongest displayed level [dB] of a full-scale tone at hz, after settling, at a code.
double DisplayedLevel(double hz, int code) {
  auto program = ToneProgram(hz, 0.0);
  Send(*program, {dsplink::ScanWidthCommand(code)}, kStart);
  const double rate = 100.0 / (1 << code);
  // 296 output periods: about 40 for the filters to settle, then the 256 that HostLevels reads. At
  // code 5 the rate is 3.125 samples/s, so this is 94.72 s of board time.
  const auto s = Samples(*program, Seconds((256 + 40) / rate));
  const auto levels = boardtest::HostLevels(s, s.size());
  double strongest = -1e9;
  // Only the displayed offsets count. Whatever folds into the bins beyond 102 on either side is
  // never shown and may be stronger.
  for (int offset = -102; offset <= 102; ++offset) {
    strongest = std::max(strongest, levels[boardtest::BinOfOffset(offset)]);
  }
  return strongest;
}

TEST(DspProgram, TonesThatWouldFoldIntoTheDisplayedBandStayAHundredDecibelsDown) {
  for (int code : {0, 5}) {
    const double rate = 100.0 / (1 << code);
    const double inBand = DisplayedLevel(1000.0 + 10 * rate / 256, code);
    // Full scale is 2^19 / 32 = 16384, so the expected level is about 44.3 dB.
    EXPECT_NEAR(inBand, boardtest::PredictedLevel(board::kFullScaleAmplitude), 0.1);
    // Offsets from the centre in output rates, both sides, out to the ends of the input band.
    for (double offset : {0.6, 0.62, 0.75, 1.0, 1.3, 1.6, 2.0, 3.4, 7.9, 16.0, 16.3, 31.6}) {
      // The smallest offset is the hardest: 0.6 of the rate is 153.6 bins and folds to -102.4,
      // just outside the displayed edge.
      for (double hz : {1000.0 + offset * rate, 1000.0 - offset * rate}) {
        if (hz < 0.0) continue;
        EXPECT_LE(DisplayedLevel(hz, code) - inBand, -100.0) << hz << " Hz, code " << code;
      }
    }
    // Except for 40 and 3999 Hz, these lie a whole number of output rates from the centre at both
    // codes, so any leakage would land on the centre bin itself.
    for (double hz : {0.0, 40.0, 600.0, 1600.0, 2600.0, 3000.0, 3999.0, 4000.0}) {
      EXPECT_LE(DisplayedLevel(hz, code) - inBand, -100.0) << hz << " Hz, code " << code;
    }
  }
}

// A full-scale square wave at the centre (period 8 inputs): its fundamental, 1.31 of full
// scale at 22.5 degrees, is beyond what the I word holds at the largest gain.
class SquareWave final : public board::SignalSource {
 public:
  void Read(double* out, std::size_t n) override {
    // The output runs ++----++ and repeats, entering the first positive run halfway.
    for (std::size_t i = 0; i < n; ++i, ++n_) out[i] = ((n_ + 2) / 4) % 2 == 0 ? 1.0 : -1.0;
  }

 private:
  // Kept across calls, so the wave stays continuous however the reads are divided.
  std::size_t n_ = 0;
};

TEST(DspProgram, WordsSaturateAtTheirLimitsAndNeverWrap) {
  DspProgram program(std::make_unique<SquareWave>(), kStart);
  Send(program, {dsplink::InputGainCommand(15)}, kStart);
  const auto s = Samples(program, Seconds(3.0));
  int saturated = 0;
  // The first 100 samples are skipped while the filters fill.
  for (std::size_t k = 100; k < s.size(); ++k) {
    // A steady positive I word, pinned at its limit rather than wrapped to negative.
    EXPECT_GT(s[k].I, 0) << k;
    saturated += s[k].I == board::kWordMax;
  }
  EXPECT_EQ(saturated, static_cast<int>(s.size()) - 100);
}

TEST(DspProgram, WordsGoOutAsFourGroupsWithTheirMarker) {
  struct Case {
    std::int32_t word;
    std::uint8_t marker;
    std::array<std::uint8_t, 4> bytes;
  };
  for (const Case& c :
       {Case{1, 0x40, {0x00, 0x00, 0x00, 0x41}}, Case{-1, 0x40, {0x3F, 0x3F, 0x3F, 0x7F}},
        Case{-8388608, 0x80, {0x20, 0x00, 0x00, 0x80}},
        Case{8388607, 0x80, {0x1F, 0x3F, 0x3F, 0xBF}},
        Case{4931942, 0x40, {0x12, 0x34, 0x05, 0x66}}}) {
    std::vector<std::uint8_t> out;
    // The highest six bits go first and only the last byte carries the marker: 4931942 splits into
    // 12 34 05 26, and 26 with marker 40 becomes 66.
    board::AppendWord(c.word, c.marker, out);
    EXPECT_EQ(out, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end())) << c.word;
  }
}

TEST(DspProgram, QuantisationRoundsAndSaturates) {
  EXPECT_EQ(board::QuantiseWord(1e12), board::kWordMax);
  EXPECT_EQ(board::QuantiseWord(-1e12), board::kWordMin);
  // Truncation would give 8388606 here, and rounding down would give -4 on the next line.
  EXPECT_EQ(board::QuantiseWord(8388606.7), 8388607);
  EXPECT_EQ(board::QuantiseWord(-3.4), -3);
  // NaN fails every comparison with the limits, and converting it to an integer is undefined in
  // C++, so it needs a defined result of its own.
  EXPECT_EQ(board::QuantiseWord(std::nan("")), 0);
  EXPECT_EQ(board::QuantiseWord(INFINITY), board::kWordMax);
}

}  // namespace
