/*
 * Feeds synthetic carrier rows to DayDatasets and reads the resulting HDF5 files back as JSON to
 * check how samples are split into one dataset per UTC day. Rows go in through Write and the
 * passing of time through Advance, both counted in sample indices at 10 Hz; finished days come
 * back through the onClosed callback into closed_. Where the day being dumped is still open, the
 * DayDatasets is destroyed first, since that closes the current hour's file. The UUID test stands
 * apart and touches no files.
 */
#include "day_datasets.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdio>
#include <filesystem>

#include "carrier_rows.h"
#include "drf_dump.h"
#include "held_memory.h"

namespace digitalrf {
namespace {

// All times below are sample indices relative to this midnight, ten to the second: kJan2 - 600 is
// one minute before it.
constexpr std::int64_t kJan2 = 17041536000;  // 2024-01-02T00:00:00Z at 10 Hz
// One offset for each of the three carriers set up in Options, in the same order.
const std::vector<double> kOffsets{0.5, -1.0, 2.0};  // the samples' own carriers [Hz]

// GoogleTest builds a new fixture for each test, so every test starts with an empty directory and
// an empty closed_.
class DayDatasetsTest : public ::testing::Test {
 protected:
  // The wall clock is frozen at 1 s, so the dates the tests expect can only come from sample
  // indices. The callback captures this fixture, which therefore has to outlive the DayDatasets; a
  // local in the test body satisfies that.
  DayDatasetOptions Options(const std::string& uuid) {
    DayDatasetOptions o;
    o.root = dir_.path().toStdString() + "/drf";
    o.station = {"N0CALL/P", "EM38ww", 38.94f, -92.32f, 230.0f, "RX888 MkII", "80 m dipole", "GPSDO"};
    o.carriersHz = {5000000.0, 9999000.0 + 1000.0, 15000000.0};
    o.names = {"WWV5", "WWV10", "WWV15"};
    o.uuid = uuid;
    o.wallClockSeconds = [] { return std::int64_t{1}; };
    o.onClosed = [this](const ClosedDay& day) { closed_.push_back(day); };
    return o;
  }
  // Writes a second (10 rows) at a time from `from` to `to`, telling the clock as it goes.
  void Run(DayDatasets& days, std::int64_t from, std::int64_t to) {
    // The span must be a multiple of 10: from 0 to 15 would write 20 rows, as each step writes a
    // full second.
    for (std::int64_t s = from; s < to; s += 10) {
      const auto rows = CarrierRows(s, 10, kOffsets);
      days.Write(s, rows.data(), 10);
      days.Advance(s + 10);
    }
  }
  // The slash in the call sign N0CALL/P cannot stand in a directory name and appears as "=" on
  // disk.
  std::string Channel(const char* obs) { return dir_.path().toStdString() + "/drf/N0CALL=P_EM38ww/" + obs + "/ch0"; }

