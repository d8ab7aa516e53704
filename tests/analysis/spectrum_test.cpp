/*
 * Follows samples from the rings to the peak readout. LoadBlock unrolls and scales two rings,
 * ComputeSpectrum replaces the block by power in BlockRe and level in bels in BlockIm, and
 * DrawSpectrum searches the displayed bins for the strongest. Since the block is overwritten, a
 * further spectrum needs a new LoadBlock first. Displayed index 102 is FFT bin 0, with negative
 * frequencies to its left.
 */
#include "spectrum.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "display_index.h"
#include "spectrum_trace.h"

namespace analysis {
namespace {

using Ring = std::array<std::int32_t, kBins>;

TEST(DisplayIndex, ShowsBinsAroundTheCentre) {
  EXPECT_EQ(DisplayBin(0), 154);
  EXPECT_EQ(DisplayBin(101), 255);
  EXPECT_EQ(DisplayBin(102), 0);
  EXPECT_EQ(DisplayBin(204), 102);
  // (230 + 128) mod 256 = 102, while 65535 + 128 no longer fits into 16 bits and throws.
  EXPECT_EQ(FftShift(230), 102);
  EXPECT_THROW(FftShift(65535), std::overflow_error);
  EXPECT_EQ(DisplayFrequency(102, 1000.0, 100.0), 1000.0);
  EXPECT_EQ(DisplayFrequency(107, 1000.0, 100.0), 1001.953125);
}

TEST(LoadBlock, CopiesTheRingOldestFirstAndScales) {
  Ring i{}, q{};
  for (int s = 0; s < kBins; ++s) {
    i[s] = s * 1000 - 8388608;
    q[s] = -s;
  }
  Spectrum spectrum;
  spectrum.LoadBlock(i, q, 17);
  EXPECT_EQ(spectrum.BlockRe()[0], (i[17] + 0.5) / 4096.0);
  EXPECT_EQ(spectrum.BlockIm()[0], (-17 + 0.5) / 4096.0);
  // The copy wraps: element 255 comes from ring position (17 + 255) mod 256 = 16, the newest
  // sample.
  EXPECT_EQ(spectrum.BlockRe()[255], (i[16] + 0.5) / 4096.0);
  EXPECT_EQ(spectrum.BlockIm()[238], (-255 + 0.5) / 4096.0);
  // Ring position 0 holds 0, which leaves just the half-step offset.
  EXPECT_EQ(spectrum.BlockIm()[239], 0.5 / 4096.0);
  EXPECT_THROW(spectrum.LoadBlock(i, q, 256), std::out_of_range);
}

// A complex tone of amplitude A on bin `bin`, written into the ring starting at `start`.
void ToneIntoRing(Ring& i, Ring& q, double amplitude, int bin, int start) {
  for (int n = 0; n < kBins; ++n) {
    // The phase counts from start, so a block loaded from that same index begins at angle 0.
    const double angle = 2 * M_PI * bin * n / 256.0;
    i[(start + n) % kBins] = static_cast<std::int32_t>(std::lround(amplitude * std::cos(angle)));
    q[(start + n) % kBins] = static_cast<std::int32_t>(std::lround(amplitude * std::sin(angle)));
  }
}

class SpectrumTest : public ::testing::Test {
 protected:
  // Returns a reference held by trace, so a second Run can change what an earlier result shows.
  const PeakReadout& Run(unsigned index = 0) {
    spectrum.LoadBlock(ringI, ringQ, index);
    spectrum.ComputeSpectrum();
    return trace.DrawSpectrum(spectrum.BlockIm(), 0.0, 1000.0, 100.0);
  }
  Ring ringI{}, ringQ{};
  Spectrum spectrum;
  SpectrumTrace trace;
};

TEST_F(SpectrumTest, AllZeroRingsPeakAtTheCentre) {
  const PeakReadout& r = Run();
  // X[0] = 128·(1 + i)/8192, so P = 2^-11 and L = log10(2^-11) − 4.
  EXPECT_NEAR(spectrum.BlockIm()[0], std::log10(std::ldexp(1.0, -11)) - 4, 1e-12);
  EXPECT_NEAR(spectrum.BlockRe()[0], std::ldexp(1.0, -11), 1e-18);
  EXPECT_EQ(r.PeakIndex, 102);
  EXPECT_EQ(r.LevelText, "-73.11 dB");
  EXPECT_EQ(r.PeakFreq, 1000.0);
  EXPECT_EQ(trace.PeakFreq(), 1000.0);
  EXPECT_EQ(r.FreqText, "1000.00 Hz");
  // The window spreads DC into bins ±1 at half the amplitude: 6.02 dB lower, about −79.13 dB.
  EXPECT_NEAR(spectrum.BlockIm()[1] * 10, -79.13, 0.005);
  EXPECT_NEAR(spectrum.BlockIm()[255] * 10, -79.13, 0.005);
}

TEST_F(SpectrumTest, ToneOfAmplitude3200OnBinPlus5ReadsZeroDb) {
  // 3200 / 4096 times the window sum of 128 is 100, so the power is 10^4 and log10(10^4) − 4 = 0.
  // Starting at 40 also exercises the ring's wrap.
  ToneIntoRing(ringI, ringQ, 3200, 5, 40);
  const PeakReadout& r = Run(40);
  EXPECT_EQ(r.PeakIndex, 107);
  EXPECT_EQ(r.LevelText, "0.00 dB");
  EXPECT_EQ(r.FreqText, "1001.95 Hz");
  EXPECT_EQ(trace.PeakFreq(), 1001.953125);
  EXPECT_NEAR((spectrum.BlockIm()[5] - spectrum.BlockIm()[4]) * 10, 6.02, 0.01);
  EXPECT_NEAR((spectrum.BlockIm()[5] - spectrum.BlockIm()[6]) * 10, 6.02, 0.01);
}

TEST_F(SpectrumTest, ToneOutsideTheDisplayedBinsIsNeverThePeak) {
  // Bins 103 to 153 are not displayed. The tone in bin 110 is over 10 dB stronger than the
  // reported peak and still must not be chosen.
  ToneIntoRing(ringI, ringQ, 100000, 110, 0);
  const PeakReadout& r = Run();
  EXPECT_GT(spectrum.BlockIm()[110], r.PeakLevel + 1.0);
  EXPECT_NE(DisplayBin(r.PeakIndex), 110);
  EXPECT_LE(r.PeakIndex, 204);
}

TEST(PeakSearch, LowestIndexWinsAmongEqualMaxima) {
  TBinArray blockIm;
  blockIm.fill(-2.0);
  // Order goes by displayed index, not by FFT bin: index 150 is bin 48 and index 30 is bin 184,
  // yet 30 wins.
  blockIm[DisplayBin(150)] = 1.5;
  blockIm[DisplayBin(30)] = 1.5;
  SpectrumTrace trace;
  const PeakReadout& r = trace.DrawSpectrum(blockIm, 0.0, 1000.0, 100.0);
  EXPECT_EQ(r.PeakIndex, 30);
  EXPECT_EQ(r.LevelText, "15.00 dB");
}

TEST(PeakSearch, NoBinAboveTheFloorLeavesIndexZero) {
  TBinArray blockIm;
  blockIm.fill(kFloorLevel);
  SpectrumTrace trace;
  const PeakReadout& r = trace.DrawSpectrum(blockIm, 0.0, 1000.0, 100.0);
  // No bin exceeds the floor, so the search keeps index 0 and reports that column's frequency.
  EXPECT_EQ(r.PeakIndex, 0);
  EXPECT_EQ(r.LevelText, "-9990.00 dB");
  EXPECT_EQ(r.PeakFreq, 1000.0 - 102 * 100.0 / 256);
  EXPECT_EQ(r.FreqText, "960.16 Hz");
}

TEST(ComputeSpectrum, ZeroPowerGetsTheFloor) {
  // Ring samples never scale to exactly 0 (the +0.5); a new spectrum's block is all zero.
  Spectrum spectrum;
  // Run without LoadBlock on purpose; log10(0) would be minus infinity, so the floor replaces it.
  spectrum.ComputeSpectrum();
  for (int k = 0; k < kBins; ++k) {
    EXPECT_EQ(spectrum.BlockRe()[k], 0.0);
    EXPECT_EQ(spectrum.BlockIm()[k], kFloorLevel);
  }
}

TEST(ComputeSpectrum, YieldHookRunsEightTimes) {
  int calls = 0;
  // The hook given to the constructor is called once for each of the eight FFT stages.
  Spectrum spectrum([&] { ++calls; });
  Ring zero{};
  spectrum.LoadBlock(zero, zero, 0);
  spectrum.ComputeSpectrum();
  EXPECT_EQ(calls, 8);
}

}  // namespace
}  // namespace analysis
