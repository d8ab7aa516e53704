// The board on a sound card input, over a real audio stack: a PulseAudio daemon of the
// test's own, a tone played into its null sink, the sink's monitor captured through
// PortAudio and ALSA's pulse plugin, and the board's words decoded as the host decodes them.

#include "audio_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio_capture.h"
#include "bin_dir.h"
#include "clock.h"
#include "dsp_commands.h"
#include "dsp_program.h"
#include "dsp_test_support.h"
#include "pulse_daemon.h"
#include "simulated_board.h"
#include "temp_dir.h"

namespace {

using board::SampleWords;
using boardtest::PulseDaemon;
using boardtest::TonePlayer;
using platform::kMicrosPerSecond;
using platform::Micros;

constexpr double kCentre = 1000.0;      // [Hz] the program's start-up centre frequency
constexpr double kAmplitude = 0.1;      // -20 dB of full scale
constexpr double kToneSeconds = 120.0;  // longer than any test listens
const double kWordAmplitude = board::kFullScaleAmplitude * kAmplitude;

double Db(double ratio) {
  return 20.0 * std::log10(ratio);
}

// Complex amplitude [word units] at bin k of an n-point DFT over the last n samples.
double BinAmplitude(const std::vector<SampleWords>& s, std::size_t n, int k) {
  std::complex<double> sum = 0.0;
  const std::size_t from = s.size() - n;
  for (std::size_t m = 0; m < n; ++m) {
    const std::complex<double> x(s[from + m].I, s[from + m].Q);
    sum += x * std::polar(1.0, -2.0 * std::numbers::pi * k * static_cast<double>(m) / n);
  }
  return std::abs(sum) / static_cast<double>(n);
}

class LiveAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(daemon_.Start()) << daemon_.log();
    using_ = std::make_unique<boardtest::UsingDaemon>(daemon_);
  }
  void TearDown() override {
    device_.reset();
    using_.reset();
  }

  // The same tone at `hz` on both channels, played into the test's sound server.
  std::unique_ptr<TonePlayer> PlayTone(double hz) {
    return std::make_unique<TonePlayer>(daemon_, boardtest::ToneChannel{hz, kAmplitude},
                                        boardtest::ToneChannel{hz, kAmplitude}, kToneSeconds);
  }

  // The board with these options, its DSP program running at once on its line.
  void OpenBoard(const std::string& options) {
    std::string error;
    auto device = board::OpenSimulatedBoard(options, clock_, error);
    ASSERT_NE(device, nullptr) << error;
    Run(std::unique_ptr<board::SimulatedBoard>(static_cast<board::SimulatedBoard*>(device.release())));
  }

  // The board on an audio source made here, whose reports the test keeps.
  void OpenBoardReporting(const board::AudioSourceOptions& options) {
    board::ProgramFactory factory = [this, options](Micros start)
        -> std::unique_ptr<board::RunningProgram> {
      std::string error;
      auto source = board::AudioSource::Open(
          options, [this](const std::string& line) { reports_.push_back(line); }, error);
      EXPECT_NE(source, nullptr) << error;
      if (!source) return nullptr;
      return std::make_unique<board::DspProgram>(std::move(source), start);
    };
    Run(std::make_unique<board::SimulatedBoard>(clock_, board::BoardOptions{}, factory));
  }

  void Run(std::unique_ptr<board::SimulatedBoard> device) {
    device_ = std::move(device);
    started_ = clock_.Now();
    device_->SetLineRate(board::kProgramLineRate);
    ASSERT_TRUE(device_->StartProgramNow());
  }

  void Send(std::uint8_t command) { ASSERT_EQ(device_->Write(&command, 1), 1u); }

  // Reads the board's line for a while [s] of the real clock, keeping whole samples. With
  // `leastLag`: the least lag [s] of the board's samples behind the clock (since the board
  // started) as they came, which is where they stand just after audio that came on time,
  // whatever the length of the audio library's callbacks.
  void Listen(double seconds, double* leastLag = nullptr) {
    const Micros until = clock_.Now() + static_cast<Micros>(seconds * kMicrosPerSecond);
    if (leastLag) *leastLag = 1e9;
    while (clock_.Now() < until) {
      device_->WaitForInput(until - clock_.Now());
      std::uint8_t buffer[4096];
      while (const std::size_t n = device_->Read(buffer, sizeof buffer)) {
        bytes_.insert(bytes_.end(), buffer, buffer + n);
      }
      if (leastLag) {
        const double received = static_cast<double>(samples_.size() + bytes_.size() / 8);
        *leastLag = std::min(*leastLag, static_cast<double>(clock_.Now() - started_) /
                                            kMicrosPerSecond - received / 100.0);
      }
    }
    std::size_t whole = bytes_.size();
    while (whole > 0 && (bytes_[whole - 1] & 0xC0) != 0x80) --whole;
    std::vector<std::uint8_t> taken(bytes_.begin(), bytes_.begin() + whole);
    bytes_.erase(bytes_.begin(), bytes_.begin() + whole);
    std::string why;
    ASSERT_TRUE(boardtest::DecodeStrict(taken, samples_, why)) << why;
  }

  // Listens until `count` samples have come, within a deadline [s].
  void ListenFor(std::size_t count, double deadline) {
    const Micros until = clock_.Now() + static_cast<Micros>(deadline * kMicrosPerSecond);
    while (samples_.size() < count && clock_.Now() < until) Listen(0.25);
    ASSERT_GE(samples_.size(), count) << "the board produced too few samples";
  }

  PulseDaemon daemon_;
  std::unique_ptr<boardtest::UsingDaemon> using_;
  platform::SteadyClock clock_;
  std::unique_ptr<board::SimulatedBoard> device_;
  Micros started_ = 0;  // when the board's program started
  std::vector<std::uint8_t> bytes_;
  std::vector<SampleWords> samples_;
  std::vector<std::string> reports_;
};

