/*
 * Writes carriers of known frequency to a channel on disk, then checks the file layout, the
 * attributes and the samples. The writers live in blocks of their own, because the end of a writer
 * gives the file in progress its final name; DumpChannel or ChannelReader looks at the channel
 * after that. A carrier's value follows from its sample number alone, so a row stored under the
 * wrong index shows up as an error. Samples count from 1970 at 10 a second, which makes an hour's
 * file 36000 rows at most.
 */
#include "channel_writer.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include "carrier_rows.h"
#include "channel_reader.h"
#include "drf_dump.h"

namespace digitalrf {
namespace {

constexpr std::int64_t kMidnight = 17040672000;  // 2024-01-01T00:00:00Z at 10 Hz
// One carrier for each of the default three subchannels, all within the ±5 Hz that 10 Hz can tell
// apart. A slip of one sample turns the first by an eighth and the second by a quarter of a turn,
// far above the 1e-5 allowed.
const std::vector<double> kCarriers{1.25, -2.5, 0.3};

WriterOptions Options(const std::string& uuid, int subchannels = 3) {
  WriterOptions options;
  options.properties.subchannels = subchannels;
  options.uuid = uuid;
  // A fixed clock, so that the computer_time attribute can be compared exactly.
  options.wallClockSeconds = [] { return std::int64_t{12345}; };
  return options;
}

// Returns the number of rows the writer took. The rows have three columns, so the writer must have
// three subchannels.
std::int64_t WriteCarriers(ChannelWriter& writer, std::int64_t sample, std::int64_t count) {
  const auto rows = CarrierRows(sample, count, kCarriers);
  return writer.Write(sample, rows.data(), count);
}

// Sample numbers here are far below 2^53, so a double holds them exactly.
QJsonArray Pair(std::int64_t a, std::int64_t b) { return QJsonArray{double(a), double(b)}; }

class ChannelWriterTest : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  // Initialised from dir_, so it must be declared after it.
  std::string channel_ = dir_.path().toStdString() + "/ch0";
};

TEST_F(ChannelWriterTest, HoursGapsAttributesAndSamplesAsH5pyReadsThem) {
  const std::int64_t start = kMidnight + 35400;  // 00:59:00
  const std::int64_t late = kMidnight + 3 * 36000 + 100;  // 03:00:10, after a gap of whole hours
  {
    ChannelWriter writer(channel_, Options("run-a"));
    // 600 rows remain before 01:00, so this one call fills the end of one file and puts 300 rows
    // into the next.
    EXPECT_EQ(WriteCarriers(writer, start, 900), 900);          // across 01:00
    EXPECT_EQ(WriteCarriers(writer, start + 1000, 300), 300);   // a gap of 10 s
    EXPECT_EQ(WriteCarriers(writer, late, 50), 50);
    // The hour being written is under its temporary name; the finished ones are not.
    EXPECT_TRUE(std::filesystem::exists(channel_ + "/2024-01-01T00-00-00/tmp.rf@1704078000.000.h5"));
    EXPECT_TRUE(std::filesystem::exists(channel_ + "/2024-01-01T00-00-00/rf@1704070800.000.h5"));
  }
  const QJsonObject dump = DumpChannel(channel_, kCarriers);
  // No file stands for 02:00, an hour without samples.
  EXPECT_EQ(dump["files"].toArray(),
            (QJsonArray{"drf_properties.h5", "2024-01-01T00-00-00/rf@1704067200.000.h5",
                        "2024-01-01T00-00-00/rf@1704070800.000.h5", "2024-01-01T00-00-00/rf@1704078000.000.h5"}));

  const QJsonObject properties = dump["properties"].toObject();
  struct Expected { const char* name; const char* kind; double value; };
  // The H5T values describe a single 4-byte float, half of a complex sample. The cadences give a
  // directory a day and a file an hour.
  for (const Expected& e : {Expected{"H5Tget_class", "uint64", 1}, {"H5Tget_size", "uint64", 4}, {"H5Tget_order", "uint64", 0},
                            {"H5Tget_precision", "uint64", 32}, {"H5Tget_offset", "uint64", 0},
                            {"subdir_cadence_secs", "uint64", 86400}, {"file_cadence_millisecs", "uint64", 3600000},
                            {"sample_rate_numerator", "uint64", 10}, {"sample_rate_denominator", "uint64", 1},
                            {"is_complex", "int32", 1}, {"num_subchannels", "int32", 3}, {"is_continuous", "int32", 0}}) {
    EXPECT_EQ(KindOf(properties, e.name), e.kind) << e.name;
    EXPECT_EQ(ValueOf(properties, e.name).toDouble(), e.value) << e.name;
  }
  EXPECT_EQ(ValueOf(properties, "epoch").toString(), "1970-01-01T00:00:00Z");
  EXPECT_EQ(ValueOf(properties, "digital_rf_version").toString(), "2.6.0");
  EXPECT_TRUE(KindOf(properties, "digital_rf_time_description").startsWith("S"));

  const QJsonObject rf = dump["rf"].toObject();
  struct File { const char* name; int rows; QJsonArray index; int sequence; };
  // An index entry pairs a block's first sample with its row in the file. In the second file, 300
  // rows run on from 01:00, then the block after the gap starts at row 300. The sequence counts
  // files, not hours, so 03:00 has 2.
  for (const File& f : {File{"2024-01-01T00-00-00/rf@1704067200.000.h5", 600, QJsonArray{Pair(start, 0)}, 0},
                        File{"2024-01-01T00-00-00/rf@1704070800.000.h5", 600,
                             QJsonArray{Pair(start + 600, 0), Pair(start + 1000, 300)}, 1},
                        File{"2024-01-01T00-00-00/rf@1704078000.000.h5", 50, QJsonArray{Pair(late, 0)}, 2}}) {
    const QJsonObject file = rf[f.name].toObject();
    SCOPED_TRACE(f.name);
    EXPECT_EQ(file["dtype"].toString(), "complex64");
    EXPECT_EQ(file["shape"].toArray(), (QJsonArray{f.rows, 3}));
    EXPECT_EQ(file["maxshape"].toArray(), (QJsonArray{36000, 3}));
    EXPECT_EQ(file["compression"].toString(), "gzip");
    EXPECT_EQ(file["compression_opts"].toInt(), 9);
    EXPECT_EQ(file["index"].toArray(), f.index);
    EXPECT_EQ(file["index_dtype"].toString(), "uint64");
    EXPECT_EQ(file["index_maxshape"].toArray(), (QJsonArray{-1, 2}));
    const QJsonObject attrs = file["attrs"].toObject();
    EXPECT_EQ(KindOf(attrs, "sequence_num"), "int32");
    EXPECT_EQ(ValueOf(attrs, "sequence_num").toInt(), f.sequence);
    EXPECT_EQ(KindOf(attrs, "init_utc_timestamp"), "uint64");
    // The second of the channel's first sample, 00:59:00, repeated in the later files rather than
    // set anew for each.
    EXPECT_EQ(ValueOf(attrs, "init_utc_timestamp").toDouble(), 1704067200.0 + 3540);
    EXPECT_EQ(ValueOf(attrs, "computer_time").toDouble(), 12345.0);
    EXPECT_EQ(ValueOf(attrs, "uuid_str").toString(), "run-a");
    EXPECT_EQ(ValueOf(attrs, "num_subchannels").toInt(), 3);
  }
  // Blocks are joined across files: the first 900 samples are one block although two files hold
  // them.
  EXPECT_EQ(dump["blocks"].toArray(), (QJsonArray{Pair(start, 900), Pair(start + 1000, 300), Pair(late, 50)}));
  // Each sample at its own index: a row put under the wrong index would be a whole turn off.
  EXPECT_LT(dump["max_error"].toDouble(), 1e-5);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(dump["frequency_hz"].toArray()[k].toDouble(), kCarriers[k], 1e-6);
}

TEST_F(ChannelWriterTest, AReopenedChannelGoesOnAtItsEndWithoutWritingOverIt) {
  const std::int64_t start = kMidnight + 1000;
  {
    ChannelWriter first(channel_, Options("run-a"));
    WriteCarriers(first, start, 100);
  }
  {
    ChannelWriter second(channel_, Options("run-b"));
    // Its first 50 rows are already there (the other run wrote them): dropped, not written over.
    auto rows = CarrierRows(start + 50, 150, kCarriers);
    // Wrong on purpose: if these rows replaced the stored ones, max_error below would exceed its
    // bound. The rows lie flat, three values each.
    for (std::size_t i = 0; i < 50 * 3; ++i) rows[i] = {7.0f, 7.0f};
    // Samples up to start + 99 are stored, so 50 of the 150 rows are dropped and 100 are counted.
    EXPECT_EQ(second.Write(start + 50, rows.data(), 150), 100);
  }
  {
    ChannelWriter third(channel_, Options("run-c"));
    EXPECT_EQ(WriteCarriers(third, start + 300, 10), 10);
    EXPECT_EQ(third.LastSample(), start + 309);
  }
  const QJsonObject dump = DumpChannel(channel_, kCarriers);
  const QJsonObject file = dump["rf"].toObject()["2024-01-01T00-00-00/rf@1704067200.000.h5"].toObject();
  EXPECT_EQ(file["shape"].toArray(), (QJsonArray{210, 3}));
  // The second run continues the first without a gap and adds no entry. The third starts at row
  // 100 + 100 = 200, after 100 missing samples.
  EXPECT_EQ(file["index"].toArray(), (QJsonArray{Pair(start, 0), Pair(start + 300, 200)}));
  // The file keeps the identity of the run that created it, though two others added rows.
  EXPECT_EQ(ValueOf(file["attrs"].toObject(), "uuid_str").toString(), "run-a");
  EXPECT_LT(dump["max_error"].toDouble(), 1e-5);
  EXPECT_EQ(dump["files"].toArray().size(), 2);

  // Our own reader sees the same blocks and samples.
  ChannelReader reader(channel_);
  ASSERT_EQ(reader.blocks().size(), 2u);
  EXPECT_EQ(reader.StartSample(), start);
  // One past the last sample, whereas LastSample gave start + 309, the last one itself.
  EXPECT_EQ(reader.EndSample(), start + 310);
  std::vector<std::int64_t> seen;
  float worst = 0;
  reader.Read(start + 150, start + 305, [&](std::int64_t sample, const std::complex<float>* rows, std::int64_t count) {
    seen.push_back(sample);
    seen.push_back(count);
    const auto expected = CarrierRows(sample, count, kCarriers);
    for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(rows[i] - expected[i]));
  });
  // The end is exclusive and the gap is skipped: 50 rows from start + 150 to the end of the first
  // block, then 5 from start + 300.
  EXPECT_EQ(seen, (std::vector<std::int64_t>{start + 150, 50, start + 300, 5}));
  EXPECT_LT(worst, 1e-5f);
}

