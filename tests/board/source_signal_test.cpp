// The board's signal sources: parsing the signal option, levels, determinism, sound files.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "dsp_program.h"
#include "dsp_test_support.h"
#include "signal_source.h"
#include "synthetic_sources.h"
#include "wav_source.h"

namespace {

// Checks the signal sources at three levels: the option text that MakeSignalSource parses, the raw
// samples a source delivers at 8000 per second, and the demo signal after a DspProgram has turned
// it into the byte stream the host decodes. Most tests pull samples through ReadAll and compare
// them with a formula, a level in dB or a second reading. The sound file tests first write their
// own WAV files into a scratch directory, so they need no fixed data. Levels are relative to a
// cosine of amplitude 1, so -20 dB means amplitude 0.1.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
using Complex = std::complex<double>;

std::vector<double> ReadAll(board::SignalSource& source, std::size_t n) {
  // The pieces run 1, 4, 13, 40, 121 and so on. The remainder keeps them at 5000 or less, the
  // added 1 keeps them from becoming zero, which would stall the loop, and the last is cut to what
  // is left.
  std::vector<double> out(n);
  // In uneven pieces, as the program asks for them.
  for (std::size_t at = 0, piece = 1; at < n; at += piece, piece = piece * 3 % 5000 + 1) {
    source.Read(out.data() + at, std::min(piece, n - at));
  }
  return out;
}

double Rms(const std::vector<double>& x) {
  double sum = 0.0;
  for (double v : x) sum += v * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

// Amplitude of the component at hz [Hz], of x at rate [samples/s], over whole cycles.
double AmplitudeAt(const std::vector<double>& x, std::size_t from, double hz, double rate) {
  // Correlates x with a complex tone. A cosine of amplitude A adds A/2 per sample, hence the
  // factor 2 at the end; whole cycles make its mirror term cancel.
  Complex sum = 0.0;
  for (std::size_t n = from; n < x.size(); ++n) {
    sum += x[n] * std::polar(1.0, -kTwoPi * hz * static_cast<double>(n) / rate);
  }
  return 2.0 * std::abs(sum) / static_cast<double>(x.size() - from);
}

TEST(SourceSignal, OptionTextsMakeTheirSourceOrSayWhatIsWrong) {
  for (const char* good :
       {"demo", "tone:1003.9", "tone:1003.9:-20", "tone:0", "tone:4000:0", "noise", "noise:-40"}) {
    std::string error;
    EXPECT_NE(board::MakeSignalSource(good, error), nullptr) << good << ": " << error;
  }
  for (const char* bad :
       {"", "demo:1", "tone", "tone:", "tone:abc", "tone:4000.5", "tone:-1", "tone:1000:3",
        "tone:1000:x", "tone:1000:-20:5", "noise:", "noise:1", "wav:", "sine:1000", "Demo"}) {
    std::string error;
    EXPECT_EQ(board::MakeSignalSource(bad, error), nullptr) << bad;
    // The quotes are part of the search: without them the empty option would be found in any
    // message.
    EXPECT_NE(error.find('\'' + std::string(bad) + '\''), std::string::npos) << error;
  }
}

TEST(SourceSignal, ToneIsACosineAtItsLevel) {
  board::ToneSource tone(1003.9, -20.0);
  const auto x = ReadAll(tone, 100000);
  for (std::size_t n : {0u, 1u, 777u, 54321u, 99999u}) {
    EXPECT_NEAR(x[n], 0.1 * std::cos(kTwoPi * 1003.9 * n / 8000.0), 1e-9) << n;
  }
  // A sine's RMS is its amplitude divided by the square root of 2, so this recovers the amplitude.
  EXPECT_NEAR(20 * std::log10(Rms(x) * std::numbers::sqrt2), -20.0, 0.01);
}

TEST(SourceSignal, NoiseHasThePowerOfASineAtItsLevelAndRepeats) {
  board::NoiseSource a(-30.0), b(-30.0);
  const auto x = ReadAll(a, 200000);
  EXPECT_EQ(x, ReadAll(b, 200000));
  // Power of a sine at -30 dB: 10^-3 / 2.
  EXPECT_NEAR(10 * std::log10(Rms(x) * Rms(x) / 0.5e-3), 0.0, 0.05);
  double mean = 0.0;
  for (double v : x) mean += v;
  EXPECT_NEAR(mean / static_cast<double>(x.size()), 0.0, 1e-4);
}

TEST(SourceSignal, DemoIsTheSameHoweverItIsRead) {
  constexpr std::size_t kSamples = 100000;
  board::DemoSource pieces, whole;
  std::vector<double> once(kSamples);
  whole.Read(once.data(), once.size());
  // Exact equality: no sample may depend on where one Read ends and the next begins.
  EXPECT_EQ(ReadAll(pieces, kSamples), once);
}

TEST(SourceSignal, DemoShowsItsCarriersInTheStartUpBand) {
  std::string error;
  board::DspProgram program(board::MakeSignalSource("demo", error), 0);
  std::vector<std::uint8_t> bytes;
  // Thirty seconds at about 100 samples per second is far more than the 256 samples HostLevels
  // needs before its end index.
  program.Produce(30 * platform::kMicrosPerSecond, bytes);
  std::vector<board::SampleWords> samples;
  std::string why;
  ASSERT_TRUE(boardtest::DecodeStrict(bytes, samples, why)) << why;
  const auto levels = boardtest::HostLevels(samples, samples.size());
  // The strong carrier is within a hertz or so of 1003 Hz: bins 5..10 above the centre.
  int strongest = 0;
  // Bins are 100/256 Hz apart, so 1 Hz is 2.56 bins: 1003 Hz lies about 7.7 bins above the 1000 Hz
  // centre.
  for (int offset = -102; offset <= 102; ++offset) {
    if (levels[boardtest::BinOfOffset(offset)] > levels[boardtest::BinOfOffset(strongest)]) {
      strongest = offset;
    }
  }
  EXPECT_GE(strongest, 5);
  EXPECT_LE(strongest, 10);
  // The weak one has drifted to about 972 + 0.1 * 28 Hz by the middle of the last block.
  const int weak = static_cast<int>(std::lround((974.8 - 1000.0) * 2.56));
  double floor = 0.0;
  // The noise floor is the mean dB level of the 61 offsets 40 to 100, about 16 to 39 Hz above the
  // centre and away from both carriers.
  for (int offset = 40; offset <= 100; ++offset) floor += levels[boardtest::BinOfOffset(offset)];
  floor /= 61;
  EXPECT_GT(levels[boardtest::BinOfOffset(weak)], floor + 20.0);
  EXPECT_GT(levels[boardtest::BinOfOffset(strongest)], floor + 40.0);
}

class SoundFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("source_signal_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes a 16-bit WAV file; channel c holds a cosine of hz[c] at amplitude 0.5.
  std::string Write(const std::string& name, int rate, std::size_t frames,
                    const std::vector<double>& hz) {
    const std::string path = (dir_ / name).string();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(hz.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<double> data;
    for (std::size_t n = 0; n < frames; ++n) {
      // Samples are interleaved, one value per channel in each frame, while the write call below
      // counts frames, not values.
      for (double f : hz) data.push_back(0.5 * std::cos(kTwoPi * f * n / rate));
    }
    sf_writef_double(file, data.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return path;
  }

  std::filesystem::path dir_;
};

TEST_F(SoundFiles, FileAtTheBoardsRateIsReadAsItStandsAndLoops) {
  const std::string path = Write("tone8k.wav", 8000, 1000, {400.0});
  std::string error;
  auto source = board::MakeSignalSource("wav:" + path, error);
  ASSERT_NE(source, nullptr) << error;
  const auto x = ReadAll(*source, 3500);
  for (std::size_t n : {0u, 13u, 999u}) {
    EXPECT_NEAR(x[n], 0.5 * std::cos(kTwoPi * 400.0 * n / 8000.0), 1.0 / 32768) << n;
    // The 1000 frames hold exactly 50 cycles, so a loop that dropped or repeated a frame would
    // shift the phase and fail here.
    EXPECT_EQ(x[n + 1000], x[n]);
    EXPECT_EQ(x[n + 2000], x[n]);
  }
}

TEST_F(SoundFiles, OtherRatesAreResampledAndOnlyTheFirstChannelIsHeard) {
  const std::string path = Write("stereo44k.wav", 44100, 44100 * 2, {500.0, 1500.0});
  std::string error;
  auto source = board::WavSource::Open(path, error);
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->FileRate(), 44100);
  // Two seconds of file give 16000 samples at 8000 per second, one full pass. Measuring from
  // sample 800 skips the first 0.1 s and leaves whole cycles of both tones.
  const auto x = ReadAll(*source, 16000);
  EXPECT_NEAR(20 * std::log10(AmplitudeAt(x, 800, 500.0, 8000.0) / 0.5), 0.0, 0.05);
  // 1500 Hz is below half the board's rate, so resampling alone would not remove it; its absence
  // shows that the second channel was not mixed in.
  EXPECT_LT(AmplitudeAt(x, 800, 1500.0, 8000.0), 1e-4);
}

TEST_F(SoundFiles, MissingUnreadableEmptyAndTooSlowFilesAreRefusedWithTheirName) {
  std::ofstream(dir_ / "text.wav") << "not a sound file\n";
  // With zero frames, Write leaves a valid WAV file that has no samples to loop over.
  const std::string empty = Write("empty.wav", 8000, 0, {400.0});
  const std::string slow = Write("slow.wav", 6000, 600, {400.0});  // below the board's rate
  for (const std::string& path :
       {(dir_ / "missing.wav").string(), (dir_ / "text.wav").string(), empty, slow, dir_.string()}) {
    std::string error;
    EXPECT_EQ(board::MakeSignalSource("wav:" + path, error), nullptr) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

}  // namespace
