// quenmark render on Digital RF: a subchannel by number or name into a dopplergram and its
// peaks, and every subchannel stacked, from a dataset the station's writer made.

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>

#include "channel_writer.h"
#include "day_datasets.h"
#include "render.h"

namespace cli {
namespace {

constexpr std::int64_t kNoon = 17041536000 + 432000;  // 2024-01-02T12:00:00Z at 10 Hz
const std::vector<double> kCarriersHz{5e6, 10e6, 15e6};
const std::vector<double> kDopplerHz{1.0, -2.0, 0.5};  // each carrier's offset in its subchannel

class DigitalRfRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    digitalrf::DayDatasetOptions o;
    o.root = dir_.path().toStdString() + "/drf";
    o.station.callsign = "N0CALL";
    o.station.grid = "EM38ww";
    o.carriersHz = kCarriersHz;
    o.names = {"WWV5", "WWV10", "WWV15"};
    o.uuid = "render-test";
    digitalrf::DayDatasets days(o);
    // 20 minutes, with 5 minutes missing in the middle.
    for (std::int64_t s = kNoon; s < kNoon + 12000; s += 100) {
      if (s >= kNoon + 6000 && s < kNoon + 9000) continue;
      std::vector<std::complex<float>> rows;
      for (std::int64_t k = s; k < s + 100; ++k)
        for (double f : kDopplerHz) rows.push_back(std::polar(0.1f, static_cast<float>(2 * M_PI * std::fmod(f * k / 10.0, 1.0))));
      days.Write(s, rows.data(), 100);
    }
    channel_ = o.root + "/N0CALL_EM38ww/OBS2024-01-02T00-00/ch0";
  }
  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

  static std::vector<double> Peaks(const std::string& csv) {
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    std::vector<double> peaks;
    while (std::getline(in, line)) {
      std::size_t comma = 0;
      for (int i = 0; i < 3; ++i) comma = line.find(',', comma) + 1;
      peaks.push_back(std::stod(line.substr(comma)));
    }
    return peaks;
  }

  QTemporaryDir dir_;
  std::string channel_;
};

TEST_F(DigitalRfRenderTest, ASubchannelByNumberOrNameIsItsCarrierAtTheSpansRate) {
  for (const char* subchannel : {"1", "wwv10"}) {
    RenderJob job;
    job.Input = channel_;
    job.Output = Path("one.png");
    job.PeaksCsv = Path("one.csv");
    job.Subchannel = subchannel;
    const RenderReport report = Render(job);
    // 20 minutes of ticks at 1.25 s, the gap included as silence: the time axis stays right.
    EXPECT_NEAR(static_cast<double>(report.Ticks), 1200 / 1.25, 2) << subchannel;
    const std::vector<double> peaks = Peaks(job.PeaksCsv);
    ASSERT_GT(peaks.size(), 400u);
    // The carrier's frequency at RF, from the dataset's metadata, plus its Doppler offset.
    // The ticks whose window holds the gap's silence are no measurement and have no row.
    EXPECT_LT(peaks.size(), report.Ticks);
    EXPECT_NEAR(peaks[200], 10e6 - 2.0, 0.05);
    EXPECT_NEAR(peaks.back(), 10e6 - 2.0, 0.05);
  }
}

// A dataset's samples lie at their own times (sample index / 10 s); a chirp through the
// render measures, at each row's window_utc, the frequency the chirp had then.
TEST_F(DigitalRfRenderTest, ARowsWindowTimeIsWhenTheChirpHadItsFrequency) {
  const std::string channel = dir_.path().toStdString() + "/chirp/ch0";
  constexpr double kFrom = -0.4;     // [Hz] at the first sample
  constexpr double kSlope = 7.15e-4;  // [Hz/s] 0.3 bin of the 10 Hz span a window
  {
    digitalrf::ChannelWriter writer(channel, digitalrf::WriterOptions{});
    std::vector<std::complex<float>> rows;
    for (std::int64_t k = 0; k < 12000; ++k) {
      const double t = static_cast<double>(k) / 10.0;
      const double turns = kFrom * t + 0.5 * kSlope * t * t;
      rows.push_back(std::polar(0.1f, static_cast<float>(2 * M_PI * (turns - std::floor(turns)))));
    }
    writer.Write(kNoon, rows.data(), static_cast<std::int64_t>(rows.size()));
  }
  RenderJob job;
  job.Input = channel;
  job.Output = Path("chirp.png");
  job.PeaksCsv = Path("chirp.csv");
  job.Recording.CentreFreq = 1000.0;
  Render(job);
  std::ifstream in(job.PeaksCsv);
  std::string line;
  std::getline(in, line);
  const double bin = 12.5 / 256.0;  // [Hz]
  double sum = 0.0;
  int rows = 0;
  while (std::getline(in, line)) {
    // "2024-01-02T12:03:25.123456Z" at the end: seconds after noon.
    const std::string window = line.substr(line.rfind(',') + 1);
    ASSERT_EQ(window.substr(0, 14), "2024-01-02T12:") << line;
    const double t = std::stod(window.substr(14, 2)) * 60 + std::stod(window.substr(17, 9));
    std::size_t comma = 0;
    for (int i = 0; i < 3; ++i) comma = line.find(',', comma) + 1;
    const double error = (std::stod(line.substr(comma)) - (1000.0 + kFrom + kSlope * t)) / bin;
    sum += error * error;
    ++rows;
  }
  ASSERT_GT(rows, 800);
  // 1e-5 bin is the chirp's frequency 0.7 ms from the row's time.
  EXPECT_LT(std::sqrt(sum / rows), 1e-5);
}

