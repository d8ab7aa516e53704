/*
 * Exercises the queue of closed days through its file: what one UploadQueue writes, another on the
 * same directory reads back. Failures come as text, with an empty string for success, so a test
 * checks Load's error before its entries. The name checks matter because a dataset name becomes
 * part of a path, here and on the server.
 */
#include "upload_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace upload {
namespace {

using ::testing::HasSubstr;

class UploadQueueTest : public ::testing::Test {
 protected:
  UploadQueueTest() {
    char pattern[] = "/tmp/quenmark-queue-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  ~UploadQueueTest() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(UploadQueueTest, KeepsDaysInDayOrderAcrossInstancesAndAddsEachOnce) {
  // Added as days 3, 1, 2; the fourth Add repeats a name, reports success and adds no entry.
  UploadQueue queue(dir_);
  ASSERT_EQ(queue.Add("W1AW_FN31/OBS2026-01-03T00-00", 3), "");
  ASSERT_EQ(queue.Add("K1AB_FN42/OBS2026-01-01T00-00", 1), "");
  ASSERT_EQ(queue.Add("W1AW_FN31/OBS2026-01-02T00-00", 2), "");
  ASSERT_EQ(queue.Add("W1AW_FN31/OBS2026-01-02T00-00", 99), "") << "a second close";

  QueuedDay done;
  done.dataset = "W1AW_FN31/OBS2026-01-02T00-00";
  done.state = DayState::Done;
  done.closedUtc = 2;
  done.attempts = 3;
  done.uploadedUtc = 1'767'312'300'000'000;
  done.bytes = 123456;
  done.seconds = 9.5;
  done.trigger = "cOBS2026-01-02T00-00_#172_#2026-01-03T00-05";
  done.error = "connection to h:22 lost: Socket error:\tdisconnected";
  ASSERT_EQ(queue.Update(done), "");

  std::string error;
  // A second object on the same directory reads what the first one wrote.
  const std::vector<QueuedDay> days = UploadQueue(dir_).Load(error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0].dataset, "K1AB_FN42/OBS2026-01-01T00-00");
  EXPECT_EQ(days[1].dataset, "W1AW_FN31/OBS2026-01-02T00-00");
  EXPECT_EQ(days[2].dataset, "W1AW_FN31/OBS2026-01-03T00-00");
  EXPECT_EQ(days[0].state, DayState::Queued);
  const QueuedDay& d = days[1];
  EXPECT_EQ(d.state, DayState::Done);
  EXPECT_EQ(d.closedUtc, 2);
  EXPECT_EQ(d.attempts, 3);
  EXPECT_EQ(d.uploadedUtc, done.uploadedUtc);
  EXPECT_EQ(d.bytes, 123456u);
  EXPECT_DOUBLE_EQ(d.seconds, 9.5);
  EXPECT_EQ(d.trigger, done.trigger);
  // The tab written above comes back as a space.
  EXPECT_EQ(d.error, "connection to h:22 lost: Socket error: disconnected");
}

TEST_F(UploadQueueTest, ADamagedQueueIsAnErrorNeverAnEmptyQueue) {
  UploadQueue queue(dir_);
  ASSERT_EQ(queue.Add("W1AW_FN31/OBS2026-01-01T00-00", 1), "");
  {
    // The temporary stream closes at the end of the statement, so the text is on disk before Load.
    // It is the file's third line, as the message below says.
    std::ofstream(queue.QueuePath(), std::ios::app) << "W1AW_FN31/OBS2026-01-02T00-00 state=lost\n";
  }
  std::string error;
  // An empty result alone does not mean an empty queue; error tells the two apart. Add refuses as
  // well.
  EXPECT_TRUE(queue.Load(error).empty());
  EXPECT_THAT(error, HasSubstr("upload-queue.txt:3: not a queue line"));
  EXPECT_THAT(queue.Add("W1AW_FN31/OBS2026-01-03T00-00", 3), HasSubstr("not a queue line"));
}

TEST_F(UploadQueueTest, TakesOnlyADaysDatasetName) {
  for (const char* name : {"W1AW_FN31/OBS2026-01-01T00-00", "W1AW=P_FN31/OBS2026-12-31T00-00"})
    EXPECT_TRUE(ValidDatasetName(name)) << name;
  // In turn: no station directory, a parent directory, two levels, a one-digit month, lower case,
  // a blank, and a trailing character.
  for (const char* name :
       {"OBS2026-01-01T00-00", "../OBS2026-01-01T00-00", "a/b/OBS2026-01-01T00-00",
        "W1AW/OBS2026-1-01T00-00", "W1AW/obs2026-01-01T00-00", "W 1/OBS2026-01-01T00-00",
        "W1AW/OBS2026-01-01T00-00x"})
    EXPECT_FALSE(ValidDatasetName(name)) << name;
  EXPECT_EQ(DatasetDay("W1AW_FN31/OBS2026-01-02T00-00"), "2026-01-02");
  UploadQueue queue(dir_);
  EXPECT_THAT(queue.Add("../etc", 1), HasSubstr("not a day's dataset"));
}

}  // namespace
}  // namespace upload
