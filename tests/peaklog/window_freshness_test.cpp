#include "window_freshness.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace peaklog {
namespace {

// At 80 Hz (100 samples/s, 125 a tick) a window needs 256 samples after the filters' span of
// 0.41 s: 298 samples. At 2.5 Hz (3.125 samples/s) 256 after 13.4 s: 298 too.
TEST(WindowFreshness, NeedsAWindowAfterTheFiltersSpan) {
  EXPECT_EQ(FreshSamplesNeeded(100.0), 256u + 42u);
  EXPECT_EQ(FreshSamplesNeeded(3.125), 256u + 42u);
  EXPECT_EQ(FreshSamplesNeeded(12.5), 256u + 42u);
}

struct Step {
  int samples = 125;  // new samples stored since the last tick
  double centre = 1000.0;
  double rate = 100.0;
  int gain = 0;
  bool streaming = true;
  std::optional<int> afterSilence;
};

struct Sequence {
  const char* name;
  std::vector<Step> steps;
  std::string fresh;  // one character a tick: '+' a measurement, '-' not
};
inline void PrintTo(const Sequence& s, std::ostream* os) {
  *os << s.name;
}

class Freshness : public ::testing::TestWithParam<Sequence> {};

TEST_P(Freshness, TicksAreMeasurementsOnlyOnceTheWindowIsFresh) {
  WindowFreshness freshness;
  std::uint64_t stored = 0;
  std::string got;
  for (const Step& s : GetParam().steps) {
    stored += static_cast<std::uint64_t>(s.samples);
    got +=
        freshness.Tick({s.centre, s.rate, s.gain, stored, s.streaming, s.afterSilence}) ? '+' : '-';
  }
  EXPECT_EQ(got, GetParam().fresh);
}

const Step kTick;

Step Retuned(double centre) {
  Step s = kTick;
  s.centre = centre;
  return s;
}
Step Gain(int gain) {
  Step s = kTick;
  s.gain = gain;
  return s;
}
Step Lost() {
  Step s = kTick;
  s.samples = 0;
  s.streaming = false;
  return s;
}
Step Stalled() {
  Step s = kTick;
  s.samples = 10;
  return s;
}
Step Silence(int after) {
  Step s = kTick;
  s.afterSilence = after;
  return s;
}
Step Narrower() {
  Step s = kTick;
  s.rate = 50.0;
  s.samples = 62;
  return s;
}

const Sequence kSequences[] = {
    // 125, 250 samples: not yet; 375 >= 298.
    Sequence{"StartUp", {kTick, kTick, kTick, kTick}, "--++"},
    // The retune came some time before the tick that sees it: counted from that tick, 298
    // are in three ticks later.
    Sequence{"Retune",
             {kTick, kTick, kTick, Retuned(1005), Retuned(1005), Retuned(1005), Retuned(1005)},
             "--+---+"},
    Sequence{"GainChange", {kTick, kTick, kTick, Gain(3), Gain(3), Gain(3), Gain(3)}, "--+---+"},
    Sequence{"PortLost", {kTick, kTick, kTick, Lost(), Lost(), kTick, kTick, kTick}, "--+----+"},
    Sequence{
        "BoardStoppedStreaming", {kTick, kTick, kTick, Stalled(), kTick, kTick, kTick}, "--+---+"},
    // The newest 100 samples follow a run of silence: 298 after it come two ticks on.
    Sequence{
        "AudioOutage", {kTick, kTick, kTick, Silence(100), Silence(225), kTick, kTick}, "--+--++"},
    // At 40 Hz: 62 samples a tick, 292 needed.
    Sequence{"ScanWidth",
             {kTick, kTick, kTick, Narrower(), Narrower(), Narrower(), Narrower(), Narrower(),
              Narrower()},
             "--+-----+"}};

INSTANTIATE_TEST_SUITE_P(Events, Freshness, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SamplesAfterSilence, FindsTheNewestRunOfZerosInRingOrder) {
  std::array<std::int32_t, 256> i{}, q{};
  i.fill(7);
  q.fill(-3);
  EXPECT_EQ(SamplesAfterSilence(i, q, 0), std::nullopt);
  // Three zeros are no run; a zero I beside a live Q is none either.
  for (int n = 10; n < 13; ++n) i[n] = q[n] = 0;
  i[13] = 0;
  EXPECT_EQ(SamplesAfterSilence(i, q, 0), std::nullopt);
  q[13] = 0;
  EXPECT_EQ(SamplesAfterSilence(i, q, 0), 256 - 14);
  // Oldest at 200: sample 13 is the 70th of the ring, 186 come after it.
  EXPECT_EQ(SamplesAfterSilence(i, q, 200), 256 - 70);
  i.fill(0);
  q.fill(0);
  EXPECT_EQ(SamplesAfterSilence(i, q, 5), 0) << "all silence: nothing after it";
}

}  // namespace
}  // namespace peaklog