TEST_F(DigitalRfRenderTest, AllChannelsStackOneBandPerSubchannelWithTheSameColumns) {
  RenderJob one;
  one.Input = channel_;
  one.Output = Path("one.png");
  one.Subchannel = "2";
  Render(one);
  const QImage single(QString::fromStdString(one.Output));

  RenderJob all;
  all.Input = channel_ + "/..";  // the dataset's folder finds its ch0
  all.Output = Path("all.png");
  all.AllChannels = true;
  const RenderReport report = Render(all);
  EXPECT_EQ(report.Outputs, std::vector<std::string>{all.Output});
  const QImage stack(QString::fromStdString(all.Output));
  ASSERT_FALSE(single.isNull());
  ASSERT_EQ(stack.width(), single.width());
  ASSERT_EQ(stack.height(), 3 * single.height());
  // The third band is subchannel 2's picture above its title strip (which names the channel).
  const int band = single.height();
  for (int y = 0; y < 220; ++y)
    for (int x = 0; x < single.width(); x += 7)
      ASSERT_EQ(stack.pixel(x, 2 * band + y), single.pixel(x, y)) << x << "," << y;
  // The bands differ: each holds its own carrier.
  bool differ = false;
  for (int y = 0; y < 205 && !differ; ++y)
    for (int x = 0; x < single.width() && !differ; ++x) differ = stack.pixel(x, y) != stack.pixel(x, 2 * band + y);
  EXPECT_TRUE(differ);
}

TEST_F(DigitalRfRenderTest, BadChoicesAreOneLine) {
  struct Case { std::string input, subchannel; bool all; std::string error; };
  for (const Case& c : {Case{channel_, "3", false, "the dataset has 3 (0..2)"},
                        {channel_, "WWV20", false, "no such subchannel (WWV5, WWV10, WWV15)"},
                        {channel_, "1", true, "one or the other"},
                        {dir_.path().toStdString(), "", false, "is not a Digital RF channel"}}) {
    RenderJob job;
    job.Input = c.input;
    job.Output = Path("bad.png");
    job.Subchannel = c.subchannel;
    job.AllChannels = c.all;
    try {
      Render(job);
      ADD_FAILURE() << c.error;
    } catch (const RenderError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(job.Output)));
  }
}

TEST_F(DigitalRfRenderTest, AFileThatIsNotHdf5IsOneLineNamingIt) {
  const std::string bad = channel_ + "/2024-01-02T00-00-00/rf@1704240000.000.h5";
  { std::ofstream(bad) << "not an HDF5 file"; }
  for (const std::string& input : {channel_, channel_ + "/.."}) {
    RenderJob job;
    job.Input = input;
    job.Output = Path("bad.png");
    try {
      Render(job);
      ADD_FAILURE() << "rendered past " << bad;
    } catch (const RenderError& e) {
      EXPECT_NE(std::string(e.what()).find("/2024-01-02T00-00-00/rf@1704240000.000.h5: "), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
  { std::ofstream(channel_ + "/drf_properties.h5") << "not one either"; }
  RenderJob job;
  job.Input = channel_;
  job.Output = Path("bad.png");
  EXPECT_THROW(Render(job), RenderError);
}

TEST_F(DigitalRfRenderTest, ASpanNoMemoryHoldsIsRefusedBeforeAnyWork) {
  // Two stretches a month apart in one channel of three subchannels.
  const std::string channel = dir_.path().toStdString() + "/month/ch0";
  digitalrf::WriterOptions options;
  options.properties.subchannels = 3;
  options.properties.subdirCadenceSecs = 30 * 86400;
  options.properties.fileCadenceMs = 86400000;
  {
    digitalrf::ChannelWriter writer(channel, options);
    const std::vector<std::complex<float>> rows(30, {0.1f, 0.0f});
    writer.Write(kNoon, rows.data(), 10);
    writer.Write(kNoon + 30LL * 864000, rows.data(), 10);
  }
  RenderJob job;
  job.Input = channel;
  job.Output = Path("month.png");
  job.AllChannels = true;
  try {
    Render(job);
    ADD_FAILURE() << "a month of three subchannels was taken";
  } catch (const RenderError& e) {
    EXPECT_NE(std::string(e.what()).find("spans 30.0 days"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(job.Output)));
}

}  // namespace
}  // namespace cli