struct ToneCase {
  const char* name;
  const char* options;
  int code;
  std::size_t points;  // of the DFT over the last samples
  int bin;             // where the tone is played
  int shownBin;        // where the board shows it
  std::size_t settle;  // samples before the filters have settled
};

void PrintTo(const ToneCase& c, std::ostream* os) {
  *os << c.name;
}

class LiveTone : public LiveAudio, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(LiveTone, ShowsInItsBinAtTheLevelPlayed) {
  const ToneCase c = GetParam();
  const double rate = 100.0 / (1 << c.code);  // [samples/s] out of the board
  const double hz = kCentre + c.bin * rate / static_cast<double>(c.points);
  TonePlayer player(daemon_, {hz, kAmplitude}, {hz, kAmplitude}, kToneSeconds);
  ASSERT_TRUE(player.Started());
  OpenBoard(c.options);
  Send(dsplink::ScanWidthCommand(c.code));
  // Audio comes in a second or two after the stream opens; it is the tone from the start.
  ListenFor(c.settle + c.points, 15.0 + static_cast<double>(c.settle + c.points) / rate);

  const double level = BinAmplitude(samples_, c.points, c.shownBin);
  EXPECT_NEAR(Db(level / kWordAmplitude), 0.0, 0.3);
  for (int k = 0; k < static_cast<int>(c.points); ++k) {
    if (k == c.shownBin) continue;
    EXPECT_LT(Db(BinAmplitude(samples_, c.points, k) / level), -30.0) << "bin " << k;
  }
  if (c.points == 256) {
    // The host's own spectrum puts it there too, at the level its words predict.
    const auto levels = boardtest::HostLevels(samples_, samples_.size());
    EXPECT_EQ(std::max_element(levels.begin(), levels.end()) - levels.begin(), c.shownBin);
    EXPECT_NEAR(levels[static_cast<std::size_t>(c.shownBin)],
                boardtest::PredictedLevel(kWordAmplitude), 0.3);
  }
}

