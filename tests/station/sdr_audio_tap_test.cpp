// A receiver's channels into one Digital RF dataset: every channel's block under one index,
// the silence that stood for a gap a gap in the index (never zeros), read back through h5py.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <filesystem>

#include "digital_rf_recorder.h"
#include "drf_dump.h"
#include "sdr_audio_tap.h"

namespace station {
namespace {

namespace fs = std::filesystem;

TEST(SdrAudioTap, ChannelsShareOneIndexAndSilenceIsAGapOfItsLength) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<double> centres = {1000, 1500, 800};
  const std::vector<double> offsets = {2.0, -3.0, 4.0};  // [Hz] each carrier from its centre
  DigitalRfRecorderOptions o;
  o.dataset.root = dir.path().toStdString() + "/drf";
  o.dataset.station.callsign = "N0CALL";
  o.dataset.station.grid = "EM38ww";
  o.dataset.carriersHz = {5'000'000, 5'100'500, 5'299'800};
  o.dataset.names = {"A", "B", "C"};
  o.dataset.uuid = "0123456789abcdef0123456789abcdef";
  o.audioCentresHz = centres;
  std::int64_t utc = 1'767'300'000'000'000;  // [µs] 2026-01-01T20:40:00Z, the tap's clock
  {
    DigitalRfRecorder recorder(o);
    SdrAudioTap tap(recorder, [&utc] { return utc; });
    constexpr std::size_t kBlock = 800;  // 0.1 s
    std::int64_t sample = 0;             // audio samples since the start, silence included
    std::vector<std::vector<double>> blocks(3, std::vector<double>(kBlock));
    const auto feed = [&](std::size_t silence, int count) {
      for (int b = 0; b < count; ++b) {
        sample += static_cast<std::int64_t>(b == 0 ? silence : 0);
        for (std::size_t k = 0; k < 3; ++k)
          for (std::size_t i = 0; i < kBlock; ++i)
            blocks[k][i] = 0.1 * std::cos(2 * M_PI * (centres[k] + offsets[k]) *
                                          static_cast<double>(sample + static_cast<std::int64_t>(i)) / 8000);
        sample += kBlock;
        utc = 1'767'300'000'000'000 + sample * 125;  // the block's last sample is now
        tap(b == 0 ? silence : 0, {blocks[0].data(), blocks[1].data(), blocks[2].data()}, kBlock);
      }
    };
    feed(0, 200);     // 20 s
    feed(400, 200);   // 50 ms lost (counted by the tap), then 20 s
    feed(4000, 200);  // half a second lost (beyond what the tap keeps counting), then 20 s
    recorder.Flush();
  }
  fs::path channel;
  for (const auto& e : fs::directory_iterator(fs::path(o.dataset.root) / "N0CALL_EM38ww")) channel = e.path() / "ch0";
  ASSERT_FALSE(channel.empty());
  const QJsonObject dump = DumpChannel(channel.string(), offsets);
  const QJsonArray blocks = dump["blocks"].toArray();
  ASSERT_EQ(blocks.size(), 3) << QJsonDocument(blocks).toJson().toStdString();
  const auto start = [&](int b) { return blocks[b].toArray()[0].toInteger(); };
  const auto rows = [&](int b) { return blocks[b].toArray()[1].toInteger(); };
  // 20 s is 200 rows, less the filters' fill; what was lost is as many rows more (half a row,
  // five rows), then the same fill again.
  EXPECT_GT(rows(0), 100);
  const double lost[] = {0.5, 5};
  for (int b = 1; b < 3; ++b) {
    EXPECT_NEAR(static_cast<double>(rows(b)), static_cast<double>(rows(0)), 1) << b;
    EXPECT_NEAR(static_cast<double>(start(b) - start(b - 1) - rows(b - 1)),
                lost[b - 1] + static_cast<double>(200 - rows(0)), 1)
        << QJsonDocument(blocks).toJson(QJsonDocument::Compact).toStdString();
  }
  const QJsonArray fitted = dump["frequency_hz"].toArray();
  ASSERT_EQ(fitted.size(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(fitted[k].toDouble(), offsets[static_cast<std::size_t>(k)], 1e-3) << k;
}

// Blocks that come late (the receiver's thread held up: they are then taken in a burst) are
// still counted on, one block of rows; a clock that has moved on for good (stepped forward,
// samples lost uncounted) moves the index with it within seconds, as a gap.
TEST(SdrAudioTap, ALateBlockKeepsTheCountAndAClockThatMovedOnMovesIt) {
  const double centre = 1000, offset = 1.5;
  const std::int64_t start = 1'767'300'000'000'000;  // [µs] 2026-01-01T20:40:00Z
  // The blocks of rows [first, rows] written when the clock reads `step` more from 60.5 s on.
  const auto run = [&](std::int64_t step) {
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    DigitalRfRecorderOptions o;
    o.dataset.root = dir.path().toStdString() + "/drf";
    o.dataset.station.callsign = "N0CALL";
    o.dataset.station.grid = "EM38ww";
    o.dataset.carriersHz = {5'000'000};
    o.dataset.names = {"A"};
    o.dataset.uuid = "0123456789abcdef0123456789abcdef";
    o.audioCentresHz = {centre};
    std::int64_t utc = start;
    {
      DigitalRfRecorder recorder(o);
      SdrAudioTap tap(recorder, [&utc] { return utc; });
      constexpr std::size_t kBlock = 800;  // 0.1 s
      std::int64_t sample = 0;
      std::vector<double> block(kBlock);
      // `late` [µs]: how long after its last sample the block is handed over.
      const auto feed = [&](int count, std::int64_t late) {
        for (int b = 0; b < count; ++b) {
          for (std::size_t i = 0; i < kBlock; ++i)
            block[i] = 0.1 * std::cos(2 * M_PI * (centre + offset) *
                                      static_cast<double>(sample + static_cast<std::int64_t>(i)) / 8000);
          sample += kBlock;
          utc = start + sample * 125 + late;
          tap(0, {block.data()}, kBlock);
        }
      };
      feed(200, 0);
      // Held up for 0.6 s, then taken five blocks at once.
      for (int b = 0; b < 5; ++b) feed(1, 600'000 - b * 100'000);
      feed(400, 0);
      feed(200, step);
      recorder.Flush();
    }
    fs::path channel;
    for (const auto& e : fs::directory_iterator(fs::path(o.dataset.root) / "N0CALL_EM38ww")) channel = e.path() / "ch0";
    const QJsonObject dump = DumpChannel(channel.string(), {offset});
    EXPECT_NEAR(dump["frequency_hz"].toArray()[0].toDouble(), offset, 1e-3);
    return dump["blocks"].toArray();
  };
  const auto first = [](const QJsonArray& blocks, int b) { return blocks[b].toArray()[0].toInteger(); };
  const auto end = [&](const QJsonArray& blocks, int b) { return first(blocks, b) + blocks[b].toArray()[1].toInteger(); };
  const QJsonArray steady = run(0);
  ASSERT_EQ(steady.size(), 1) << QJsonDocument(steady).toJson(QJsonDocument::Compact).toStdString();
  const QJsonArray stepped = run(1'000'000);
  ASSERT_EQ(stepped.size(), 2) << QJsonDocument(stepped).toJson(QJsonDocument::Compact).toStdString();
  EXPECT_EQ(first(stepped, 0), first(steady, 0));
  // The last rows where the clock puts them: a second on.
  EXPECT_EQ(end(stepped, 1), end(steady, 0) + 10);
  // Followed only seconds after the step (the rows up to it are as the steady run's).
  EXPECT_GT(end(stepped, 0), start / 100'000 + 605);
}

}  // namespace
}  // namespace station
