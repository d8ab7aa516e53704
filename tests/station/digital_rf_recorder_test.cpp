// The station's Digital RF days from three channels of audio on the virtual clock: across a
// UTC midnight, with the port lost for a minute and a restart, read back through h5py.

#include "digital_rf_recorder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <mutex>

#include "drf_dump.h"

namespace station {
namespace {

constexpr std::int64_t kRate = 8000;
constexpr std::int64_t kMidnight = 1704153600;  // 2024-01-02T00:00:00Z [s]
const std::vector<double> kCentres{1000.0, 1200.0, 800.0};  // [Hz] in each channel's audio
const std::vector<double> kOffsets{0.25, -1.5, 3.125};      // [Hz] each carrier off its centre

class DigitalRfRecorderTest : public ::testing::Test {
 protected:
  DigitalRfRecorderOptions Options(const std::string& uuid) {
    DigitalRfRecorderOptions o;
    o.dataset.root = dir_.path().toStdString() + "/drf";
    o.dataset.station.callsign = "N0CALL";
    o.dataset.station.grid = "EM38ww";
    o.dataset.carriersHz = {5e6 + 1000, 10e6 + 1200, 15e6 + 800};
    o.dataset.names = {"A", "B", "C"};
    o.dataset.uuid = uuid;
    o.dataset.onClosed = [this](const digitalrf::ClosedDay& day) {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_.push_back(day.obsName);
    };
    o.audioCentresHz = kCentres;
    o.onError = [this](const std::string& text) { errors_.push_back(text); };
    return o;
  }
  // Whole seconds [from, to) of each channel's tone, a second a block, telling the clock.
  void Feed(DigitalRfRecorder& recorder, std::int64_t from, std::int64_t to) {
    std::vector<std::vector<float>> audio(3, std::vector<float>(kRate));
    for (std::int64_t t = from; t < to; ++t) {
      for (std::size_t c = 0; c < 3; ++c)
        for (std::int64_t i = 0; i < kRate; ++i) {
          const long double cycles = static_cast<long double>(kCentres[c] + kOffsets[c]) * (t * kRate + i) / kRate;
          audio[c][static_cast<std::size_t>(i)] =
              static_cast<float>(std::cos(2 * M_PI * static_cast<double>(cycles - std::floor(cycles))));
        }
      recorder.Add(t * kRate, {audio[0].data(), audio[1].data(), audio[2].data()}, kRate);
      recorder.Advance((t + 1) * 1'000'000);
    }
  }
  std::string Channel(const char* obs) const {
    return dir_.path().toStdString() + "/drf/N0CALL_EM38ww/" + obs + "/ch0";
  }

  QTemporaryDir dir_;
  std::mutex mutex_;
  std::vector<std::string> closed_;
  std::vector<std::string> errors_;
};

TEST_F(DigitalRfRecorderTest, ThreeChannelsAcrossMidnightWithAPortLossAndARestart) {
  const std::int64_t start = kMidnight - 600, lost = kMidnight - 300, back = kMidnight - 240;
  double delay = 0;
  {
    DigitalRfRecorder recorder(Options("run-1"));
    delay = recorder.DelaySeconds();
    Feed(recorder, start, lost);
    recorder.Advance(back * 1'000'000);  // a minute without the port
    Feed(recorder, back, kMidnight + 120);
    recorder.Flush();
    std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(closed_, std::vector<std::string>{"OBS2024-01-01T00-00"});
  }
  {
    DigitalRfRecorder recorder(Options("run-2"));
    Feed(recorder, kMidnight + 180, kMidnight + 240);
  }
  EXPECT_TRUE(errors_.empty());
  ASSERT_GT(delay, 0.5);

  // Blocks as [first, length] at 10 Hz: the filters fill after each start and empty before
  // each end, so a block is short of its audio by about the filters' delay at each side.
  const auto checkBlock = [&](const QJsonArray& block, std::int64_t from, std::int64_t to, bool cutStart, bool cutEnd) {
    const double first = block[0].toDouble() / 10, end = first + block[1].toDouble() / 10;
    EXPECT_NEAR(first, from + (cutStart ? delay : 0), cutStart ? 0.3 : 0.0) << "from " << from;
    EXPECT_NEAR(end, to - (cutEnd ? delay : 0), cutEnd ? 0.3 : 0.0) << "to " << to;
  };
  const QJsonObject first = DumpChannel(Channel("OBS2024-01-01T00-00"), kOffsets);
  const QJsonArray firstBlocks = first["blocks"].toArray();
  ASSERT_EQ(firstBlocks.size(), 2);
  checkBlock(firstBlocks[0].toArray(), start, lost, true, true);
  checkBlock(firstBlocks[1].toArray(), back, kMidnight, true, false);  // on through midnight
  EXPECT_LT(first["max_error"].toDouble(), 1e-3);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(first["frequency_hz"].toArray()[c].toDouble(), kOffsets[c], 1e-3);

  const QJsonObject second = DumpChannel(Channel("OBS2024-01-02T00-00"), kOffsets);
  const QJsonArray secondBlocks = second["blocks"].toArray();
  ASSERT_EQ(secondBlocks.size(), 2);
  checkBlock(secondBlocks[0].toArray(), kMidnight, kMidnight + 120, false, true);
  checkBlock(secondBlocks[1].toArray(), kMidnight + 180, kMidnight + 240, true, true);
  EXPECT_LT(second["max_error"].toDouble(), 1e-3);
  const QJsonObject records = second["metadata"].toObject();
  ASSERT_EQ(records.size(), 2);
  QStringList uuids;
  for (const QString& key : records.keys()) uuids << ValueOf(records[key].toObject(), "uuid_str").toString();
  uuids.sort();
  EXPECT_EQ(uuids, (QStringList{"run-1", "run-2"}));
}

TEST_F(DigitalRfRecorderTest, AStuckDiskDropsRowsInsteadOfHoldingTheStream) {
  DigitalRfRecorderOptions options = Options("run-1");
  options.maxQueuedRows = 0;  // as if the disk never took the queue
  DigitalRfRecorder recorder(options);
  Feed(recorder, kMidnight, kMidnight + 30);
  recorder.Flush();
  EXPECT_GT(recorder.DroppedRows(), 200);
}

TEST_F(DigitalRfRecorderTest, AnOutputThatCannotBeWrittenIsToldOnceAndTheStreamGoesOn) {
  DigitalRfRecorderOptions options = Options("run-1");
  { std::ofstream(dir_.path().toStdString() + "/drf") << "a file where the folder should be"; }
  DigitalRfRecorder recorder(options);
  Feed(recorder, kMidnight, kMidnight + 20);
  recorder.Flush();
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0].rfind("Digital RF: ", 0), 0u) << errors_[0];
  EXPECT_NE(errors_[0].find("/drf"), std::string::npos) << errors_[0];
}

}  // namespace
}  // namespace station
