// The audio source's bookkeeping of lost input, on blocks handed over as the audio library's
// thread hands them: what the driver reports lost, and what came before the board listened.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "audio_input.h"
#include "audio_source.h"
#include "sample_rate_converter.h"

namespace {

constexpr double kRate = 48000.0;   // [samples/s]
constexpr std::size_t kFrames = 480;  // 10 ms blocks

class FakeCard final : public board::AudioInput {
 public:
  explicit FakeCard(std::size_t blocks = 8) : ring_(blocks, kFrames) {}
  board::AudioBlockRing& ring() override { return ring_; }
  const std::string& deviceName() const override { return name_; }
  double rate() const override { return rate_; }
  std::uint64_t generation() const override { return generation_; }
  bool running() const override { return running_; }
  platform::Micros silentBeforeLoss() const override { return 0; }

  // The device goes away, or comes back as a new stream.
  void SetRunning(bool running) {
    running_ = running;
    ++generation_;
    if (running) ring_.Restart();
  }

  double rate_ = kRate;  // [samples/s] as the card reports it

 private:
  board::AudioBlockRing ring_;
  std::string name_ = "card";
  std::uint64_t generation_ = 0;
  bool running_ = true;
};

class AudioGaps : public ::testing::Test {
 protected:
  void SetUp() override {
    auto card = std::make_unique<FakeCard>();
    card_ = card.get();
    std::string error;
    source_ = board::AudioSource::Over(
        std::move(card), 0.0, [this](const std::string& line) { reports_.push_back(line); },
        error);
    ASSERT_NE(source_, nullptr) << error;
  }

  // One block of a full-scale square wave at 2400 Hz, sampled from adc [s].
  void Block(double adc, bool overflow = false) {
    std::vector<float> frames(kFrames);
    for (std::size_t n = 0; n < kFrames; ++n) frames[n] = (n / 10) % 2 == 0 ? 0.5f : -0.5f;
    card_->ring().Take(frames.data(), kFrames, 1, 0, adc, kRate, overflow, 0, 0);
  }

  std::vector<double> ReadAll(platform::Micros t) {
    std::vector<double> out(*source_->Ready(t));
    source_->Read(out.data(), out.size());
    return out;
  }