// A clock error of -389.105 ppm told to the board moves 1003.906 Hz down by one bin of 100/256 Hz:
// the board takes the card for that much slower than it says.
INSTANTIATE_TEST_SUITE_P(
    Codes, LiveTone,
    ::testing::Values(ToneCase{"Code0", "signal=audio", 0, 256, 10, 10, 40},
                      ToneCase{"Code5", "signal=audio", 5, 16, 3, 3, 40},
                      ToneCase{"Code0ClockError", "signal=audio,ppm=-389.10505836575876", 0, 256,
                               10, 9, 40}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChannelCase {
  const char* name;
  const char* options;
  bool hearsTone;
};

void PrintTo(const ChannelCase& c, std::ostream* os) {
  *os << c.name;
}

class LiveChannel : public LiveAudio, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(LiveChannel, AToneOnTheSecondChannelShowsOnlyThere) {
  const ChannelCase c = GetParam();
  const double hz = kCentre + 10 * 100.0 / 256;
  TonePlayer player(daemon_, {hz, 0.0}, {hz, kAmplitude}, kToneSeconds);
  ASSERT_TRUE(player.Started());
  OpenBoard(c.options);
  ListenFor(100 + 256, 15.0);
  const double level = BinAmplitude(samples_, 256, 10);
  if (c.hearsTone) {
    EXPECT_NEAR(Db(level / kWordAmplitude), 0.0, 0.3);
  } else {
    EXPECT_LT(Db(level / kWordAmplitude), -60.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Channels, LiveChannel,
    ::testing::Values(ChannelCase{"First", "signal=audio:pulse", false},
                      ChannelCase{"Second", "signal=audio:pulse,channel=2", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// "... a gap of 1.234 s at 2026-12-24 01:02:03.456 UTC, filled with silence" gives 1.234.
double GapSeconds(const std::string& report) {
  const auto at = report.find("a gap of ");
  return at == std::string::npos ? -1.0 : std::atof(report.c_str() + at + 9);
}

// Length [s] of the longest stretch whose magnitude stays below a fraction of the tone's.
double LongestBelow(const std::vector<SampleWords>& s, std::size_t from, double fraction) {
  std::size_t longest = 0, run = 0;
  for (std::size_t k = from; k < s.size(); ++k) {
    const bool quiet = std::hypot(double(s[k].I), double(s[k].Q)) < fraction * kWordAmplitude;
    run = quiet ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest) / 100.0;
}

TEST_F(LiveAudio, InputLostToASlowHostIsSilenceOfItsLengthReportedOnce) {
  const double hz = kCentre + 10 * 100.0 / 256;
  TonePlayer player(daemon_, {hz, kAmplitude}, {hz, kAmplitude}, kToneSeconds);
  ASSERT_TRUE(player.Started());
  board::AudioSourceOptions options;
  options.capture.device = "pulse";
  options.capture.ringSeconds = 0.5;
  OpenBoardReporting(options);
  ListenFor(300, 15.0);
  EXPECT_TRUE(reports_.empty()) << reports_.front();
  double lagBefore = 0;
  Listen(1.0, &lagBefore);

  // The host stops taking audio for 1.5 s: a 0.5 s ring loses about a second of it (as much
  // as came in the meantime, in whole callbacks, less what the ring holds).
  const std::size_t before = samples_.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  Listen(2.0);
  double lagAfter = 0;
  Listen(1.0, &lagAfter);
  ASSERT_EQ(reports_.size(), 1u);
  std::printf("lag of the board's samples behind the clock: %.4f s before the stall, %.4f s after "
              "a gap of %.3f s\n",
              lagBefore, lagAfter, GapSeconds(reports_[0]));
  EXPECT_THAT(reports_[0], ::testing::MatchesRegex(
                               "audio input 'pulse': a gap of [0-9]+\\.[0-9]{3} s at "
                               "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
                               "UTC, filled with silence"));
  const double gap = GapSeconds(reports_[0]);
  EXPECT_NEAR(gap, 1.0, 0.35);
  // The gap is silent, as long as reported (between the filter's half-way points), and time
  // runs on as if nothing was lost: the gap is as long as the audio lost, to a few ms.
  EXPECT_NEAR(LongestBelow(samples_, before, 0.5), gap, 0.05);
  EXPECT_GE(LongestBelow(samples_, before, 1e-3), gap - 0.3);
  EXPECT_NEAR(lagAfter, lagBefore, 0.03) << "the gap's silence is not the audio lost";
  // The tone's level over the last 256 samples (2.56 s), once they all lie after the gap: the
  // ring, the callbacks and the filters hold up to about a second of audio on a loaded machine.
  Listen(1.5);
  EXPECT_NEAR(Db(BinAmplitude(samples_, 256, 10) / kWordAmplitude), 0.0, 0.3);
}

TEST_F(LiveAudio, ADeviceThatGoesAwayIsSilenceUntilItComesBack) {
  const double hz = kCentre + 10 * 100.0 / 256;
  auto player = PlayTone(hz);
  board::AudioSourceOptions options;
  options.capture.device = "pulse";
  options.capture.reopenInterval = 500'000;
  OpenBoardReporting(options);
  ListenFor(300, 15.0);
  double lagBefore = 0;
  Listen(1.0, &lagBefore);

  // The sound server goes away with everything it played. The silence keeps the board's time,
  // a little behind the audio's pace (so that it never runs past where the audio comes back).
  daemon_.Stop();
  player.reset();
  const std::size_t atLoss = samples_.size();
  const Micros lost = clock_.Now();
  Listen(0.5);
  double lagAway = 0;
  Listen(2.5, &lagAway);
  std::printf("lag of the board's samples behind the clock: %.4f s before the loss, %.4f s after\n",
              lagBefore, lagAway);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_THAT(reports_[0], ::testing::MatchesRegex(
                               "audio input 'pulse' went away at .* UTC; the board hears silence "
                               "until it comes back"));
  const double away = static_cast<double>(clock_.Now() - lost) / kMicrosPerSecond;
  EXPECT_NEAR(lagAway, lagBefore, 0.15);
  EXPECT_GE(LongestBelow(samples_, atLoss, 1e-3), away - 0.5);

  ASSERT_TRUE(daemon_.Start()) << daemon_.log();
  player = PlayTone(hz);
  for (int k = 0; k < 60 && reports_.size() < 2; ++k) Listen(0.25);
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_THAT(reports_[1], ::testing::MatchesRegex(
                               "audio input 'pulse' is back at .* UTC after [0-9.]+ s of silence"));
  // Silence goes on until the new stream's first block (a second or two), then the tone.
  const std::size_t atReturn = samples_.size();
  ListenFor(atReturn + 600, 15.0);
  EXPECT_EQ(reports_.size(), 2u);
  EXPECT_NEAR(Db(BinAmplitude(samples_, 256, 10) / kWordAmplitude), 0.0, 0.3);
}

// The board's time is its samples: after the sound server has been away for 30 s, the
// samples the audio source gave the board, over their rate, still match the clock as they did
// before. (A new stream's first block comes late, and that wait was lost: 1.6 s an outage;
// then the driver's sampling times, most of a second off in a new stream's first second, left
// the silence short.) Measured at the source, whose 8000 samples/s resolve what the board's
// 100 do not; the board divides them by a fixed 80.
TEST_F(LiveAudio, BoardTimeStaysRightAcrossAnOutage) {
  constexpr double kOutageSeconds = 30.0;
  const double hz = kCentre + 10 * 100.0 / 256;
  auto player = PlayTone(hz);
  board::AudioSourceOptions options;
  options.capture.device = "pulse";
  options.capture.reopenInterval = 500'000;
  std::string error;
  auto source = board::AudioSource::Open(
      options, [this](const std::string& line) { reports_.push_back(line); }, error);
  ASSERT_NE(source, nullptr) << error;
  const Micros begin = clock_.Now();
  source->Begin(begin);
  // The board's way of taking samples, every millisecond for a while [s]; the least lag of
  // its samples behind the clock [s]: just after a block that came on time (blocks come 50 ms
  // at a time, some late). Over a second: the sound server's blocks come later and later
  // against their count, by some 2 ms a second, then catch up; so the lag is taken just
  // before the loss and just after the return.
  std::uint64_t taken = 0;
  std::uint64_t heard = 0;  // not silence
  std::vector<double> buffer;
  auto take = [&](double seconds) {
    double least = 1e9;
    const Micros until = clock_.Now() + static_cast<Micros>(seconds * kMicrosPerSecond);
    for (Micros now = clock_.Now(); now < until; now = clock_.Now()) {
      buffer.resize(*source->Ready(now));
      source->Read(buffer.data(), buffer.size());
      taken += buffer.size();
      heard += static_cast<std::uint64_t>(std::count_if(
          buffer.begin(), buffer.end(), [](double x) { return std::abs(x) > 0.01; }));
      if (!buffer.empty()) {
        least = std::min(least, static_cast<double>(now - begin) / kMicrosPerSecond -
                                    static_cast<double>(taken) / 8000.0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return least;
  };
  for (int k = 0; k < 60 && heard == 0; ++k) take(0.25);
  ASSERT_GT(heard, 0u) << "no audio came";
  take(2.0);
  const double before = take(1.0);
  daemon_.Stop();
  player.reset();
  take(kOutageSeconds);
  ASSERT_TRUE(daemon_.Start()) << daemon_.log();
  player = PlayTone(hz);
  const std::uint64_t heardBefore = heard;
  for (int k = 0; k < 60 && heard == heardBefore; ++k) take(0.1);
  ASSERT_EQ(reports_.size(), 2u);
  const double after = take(1.0);
  std::printf("lag of the board's samples behind the clock: %.4f s before the outage, %.4f s after\n",
              before, after);
  // Within 5 ms, half of what time may be off: the sound server's own wander within the two
  // seconds measured is some 2 ms; the driver's sampling times cost 12-13 ms here.
  EXPECT_NEAR(after, before, 0.005) << "the outage cost board time";
}

}  // namespace

namespace {

std::string EvmsimPath() {
  return (testsupport::BinDir() / "evmsim").string();
}

// Runs evmsim with one argument; its exit status and everything it wrote.
int RunEvmsim(const std::string& argument, std::string& output) {
  const std::string command = "'" + EvmsimPath() + "' '" + argument + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LiveAudio, TheDeviceListShowsTheSoundServerAndAWrongNameIsRefusedWithTheChoices) {
  std::vector<board::AudioDevice> inputs;
  std::optional<int> defaultNumber;
  std::string error;
  ASSERT_TRUE(board::ListAudioInputs(inputs, defaultNumber, error)) << error;
  const auto pulse = std::find_if(inputs.begin(), inputs.end(),
                                  [](const board::AudioDevice& d) { return d.name == "pulse"; });
  ASSERT_NE(pulse, inputs.end());
  EXPECT_EQ(pulse->hostApi, "ALSA");
  EXPECT_GE(pulse->inputChannels, 2);
  EXPECT_TRUE(defaultNumber.has_value());

  std::string listed;
  // The SDRs are listed after the sound cards; no SoapySDR module is loaded here (some look on
  // the network).
  const quenmark::testing::TempDir noModules("qm-soapy-root-");
  setenv("SOAPY_SDR_ROOT", noModules.Path().c_str(), 1);
  setenv("SOAPY_SDR_PLUGIN_PATH", noModules.Path().c_str(), 1);
  EXPECT_EQ(RunEvmsim("--list-devices", listed), 0) << listed;
  unsetenv("SOAPY_SDR_ROOT");
  unsetenv("SOAPY_SDR_PLUGIN_PATH");
  EXPECT_EQ(listed.rfind(board::FormatDeviceList(inputs), 0), 0u) << listed;

  EXPECT_EQ(board::OpenSimulatedBoard("signal=audio:no-such-card", clock_, error), nullptr);
  EXPECT_NE(error.find("no audio input matches 'no-such-card'"), std::string::npos) << error;
  EXPECT_NE(error.find(std::to_string(pulse->number) + " 'pulse'"), std::string::npos) << error;
  std::string refused;
  EXPECT_EQ(RunEvmsim("signal=audio:no-such-card", refused), 1);
  EXPECT_NE(refused.find("no audio input matches 'no-such-card'"), std::string::npos) << refused;

  for (const char* text : {"signal=audio:pulse,channel=0", "signal=audio:pulse,channel=x",
                           "signal=audio:pulse,ppm=1e6", "signal=tone:1000,channel=2",
                           "signal=audio:pulse,channel=64"}) {
    EXPECT_EQ(board::OpenSimulatedBoard(text, clock_, error), nullptr) << text;
    EXPECT_NE(error.find("simulated board: "), std::string::npos) << error;
  }
}

}  // namespace

namespace {

// The audio library's ALSA host aborts the process while listing devices when ALSA's
// configuration names no "default" (nor "dmix") device and every device it does name opens:
// so it is with a configuration file that is missing, empty (as one is while it is rewritten),
// or that names only the sound server while the server runs.
TEST_F(LiveAudio, AnAlsaConfigurationWithoutADefaultDeviceIsRefusedNotACrash) {
  const quenmark::testing::TempDir dir("qm-alsa-conf-");
  const std::string empty = (dir.Path() / "empty.conf").string();
  const std::string serverOnly = (dir.Path() / "server-only.conf").string();
  std::ofstream(empty).flush();
  std::ofstream(serverOnly) << "pcm.pulse { type pulse }\n";
  for (const std::string& config : {(dir.Path() / "missing.conf").string(), empty, serverOnly}) {
    setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    std::vector<board::AudioDevice> inputs;
    std::optional<int> defaultNumber;
    std::string error;
    EXPECT_FALSE(board::ListAudioInputs(inputs, defaultNumber, error)) << config;
    EXPECT_NE(error.find("defines no 'default' audio device"), std::string::npos) << error;
    error.clear();
    board::AudioCaptureOptions options;
    options.device = "pulse";
    EXPECT_EQ(board::AudioCapture::Open(options, error), nullptr) << config;
    EXPECT_NE(error.find("defines no 'default' audio device"), std::string::npos) << error;
  }
  // Put right, it is used again.
  setenv("ALSA_CONFIG_PATH", daemon_.alsaConfig().c_str(), 1);
  board::AudioCaptureOptions options;
  options.device = "pulse";
  std::string error;
  EXPECT_NE(board::AudioCapture::Open(options, error), nullptr) << error;
}

TEST_F(LiveAudio, ABoardStartedWhileItsDeviceIsAwayHearsSilenceUntilItComes) {
  daemon_.Stop();
  board::AudioSourceOptions options;
  options.capture.device = "pulse";
  options.capture.reopenInterval = 500'000;
  options.waitForDevice = true;
  // From the board's start: the silence counts from there, however long the sound system's
  // first open takes (seconds on a fresh machine without its daemon).
  const Micros start = clock_.Now();
  OpenBoardReporting(options);
  Listen(2.0);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0],
            "audio input 'pulse' is not there; the board hears silence until it comes");
  const double waited = static_cast<double>(clock_.Now() - start) / kMicrosPerSecond;
  EXPECT_NEAR(static_cast<double>(samples_.size()) / 100.0, waited, 0.1);
  EXPECT_GE(LongestBelow(samples_, 0, 1e-9), waited - 0.1);

  ASSERT_TRUE(daemon_.Start()) << daemon_.log();
  const double hz = kCentre + 10 * 100.0 / 256;
  TonePlayer player(daemon_, {hz, kAmplitude}, {hz, kAmplitude}, kToneSeconds);
  for (int k = 0; k < 60 && reports_.size() < 2; ++k) Listen(0.25);
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_THAT(reports_[1], ::testing::StartsWith("audio input 'pulse' is back at "));
  // Silence goes on until the new stream's first block (a second or two), then the tone.
  ListenFor(samples_.size() + 600, 15.0);
  EXPECT_NEAR(Db(BinAmplitude(samples_, 256, 10) / kWordAmplitude), 0.0, 0.3);
}

}  // namespace
