// The SDR input on the tests' own SoapySDR device (driver=qmtest): where a carrier lands, the
// clock error, gaps from overflows and stalls, a device that goes away and comes back, the
// arguments handed through, and what is refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <numbers>
#include <string>
#include <vector>

#include "bin_dir.h"
#include "board_options.h"
#include "clock.h"
#include "program_factory.h"
#include "sdr_receiver.h"
#include "sdr_source.h"
#include "sdr_test_support.h"

namespace {

using sdrtest::Collect;
using sdrtest::Frequency;
using testing::HasSubstr;

constexpr double kRf = 9'999'000.0;  // [Hz] the dial

class TestReceiver : public testing::Test {
 protected:
  void SetUp() override { sdrtest::UseModulesIn(QM_SOAPY_TEST_MODULES); }

  std::unique_ptr<sdr::SdrReceiver> Open(const std::string& items, std::string& error) {
    sdr::ReceiverOptions options;
    std::vector<std::pair<std::string, std::string>> parsed;
    board::BoardOptions board;
    if (!board::ParseBoardOptions(items, board, error)) return nullptr;
    if (!sdr::ParseReceiverOptions(board.programOptions, options, error)) return nullptr;
    options.reopenInterval = 100'000;
    auto receiver = sdr::SdrReceiver::Open(options, [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      reports_.push_back(line);
    }, error);
    if (receiver) receiver->Begin();
    return receiver;
  }
  std::unique_ptr<sdr::SdrReceiver> Open(const std::string& items) {
    std::string error;
    auto receiver = Open(items, error);
    EXPECT_TRUE(receiver) << error;
    return receiver;
  }
  std::vector<std::string> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  std::mutex mutex_;
  std::vector<std::string> reports_;
};

struct StreamCase {
  const char* items;  // beyond driver, rf and the carriers
  const char* what;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.what; }

class CarrierLanding : public TestReceiver, public testing::WithParamInterface<StreamCase> {};

TEST_P(CarrierLanding, ACarrierAtTheDialPlus1000_25HzReads1000_25HzAtItsLevel) {
  // A second carrier below the dial must not show: it is the other sideband.
  const std::string items = "driver=qmtest,pace=0,rf=9999000,noise=-70,carriers=" +
                            std::to_string(kRf + 1000.25) + ":-20/" + std::to_string(kRf - 1000.25) +
                            ":-20," + GetParam().items;
  auto receiver = Open(items);
  ASSERT_TRUE(receiver);
  const auto y = Collect(*receiver, 24'000);
  ASSERT_GE(y.size(), 24'000u);
  EXPECT_NEAR(Frequency(y, 1000.25, 4000, 24'000), 1000.25, 0.001) << GetParam().what;
  EXPECT_NEAR(sdrtest::CarrierLevel(y, 1000.25, 4000, 24'000), -20.0, 0.2) << GetParam().what;
  // The other sideband's carrier would show at 1000.25 Hz too (the mirror): it must be gone, so
  // the level above is one carrier's alone, and nothing else of it shows at its own offset.
  EXPECT_LT(sdrtest::CarrierLevel(y, 3000.0, 4000, 24'000), -90.0) << GetParam().what;
  EXPECT_TRUE(Reports().empty()) << Reports().front();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CarrierLanding,
    testing::Values(StreamCase{"rate=2400000", "CF32 with time stamps at 2.4 MS/s"},
                    StreamCase{"format=CS16,timestamps=0,rate=250000", "CS16 by count at 250 kS/s"},
                    StreamCase{"format=CS16,rate=1024000", "CS16 with time stamps at 1.024 MS/s"},
                    StreamCase{"", "the default rate"}));

TEST_F(TestReceiver, PpmCorrectsADeviceWhoseClockRunsFast) {
  const std::string base = "driver=qmtest,pace=0,clock_ppm=1.5,rate=250000,rf=9999000,carriers=" +
                           std::to_string(kRf + 1000.25) + ":-20";
  // Told nothing, it reads low by 1.5 ppm of the carrier's frequency (15 Hz).
  auto plain = Open(base);
  ASSERT_TRUE(plain);
  const auto y = Collect(*plain, 24'000);
  EXPECT_NEAR(Frequency(y, 985, 4000, 24'000), (kRf + 1000.25) / (1 + 1.5e-6) - kRf, 0.001);
  plain.reset();
  // Told the error, it reads true: the correction is applied once, not on the device as well.
  auto corrected = Open(base + ",ppm=1.5");
  ASSERT_TRUE(corrected);
  const auto z = Collect(*corrected, 24'000);
  EXPECT_NEAR(Frequency(z, 1000, 4000, 24'000), 1000.25, 0.001);
}

// The phase of the carrier just after a gap against the line fitted before it: a gap of the
// wrong length moves it by 2 pi f times the error (0.026 rad a device sample at 240 kS/s).
// from, gapFrom and gapTo are whole blocks.
double PhaseJump(const std::vector<double>& y, std::size_t from, std::size_t gapFrom, std::size_t gapTo) {
  const auto line = sdrtest::Fit(sdrtest::Phases(y, 1000.25, from, gapFrom));
  const auto after = sdrtest::Phases(y, 1000.25, gapTo, gapTo + 1600);
  const double blocks = static_cast<double>(gapTo - from) / sdrtest::kBlock;
  const double perBlock = 2 * std::numbers::pi * line.offsetHz * sdrtest::kBlock / 8000.0;
  return std::remainder(after.front() - (line.phase0 + perBlock * blocks), 2 * std::numbers::pi);
}

struct GapCase {
  const char* items;
  const char* cause;
};

void PrintTo(const GapCase& c, std::ostream* os) { *os << c.items; }

class GapInStream : public TestReceiver, public testing::WithParamInterface<GapCase> {};

TEST_P(GapInStream, IsSilenceOfItsLengthReportedOnce) {
  // 240 kS/s in real time (so that little passes before Begin): 30 device samples a board
  // sample. At 0.5 s, 0.25 s of samples are lost.
  auto receiver = Open(std::string("driver=qmtest,rate=240000,rf=9999000,carriers=") +
                       std::to_string(kRf + 1000.25) + ":-20," + GetParam().items);
  ASSERT_TRUE(receiver);
  const auto y = Collect(*receiver, 16'000);
  ASSERT_GE(y.size(), 16'000u);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], HasSubstr("SDR 'driver=qmtest'"));
  EXPECT_THAT(reports[0], HasSubstr("a gap of 0.250 s"));
  EXPECT_THAT(reports[0], HasSubstr(GetParam().cause));
  // Silence where it was lost: 2000 board samples less the filters' ringing at its edges...
  std::size_t zeroFrom = 0, zeroTo = 0;
  for (std::size_t n = 0, run = 0; n < y.size(); ++n) {
    run = y[n] == 0.0 ? run + 1 : 0;
    if (run > zeroTo - zeroFrom) {
      zeroFrom = n + 1 - run;
      zeroTo = n + 1;
    }
  }
  EXPECT_GT(zeroTo - zeroFrom, 1200u);
  EXPECT_LT(zeroTo - zeroFrom, 2000u);
  ASSERT_GT(zeroFrom, 3000u);
  // ...and the carrier goes on in phase after it: the gap had the right length.
  const std::size_t from = 1920;
  const std::size_t gapFrom = from + (zeroFrom - 400 - from) / 160 * 160;
  const std::size_t gapTo = from + (zeroTo + 400 - from + 159) / 160 * 160;
  EXPECT_LT(std::abs(PhaseJump(y, from, gapFrom, gapTo)), 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, GapInStream,
    testing::Values(GapCase{"overflow_at=120000:60000", "(overflow)"},
                    GapCase{"timeout_at=120000:60000", "(no samples in time)"}));

TEST_F(TestReceiver, WithoutTimeStampsAGapIsMeasuredOnTheHostsClock) {
  // Real time at 48 kS/s; 0.25 s lost at 0.5 s.
  auto receiver = Open(std::string("driver=qmtest,timestamps=0,rate=48000,rf=9999000,carriers=") +
                       std::to_string(kRf + 1000.25) + ":-20,overflow_at=24000:12000");
  ASSERT_TRUE(receiver);
  const auto y = Collect(*receiver, 9000);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  double seconds = 0;
  ASSERT_EQ(std::sscanf(reports[0].c_str() + reports[0].find("a gap of "), "a gap of %lf", &seconds), 1);
  EXPECT_NEAR(seconds, 0.25, 0.05);
}

TEST_F(TestReceiver, ADeviceThatGoesAwayIsToldOnceSilenceMeanwhileAndToldWhenBack) {
  const auto control = std::filesystem::temp_directory_path() / ("qm-sdr-control-" + std::to_string(getpid()));
  std::filesystem::remove(control);
  auto receiver = Open(std::string("driver=qmtest,rate=48000,rf=9999000,carriers=") +
                       std::to_string(kRf + 1000.25) + ":-20,control=" + control.string());
  ASSERT_TRUE(receiver);
  auto y = Collect(*receiver, 2400);
  std::ofstream(control) << "gone\n";
  const auto waitFor = [&](const char* text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      receiver->Take(y);
      for (const auto& line : Reports()) {
        if (line.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  ASSERT_TRUE(waitFor("went away"));
  const std::size_t awayAt = y.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the device stays away a while
  receiver->Take(y);
  // Silence paced by the clock meanwhile: about 400 ms of it, all zeros.
  EXPECT_GT(y.size() - awayAt, 2000u);
  for (std::size_t n = awayAt + 800; n < y.size(); ++n) ASSERT_EQ(y[n], 0.0) << n;
  std::filesystem::remove(control);
  ASSERT_TRUE(waitFor("is back"));
  const std::size_t backAt = y.size();
  y = Collect(*receiver, backAt + 4000);
  EXPECT_NEAR(sdrtest::CarrierLevel(y, 1000.25, backAt + 1000, backAt + 4000), -20.0, 0.5);
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 2u) << reports.back();
  EXPECT_THAT(reports[0], HasSubstr("SDR 'driver=qmtest'"));
  EXPECT_THAT(reports[0], HasSubstr("went away at "));
  EXPECT_THAT(reports[1], HasSubstr("is back at "));
}

struct Refusal {
  const char* items;
  const char* reason;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.items; }

class RefusedPort : public TestReceiver, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusedPort, IsOneLineNamingTheDeviceAndTheReason) {
  board::BoardOptions options;
  std::string error;
  ASSERT_TRUE(board::ParseBoardOptions(std::string("signal=sdr,") + GetParam().items, options, error));
  platform::SteadyClock clock;
  const auto factory = board::MakeProgramFactory(options, clock, error);
  EXPECT_FALSE(factory);
  EXPECT_THAT(error, HasSubstr(GetParam().reason));
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_EQ(error.rfind("simulated board: SDR", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedPort,
    testing::Values(
        Refusal{"driver=qmtest", "rf= is missing"},
        Refusal{"driver=qmtest,rf=10e6,rate=fast", "bad rate 'fast'"},
        Refusal{"driver=qmtest,rf=10e6,gain=loud", "bad gain 'loud'"},
        Refusal{"driver=qmtest,rf=10e6,channel=0", "bad channel '0'"},
        // Handed through to the device: a serial that it does not have, and its own rate limit.
        Refusal{"driver=qmtest,serial=XY99,rf=10e6", "SDR 'driver=qmtest,serial=XY99': cannot open it"},
        Refusal{"driver=nosuch,rf=10e6", "SDR 'driver=nosuch': cannot open it"},
        Refusal{"driver=qmtest,max_rate=1e6,rate=2400000,rf=10e6",
                "cannot set the rate 2400000 samples/s: qmtest: rate"},
        Refusal{"driver=qmtest,rf=3e9", "cannot set the frequency"},
        Refusal{"driver=qmtest,rf=10e6,gain=IF:20", "cannot set the gain IF: it has LNA"},
        Refusal{"driver=qmtest,rf=10e6,antenna=LOOP", "cannot set the antenna LOOP: it has RX, AUX"},
        Refusal{"driver=qmtest,rf=10e6,channel=2", "no receive channel 2"}));

TEST_F(TestReceiver, TheBoardsKeysSetTheDeviceAndTheOthersAreHandedToIt) {
  std::string error;
  auto receiver = Open("driver=qmtest,pace=0,rf=10e6,rate=250000,gain=LNA:31,antenna=AUX", error);
  ASSERT_TRUE(receiver) << error;
  EXPECT_EQ(receiver->deviceRate(), 250000.0);
  // Tuned off the band: the band's middle a quarter of the rate above the device's centre.
  EXPECT_EQ(receiver->deviceCentre(), 10e6 + 2000 - 62500);
}

TEST_F(TestReceiver, EvmsimListsTheSdrsWithTheArgumentsThatSelectThem) {
  const std::string command = std::string(QM_SOAPY_TEST_MODULES).insert(0, "SOAPY_SDR_PLUGIN_PATH=") +
                              " " + testsupport::BinDir().string() + "/evmsim --list-devices 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  EXPECT_THAT(text, HasSubstr("SDRs"));
  EXPECT_THAT(text, HasSubstr("driver=qmtest,serial=QM0001"));
  EXPECT_THAT(text, HasSubstr("Quenmark test receiver QM0001"));
}

}  // namespace

namespace {

// Dials apart on one stream: each channel its own band, as its own front end hears it; a
// channel no board listens to holds nobody up; the tap sees the same block of every channel.
TEST_F(TestReceiver, SeveralChannelsOfOneStreamEachHearTheirOwnBand) {
  const std::vector<double> dials = {5'000'000, 5'150'000, 4'900'000};
  std::string carriers;
  for (std::size_t k = 0; k < dials.size(); ++k)
    carriers += (k ? "/" : "") + std::to_string(dials[k] + 1000.25 + 100.0 * static_cast<double>(k)) + ":-20";
  std::string error;
  board::BoardOptions board;
  ASSERT_TRUE(board::ParseBoardOptions("driver=qmtest,pace=0,rate=1000000,noise=-70,rf=5000000,carriers=" + carriers,
                                       board, error));
  sdr::ReceiverOptions options;
  ASSERT_TRUE(sdr::ParseReceiverOptions(board.programOptions, options, error)) << error;
  options.channelRfs = dials;
  std::mutex tapped;
  std::vector<std::size_t> tapCounts(dials.size(), 0);
  options.blockTap = [&](std::size_t, const std::vector<const double*>& channels, std::size_t n) {
    std::lock_guard lock(tapped);
    for (std::size_t k = 0; k < channels.size() && k < tapCounts.size(); ++k) tapCounts[k] += n;
  };
  auto receiver = sdr::SdrReceiver::Open(options, [](const std::string&) {}, error);
  ASSERT_TRUE(receiver) << error;
  ASSERT_EQ(receiver->channels(), 3u);
  receiver->Begin(0);
  receiver->Begin(1);  // nobody listens to channel 2
  std::vector<std::vector<double>> y(2);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((y[0].size() < 24'000 || y[1].size() < 24'000) && std::chrono::steady_clock::now() < until) {
    for (std::size_t k = 0; k < 2; ++k) receiver->Take(y[k], k);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (std::size_t k = 0; k < 2; ++k) {
    ASSERT_GE(y[k].size(), 24'000u) << k;
    const double hz = 1000.25 + 100.0 * static_cast<double>(k);
    EXPECT_NEAR(Frequency(y[k], hz, 4000, 24'000), hz, 0.001) << k;
    // The other channels' carriers are other bands: nothing of them here.
    EXPECT_LT(sdrtest::CarrierLevel(y[k], 1000.25 + 100.0 * static_cast<double>(1 - k), 4000, 24'000), -90.0) << k;
  }
  receiver.reset();
  EXPECT_GT(tapCounts[0], 0u);
  EXPECT_EQ(tapCounts[1], tapCounts[0]);
  EXPECT_EQ(tapCounts[2], tapCounts[0]);
}

TEST(ChooseTuning, EveryBandInTheSpanAndOffTheSpikeOrTheOnesThatAreNot) {
  const struct {
    std::vector<double> rfs;
    double rate;
    std::vector<std::size_t> outside;
  } cases[] = {
      {{9'999'000}, 2.4e6, {}},
      {{4'999'000, 5'099'000, 5'299'000}, 1e6, {}},    // only between the bands
      {{5'000'000, 5'002'000}, 1e6, {}},                // overlapping bands
      {{5'000'000, 9'000'000}, 2.4e6, {1}},             // 4 MHz apart
      {{5'000'000, 5'100'000, 5'900'000}, 1e6, {2}},
  };
  for (const auto& c : cases) {
    const sdr::Tuning t = sdr::ChooseTuning(c.rfs, c.rate);
    EXPECT_EQ(t.outside, c.outside) << c.rfs.size() << " bands at " << c.rate;
    for (std::size_t k = 0; k < c.rfs.size(); ++k) {
      if (std::find(c.outside.begin(), c.outside.end(), k) != c.outside.end()) continue;
      const double lo = c.rfs[k] - t.centre, hi = lo + 4000;
      EXPECT_TRUE(lo > 0 || hi < 0) << k << ": the band covers the centre";
      EXPECT_LE(std::max(std::abs(lo), std::abs(hi)), 0.4 * c.rate) << k;
    }
  }
  // One band goes where it always went: a quarter of the rate (at most 200 kHz) above the centre.
  EXPECT_DOUBLE_EQ(sdr::ChooseTuning({9'999'000}, 2.4e6).centre, 9'999'000 + 2000 - 200e3);
}

}  // namespace