  FakeCard* card_ = nullptr;
  std::unique_ptr<board::AudioSource> source_;
  std::vector<std::string> reports_;
};

// Length of the longest run of exact zeros.
std::size_t LongestSilence(const std::vector<double>& x) {
  std::size_t longest = 0, run = 0;
  for (double v : x) {
    run = v == 0.0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST_F(AudioGaps, AnOverflowTheDriverReportsIsSilenceOfTheJumpInSamplingTime) {
  source_->Begin(0);
  Block(0.00);
  Block(0.01);
  Block(0.02);
  Block(0.03 + 0.25, true);  // a quarter of a second was lost before this block
  Block(0.29);
  const auto samples = ReadAll(1'000'000);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("audio input 'card': a gap of 0.250 s at "), std::string::npos)
      << reports_[0];
  EXPECT_EQ(LongestSilence(samples), 2000u);  // 0.25 s at 8000 samples/s
}

TEST_F(AudioGaps, WhatCameAndWasLostBeforeTheBoardListensIsNeitherHeardNorReported) {
  for (int k = 0; k < 20; ++k) Block(0.01 * k);  // the ring holds 8: 12 are dropped
  source_->Begin(0);
  EXPECT_EQ(*source_->Ready(0), 0u);
  Block(0.20);
  Block(0.21);
  const auto samples = ReadAll(1'000'000);
  EXPECT_TRUE(reports_.empty()) << reports_.front();
  EXPECT_LT(LongestSilence(samples), 10u);
  EXPECT_GT(samples.size(), 100u);
}

TEST_F(AudioGaps, BlocksTheResamplerRefusesAreSilenceOfTheirLengthReportedOnce) {
  source_->Begin(0);
  Block(0.00);
  // A rate the resampler cannot take (8000 / 10 is past its largest ratio): its blocks are
  // silence as long as they last at that rate, 2 x 48 s, and it is told once.
  card_->rate_ = 10.0;
  Block(0.01);
  Block(0.02);
  const auto samples = ReadAll(1'000'000);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find("audio input 'card': cannot resample"), std::string::npos)
      << reports_[0];
  EXPECT_NE(reports_[0].find("filled with silence"), std::string::npos) << reports_[0];
  EXPECT_GE(LongestSilence(samples), 2u * 48 * 8000 - 1);
  // At a good rate again it is heard again.
  card_->rate_ = kRate;
  Block(0.03);
  Block(0.04);
  const auto after = ReadAll(2'000'000);
  EXPECT_GT(after.size(), 100u);
  EXPECT_LT(LongestSilence(after), 10u);
  EXPECT_EQ(reports_.size(), 1u);
}

// A card at a whole rate is converted as a sound file of the same sound is (render equals
// live): the same samples, however the audio library's thread cuts them into blocks.
TEST(AudioConversion, ACardAtAWholeRateGivesTheSamplesOfASoundFileOfTheSameSound) {
  for (const int rate : {48000, 44100}) {
    SCOPED_TRACE(rate);
    auto card = std::make_unique<FakeCard>();
    FakeCard& fake = *card;
    fake.rate_ = rate;
    std::string error;
    auto source = board::AudioSource::Over(std::move(card), 0.0, [](const std::string&) {}, error);
    ASSERT_NE(source, nullptr) << error;
    source->Begin(0);
    // Two seconds of tones in the band, near its edge and far outside it.
    std::vector<float> sound(2 * static_cast<std::size_t>(rate));
    for (std::size_t n = 0; n < sound.size(); ++n) {
      const double t = static_cast<double>(n) / rate;
      sound[n] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 300.0 * t) +
                                    0.3 * std::sin(2 * std::numbers::pi * 3500.0 * t) +
                                    0.3 * std::sin(2 * std::numbers::pi * 9100.0 * t));
    }
    std::vector<double> live;
    for (std::size_t at = 0, k = 0; at < sound.size(); ++k) {
      const std::size_t frames = std::min(sound.size() - at, 97 + 331 * (k % 9));
      fake.ring().Take(sound.data() + at, frames, 1, 0, static_cast<double>(at) / rate, rate,
                       false, 0, 0);
      at += frames;
      std::vector<double> out(*source->Ready(static_cast<platform::Micros>(at)));
      source->Read(out.data(), out.size());
      live.insert(live.end(), out.begin(), out.end());
    }
    board::SampleRateConverter file(rate);
    std::vector<float> converted;
    file.Process(sound.data(), sound.size(), converted);
    ASSERT_EQ(live.size(), converted.size());
    ASSERT_GT(live.size(), 15000u);
    for (std::size_t k = 0; k < live.size(); ++k) {
      ASSERT_EQ(live[k], static_cast<double>(converted[k])) << "sample " << k;
    }
  }
}