// The properties are stored even though the first writer gets no samples, so a later one has
// something to be compared with.
TEST_F(ChannelWriterTest, AChannelOfOtherPropertiesIsRefused) {
  { ChannelWriter writer(channel_, Options("run-a")); }
  try {
    ChannelWriter other(channel_, Options("run-b", 2));
    FAIL() << "a channel of 3 subchannels was opened for 2";
  } catch (const Error& e) {
    // The message must name the property and both values, the stored one first.
    EXPECT_NE(std::string(e.what()).find("num_subchannels is 3, not 2"), std::string::npos) << e.what();
  }
  WriterOptions faster = Options("run-c");
  faster.properties.rate = {20, 1};
  EXPECT_THROW(ChannelWriter(channel_, faster), Error);
}

TEST_F(ChannelWriterTest, ALeftoverThatIsNotHdf5IsKeptAsideAndTheHourWrittenAnew) {
  // The leftover takes the very name the writer uses for an hour in progress, so the two collide.
  const std::string hour = channel_ + "/2024-01-01T00-00-00";
  std::filesystem::create_directories(hour);
  { std::ofstream(hour + "/tmp.rf@1704067200.000.h5") << "not an HDF5 file"; }
  {
    ChannelWriter writer(channel_, Options("run-a"));
    WriteCarriers(writer, kMidnight, 20);
  }
  // The old content must survive under a new name, with the suffix marking it.
  std::ifstream kept(hour + "/tmp.rf@1704067200.000.h5.unreadable-1");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "not an HDF5 file");
  const QJsonObject dump = DumpChannel(channel_, kCarriers);
  EXPECT_EQ(dump["blocks"].toArray(), (QJsonArray{Pair(kMidnight, 20)}));
}

}  // namespace
}  // namespace digitalrf
