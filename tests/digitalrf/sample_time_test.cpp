#include "sample_time.h"

#include <gtest/gtest.h>

namespace digitalrf {
namespace {

TEST(SampleTime, IndicesAndNamesFollowTheEpochAndTheRate) {
  const SampleRate ten{10, 1};
  EXPECT_EQ(SecondsToSample(1704067200, ten), 17040672000);  // 2024-01-01T00:00:00Z
  EXPECT_EQ(SampleToMs(17040672001, ten), 1704067200100);
  EXPECT_EQ(FileStartMs(17040672000 + 36000 * 5 + 17, ten, 3600000), 1704067200000 + 5 * 3600000);
  EXPECT_EQ(SubdirectoryName(17040672000 + 863999, ten, 86400), "2024-01-01T00-00-00");
  EXPECT_EQ(SubdirectoryName(17040672000 + 864000, ten, 86400), "2024-01-02T00-00-00");
  EXPECT_EQ(RfFileName(1704067200000), "rf@1704067200.000.h5");
  EXPECT_EQ(RfFileName(1704067200250), "rf@1704067200.250.h5");
  EXPECT_EQ(SamplesPerFile(ten, 3600000), 36000);

  // A rate that is not whole samples a millisecond: 1/3 Hz, and 2.4 MHz where sample × 1000
  // no longer fits 64 bits once multiplied by the denominator.
  const SampleRate third{1, 3};
  EXPECT_EQ(FirstSampleAtOrAfterMs(1000, third), 1);
  EXPECT_EQ(SampleToMs(1, third), 3000);
  EXPECT_EQ(SamplesPerFile(third, 1000), 1);
  const SampleRate mega{2400000, 1};
  EXPECT_EQ(SampleToMs(SecondsToSample(1704067200, mega), mega), 1704067200000);
  EXPECT_EQ(FileStartMs(SecondsToSample(1704067200, mega) + 2399999, mega, 1000), 1704067200000);
}

}  // namespace
}  // namespace digitalrf