// The board's time across an outage, with a stream as a sound server hands it over:
// callbacks that come 20 ms after their last frame, every third one a callback late together
// with the next, and a new stream whose driver's sampling times are 0.7 s early for its first
// second (as PortAudio's through ALSA's pulse plugin are). After 30 s away, the blocks that
// come on time must lead the board's samples by what they did before, to a sample or two;
// and all the audio is there once, after the silence. The new stream's first callback comes
// late, or on time; callbacks are short or long; and the board reads the source as each
// callback comes, or as a station does: every 250 ms, catching up in 20 ms steps of its own
// time (so that it looks at blocks that came after the time it is at).
TEST(AudioOutage, TheBoardsTimeAfterThirtySecondsAwayIsAsIfTheAudioHadRunOn) {
  constexpr double kLatency = 0.020;  // [s] from a callback's last frame to its arrival
  constexpr double kStreamSeconds = 3.0;
  struct Case {
    const char* name;
    double callback;  // [s]
    double rest;      // [s] between the board's reads; 0: as each callback comes, and every 10 ms
  };
  const Case cases[] = {
      {"50 ms callbacks read as they come", 0.05, 0},
      {"200 ms callbacks read as they come", 0.2, 0},
      {"200 ms callbacks read every 250 ms", 0.2, 0.25},
      {"50 ms callbacks read every 250 ms", 0.05, 0.25},
  };
  struct Callback {
    double sampled;    // [s] its first frame
    double delivered;  // [s]
    bool onTime;
  };
  auto micros = [](double s) { return static_cast<platform::Micros>(std::llround(s * 1e6)); };

  for (const Case& c : cases) {
    const auto frameCount = static_cast<std::size_t>(std::lround(c.callback * kRate));
    std::vector<float> frames(frameCount);
    for (std::size_t n = 0; n < frameCount; ++n) frames[n] = (n / 10) % 2 == 0 ? 0.5f : -0.5f;
    // A stream whose first frame is sampled at `from`; the callbacks `lateFrom`, +3, +6... are late.
    auto stream = [&](double from, int lateFrom) {
      std::vector<Callback> callbacks;
      for (int k = 0; k < static_cast<int>(std::lround(kStreamSeconds / c.callback)); ++k) {
        const double sampled = from + c.callback * k;
        const bool late = (k + 3 - lateFrom) % 3 == 0;  // handed over with the next one
        callbacks.push_back({sampled, sampled + c.callback * (late ? 2 : 1) + kLatency, !late});
      }
      return callbacks;
    };
    // How the device comes back: its new stream's first callback late or on time, and its
    // first frame sampled a second after the board last looked, or at once.
    struct Return {
      const char* name;
      int firstLate;
      double from;  // [s] after the board's last look before it
    };
    for (const Return r : {Return{"first callback late", 0, 1.0}, Return{"on time", 1, 1.0},
                           Return{"sampled at once", 1, 0.02}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + r.name);
      auto owned = std::make_unique<FakeCard>(128);
      FakeCard& card = *owned;
      std::vector<std::string> reports;
      std::string error;
      auto source = board::AudioSource::Over(
          std::move(owned), 0.0, [&](const std::string& line) { reports.push_back(line); },
          error);
      ASSERT_NE(source, nullptr) << error;
      std::vector<double> out;
      auto take = [&](double t) {
        std::vector<double> got(*source->Ready(micros(t)));
        source->Read(got.data(), got.size());
        out.insert(out.end(), got.begin(), got.end());
      };
      // The callbacks come as the clock runs to `until`, and the board takes samples; the least
      // lead [s] of the callbacks that came on time: when they came, less the board's samples
      // once it had taken them.
      double now = 10.0;
      double boardAt = now;  // [s] the board's own time, where it last read
      auto run = [&](const std::vector<Callback>& callbacks, double until, double adcError) {
        double least = 1e9;
        std::size_t next = 0;
        const double rest = c.rest > 0 ? c.rest : 0.01;
        for (; now < until; now += rest) {
          std::optional<double> onTime;  // when the last callback came, if it came on time
          while (next < callbacks.size() && callbacks[next].delivered <= now) {
            const Callback& k = callbacks[next++];
            const double adc = k.sampled + (k.sampled < callbacks[0].sampled + 1.0 ? adcError : 0);
            card.ring().Take(frames.data(), frameCount, 1, 0, adc, kRate, false, 0,
                             micros(k.delivered));
            if (c.rest == 0) take(k.delivered);
            onTime = k.onTime ? std::optional<double>(k.delivered) : std::nullopt;
            if (c.rest == 0 && onTime)
              least = std::min(least, *onTime - static_cast<double>(out.size()) / 8000);
          }
          if (c.rest == 0) {
            take(now);
          } else {
            for (boardAt = std::min(boardAt + 0.02, now); boardAt < now; boardAt += 0.02) take(boardAt);
            take(boardAt = now);
            if (onTime) least = std::min(least, *onTime - static_cast<double>(out.size()) / 8000);
          }
        }
        return least;
      };

      source->Begin(micros(now));
      const auto before = stream(now + 0.45, 0);
      const double leadBefore = run(before, before.back().delivered + 0.3, 0.0);
      card.SetRunning(false);
      run({}, now + 30.0, 0.0);
      card.SetRunning(true);
      const auto after = stream(now - (c.rest > 0 ? c.rest : 0.01) + r.from, r.firstLate);
      const double leadAfter = run(after, after.back().delivered + 0.3, -0.7);

      ASSERT_EQ(reports.size(), 2u);
      EXPECT_NEAR(leadAfter, leadBefore, 2.0 / 8000) << "the outage cost board time";
      // The audio of both streams is all there, once, less what the converter still holds
      // (its delay, under 100 samples at 8000/s; a lost or doubled callback would be 400 or
      // more).
      const std::size_t audio = out.size() - LongestSilence(out);
      EXPECT_NEAR(static_cast<double>(audio),
                  8000.0 * c.callback * static_cast<double>(before.size() + after.size()), 100.0);
    }
  }
}

}  // namespace