  QTemporaryDir dir_;
  std::vector<ClosedDay> closed_;
};

TEST_F(DayDatasetsTest, MidnightClosesTheDayAndOpensTheNextWithTheStationsMetadata) {
  {
    DayDatasets days(Options("uuid-1"));
    Run(days, kJan2 - 600, kJan2 + 200);  // 23:59:00 to 00:00:20
    // The clock has only reached kJan2 + 200, short of the 300 samples of grace tested below, so
    // it is the new day's samples that closed the old one.
    ASSERT_EQ(closed_.size(), 1u);
    EXPECT_EQ(closed_[0].obsName, "OBS2024-01-01T00-00");
    EXPECT_EQ(closed_[0].date, "2024-01-01");
    EXPECT_EQ(closed_[0].obsDirectory, dir_.path().toStdString() + "/drf/N0CALL=P_EM38ww/OBS2024-01-01T00-00");
    // Closed means every file under its name: nothing left for an upload to skip.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(closed_[0].obsDirectory))
      EXPECT_NE(entry.path().filename().string().rfind("tmp.", 0), 0u) << entry.path();
  }
  EXPECT_EQ(closed_.size(), 1u);  // a stop closes the hour, not the day

  const QJsonObject first = DumpChannel(Channel("OBS2024-01-01T00-00"), kOffsets);
  // A block is a pair of first sample and length. A single pair means the 60 one-second writes
  // left no gap.
  EXPECT_EQ(first["blocks"].toArray(), (QJsonArray{QJsonArray{double(kJan2 - 600), 600}}));
  EXPECT_LT(first["max_error"].toDouble(), 1e-5);
  const QJsonObject second = DumpChannel(Channel("OBS2024-01-02T00-00"), kOffsets);
  EXPECT_EQ(second["blocks"].toArray(), (QJsonArray{QJsonArray{double(kJan2), 200}}));
  // The file names carry seconds, not samples: kJan2 / 10 = 1704153600.
  EXPECT_EQ(second["files"].toArray(),
            (QJsonArray{"drf_properties.h5", "2024-01-02T00-00-00/rf@1704153600.000.h5", "metadata/dmd_properties.h5",
                        "metadata/2024-01-02T00-00-00/metadata@1704153600.h5"}));

  const QJsonObject dmd = first["dmd_properties"].toObject();
  EXPECT_EQ(KindOf(dmd, "subdir_cadence_secs"), "int64");
  EXPECT_EQ(ValueOf(dmd, "subdir_cadence_secs").toInt(), 86400);
  EXPECT_EQ(ValueOf(dmd, "file_cadence_secs").toInt(), 3600);
  EXPECT_EQ(KindOf(dmd, "sample_rate_numerator"), "int64");
  EXPECT_EQ(ValueOf(dmd, "sample_rate_numerator").toInt(), 10);
  EXPECT_EQ(ValueOf(dmd, "sample_rate_denominator").toInt(), 1);
  EXPECT_EQ(ValueOf(dmd, "file_name").toString(), "metadata");
  EXPECT_EQ(ValueOf(dmd, "digital_metadata_version").toString(), "2.5");
  EXPECT_EQ(first["fields_dtype"].toString(), "[('column', 'S128')]");
  EXPECT_EQ(first["fields"].toArray(),
            (QJsonArray{"antenna", "callsign", "center_frequencies", "channel_names", "elevation", "frequency_standard",
                        "grid_square", "lat", "long", "receiver_name", "uuid_str"}));

  const QJsonObject records = first["metadata"].toObject();
  // Records are keyed by the sample index at which the run began, here a minute before midnight,
  // not by the start of the day.
  ASSERT_EQ(records.keys(), QStringList{QString::number(kJan2 - 600)});
  const QJsonObject record = records[QString::number(kJan2 - 600)].toObject();
  EXPECT_EQ(ValueOf(record, "callsign").toString(), "N0CALL/P");
  EXPECT_EQ(KindOf(record, "callsign"), "vlen-str");
  EXPECT_EQ(ValueOf(record, "grid_square").toString(), "EM38ww");
  EXPECT_EQ(KindOf(record, "lat"), "float32");
  // 38.94 has no exact float32 form, so the value read back differs slightly from the double
  // literal.
  EXPECT_NEAR(ValueOf(record, "lat").toDouble(), 38.94, 1e-5);
  EXPECT_EQ(KindOf(record, "long"), "float32");
  EXPECT_NEAR(ValueOf(record, "long").toDouble(), -92.32, 1e-5);
  EXPECT_NEAR(ValueOf(record, "elevation").toDouble(), 230, 1e-5);
  EXPECT_EQ(ValueOf(record, "receiver_name").toString(), "RX888 MkII");
  EXPECT_EQ(ValueOf(record, "antenna").toString(), "80 m dipole");
  EXPECT_EQ(ValueOf(record, "frequency_standard").toString(), "GPSDO");
  EXPECT_EQ(KindOf(record, "center_frequencies"), "float64");
  // Options gives the carriers in Hz; the metadata holds them in MHz, so 5000000 comes back as
  // 5.0.
  EXPECT_EQ(ValueOf(record, "center_frequencies").toArray(), (QJsonArray{5.0, 10.0, 15.0}));
  EXPECT_EQ(ValueOf(record, "channel_names").toArray(), (QJsonArray{"WWV5", "WWV10", "WWV15"}));
  EXPECT_EQ(ValueOf(record, "uuid_str").toString(), "uuid-1");
  // The next day starts its own record at its first sample.
  EXPECT_EQ(second["metadata"].toObject().keys(), QStringList{QString::number(kJan2)});
}

TEST_F(DayDatasetsTest, AStationWithoutSamplesStillClosesItsDayAfterTheGraceAndDropsLateOnes) {
  DayDatasets days(Options("uuid-1"));
  Run(days, kJan2 - 300, kJan2 - 100);  // the port is lost at 23:59:50
  // One sample short of the grace period, which is 300 samples or 30 s after midnight; the day
  // must still be open.
  days.Advance(kJan2 + 299);
  EXPECT_TRUE(closed_.empty());
  days.Advance(kJan2 + 300);
  ASSERT_EQ(closed_.size(), 1u);
  EXPECT_TRUE(days.OpenDay().empty());
  // These rows belong to January 1, whose dataset has just been closed, so none may be accepted.
  const auto late = CarrierRows(kJan2 - 50, 10, kOffsets);
  EXPECT_EQ(days.Write(kJan2 - 50, late.data(), 10), 0);
  EXPECT_EQ(days.DroppedRows(), 10);
  const QJsonObject dump = DumpChannel(Channel("OBS2024-01-01T00-00"));
  // The block still ends at kJan2 - 100, so the late rows at kJan2 - 50 left no trace in the file.
  EXPECT_EQ(dump["blocks"].toArray(), (QJsonArray{QJsonArray{double(kJan2 - 300), 200}}));
}

TEST_F(DayDatasetsTest, ARestartInTheDayGoesOnInTheSameDatasetWithItsOwnRecord) {
  // Twelve hours at 10 Hz: 12 * 3600 * 10 = 432000 samples.
  const std::int64_t noon = kJan2 + 432000;
  { DayDatasets days(Options("uuid-1")); Run(days, noon, noon + 100); }
  { DayDatasets days(Options("uuid-2")); Run(days, noon + 50, noon + 300); }  // overlaps the first run
  const QJsonObject dump = DumpChannel(Channel("OBS2024-01-02T00-00"), kOffsets);
  // The runs cover samples 0 to 99 and 50 to 299 after noon. The 50 shared samples count once,
  // giving one block of 300.
  EXPECT_EQ(dump["blocks"].toArray(), (QJsonArray{QJsonArray{double(noon), 300}}));
  EXPECT_LT(dump["max_error"].toDouble(), 1e-5);
  const QJsonObject records = dump["metadata"].toObject();
  ASSERT_EQ(records.size(), 2);
  EXPECT_EQ(ValueOf(records[QString::number(noon)].toObject(), "uuid_str").toString(), "uuid-1");
  // The second record sits at the second run's first sample, although the first run had already
  // stored that sample.
  EXPECT_EQ(ValueOf(records[QString::number(noon + 50)].toObject(), "uuid_str").toString(), "uuid-2");
  EXPECT_TRUE(closed_.empty());
}

TEST_F(DayDatasetsTest, AnEarlierDayLeftOpenByACrashIsFinishedAndToldClosed) {
  { DayDatasets days(Options("uuid-1")); Run(days, kJan2 - 100, kJan2 - 50); }
  // As a crash leaves it: the hour's file still under its temporary name.
  const std::string hour = Channel("OBS2024-01-01T00-00") + "/2024-01-01T00-00-00/";
  // 1704150000 is 23:00, one hour before midnight, and names the hourly file that holds the
  // samples from 23:59:50.
  std::filesystem::rename(hour + "rf@1704150000.000.h5", hour + "tmp.rf@1704150000.000.h5");
  DayDatasets days(Options("uuid-2"));
  Run(days, kJan2 + 10, kJan2 + 20);
  // The first object was destroyed without reporting its day, so this one entry comes from the
  // second object finding the leftover dataset.
  ASSERT_EQ(closed_.size(), 1u);
  EXPECT_EQ(closed_[0].obsName, "OBS2024-01-01T00-00");
  EXPECT_TRUE(std::filesystem::exists(hour + "rf@1704150000.000.h5"));
}

TEST(Uuid, IsRandomVersionFourInHex) {
  const std::string a = NewUuid(), b = NewUuid();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // In a UUID written without hyphens the version digit is the 13th, after groups of 8 and 4
  // digits.
  EXPECT_EQ(a[12], '4');
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace digitalrf

namespace digitalrf {
namespace {

TEST_F(DayDatasetsTest, MemoryStaysFlatOverDays) {
  DayDatasets days(Options("uuid-1"));
  // The same buffer serves every minute because only memory use is measured here, not the stored
  // values.
  const auto rows = CarrierRows(0, 600, kOffsets);  // a minute, written again and again
  long afterFirstDay = 0;
  for (int day = 0; day < 4; ++day) {
    // A day is 864000 samples, so 1440 writes of 600. Advance is not called; the samples alone
    // move the days on.
    for (std::int64_t s = kJan2 + day * 864000; s < kJan2 + (day + 1) * 864000; s += 600) days.Write(s, rows.data(), 600);
    // The baseline is taken after a full day so that one-time allocations by the libraries do not
    // count as growth.
    if (day == 0) afterFirstDay = testsupport::HeldKilobytes();
  }
  const long afterFourDays = testsupport::HeldKilobytes();
  std::printf("held memory after 1 day: %ld kB, after 4 days: %ld kB\n", afterFirstDay, afterFourDays);
  EXPECT_LT(afterFourDays - afterFirstDay, 2048);
  // Four days were written, but the last has no later sample to close it.
  EXPECT_EQ(closed_.size(), 3u);
}

}  // namespace
}  // namespace digitalrf
