/*
 * Checks how logged words reach a file and what becomes of the log when they cannot. The tests
 * hand words to LogWord and call Flush or Close before they read the file back, three bytes to a
 * word. One test goes through SampleStream, to see that decoding outlives a failed log; the others
 * drive a LogFile directly. FileSizeLimit stands in for a full disk, and each test has a directory
 * of its own, removed afterwards.
 */
#include "log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "file_size_limit.h"
#include "sample_stream.h"

namespace dsplink {
namespace {

// Stream buffer iterators take every byte, white space included. A file that cannot be opened
// gives an empty vector, just as an empty file does.
std::vector<std::uint8_t> Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using testsupport::FileSizeLimit;

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep tests running at the same time out of each
    // other's files.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("log-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(LogFileTest, WritesTheLow24BitsOfEachWordHighFirst) {
  LogFile log;
  const auto path = dir_ / "a.log";
  ASSERT_EQ(log.Create(path.string()), std::nullopt);
  EXPECT_TRUE(log.Logging());
  // The top byte is dropped: 0x12345678 is stored as 34 56 78. The lowest 24-bit value, -0x800000,
  // becomes 80 00 00.
  for (std::int32_t w : {1, -1, 0x7FFFFF, -0x800000, 0x4B4166, 0x12345678}) log.LogWord(w);
  log.Flush();
  EXPECT_EQ(Contents(path),
            (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0x80,
                                       0x00, 0x00, 0x4B, 0x41, 0x66, 0x34, 0x56, 0x78}));
  EXPECT_EQ(log.Close(), std::nullopt);
  EXPECT_FALSE(log.Logging());
  log.LogWord(5);
  log.Flush();
  EXPECT_EQ(Contents(path).size(), 18u) << "nothing is written while logging is off";
}

TEST_F(LogFileTest, StartingAgainTruncatesTheFile) {
  LogFile log;
  const auto path = dir_ / "b.log";
  ASSERT_EQ(log.Create(path.string()), std::nullopt);
  log.LogWord(1);
  log.LogWord(2);
  ASSERT_EQ(log.Close(), std::nullopt);
  EXPECT_EQ(log.WordsLogged(), 2u);
  ASSERT_EQ(log.Create(path.string()), std::nullopt);
  EXPECT_EQ(log.WordsLogged(), 0u) << "the count starts again with the file";
  log.LogWord(3);
  EXPECT_EQ(log.WordsLogged(), 0u) << "counted once written";
  ASSERT_EQ(log.Close(), std::nullopt);
  EXPECT_EQ(log.WordsLogged(), 1u);
  EXPECT_EQ(Contents(path), (std::vector<std::uint8_t>{0, 0, 3}));
}

TEST_F(LogFileTest, AFileThatCannotBeCreatedGivesItsReason) {
  LogFile log;
  const auto path = dir_ / "missing" / "c.log";
  const auto error = log.Create(path.string());
  ASSERT_TRUE(error);
  EXPECT_NE(error->find(path.string()), std::string::npos) << *error;
  EXPECT_FALSE(log.Logging());
}

TEST_F(LogFileTest, AFailedWriteIsReportedOnceAndDecodingGoesOn) {
  SampleStream s;
  const std::string path = (dir_ / "full.log").string();
  const FileSizeLimit full(0);
  // Creating still succeeds under a limit of 0 bytes, because an empty file fits; the first byte
  // written is what fails.
  ASSERT_EQ(s.Log().Create(path), std::nullopt);
  ASSERT_TRUE(s.Log().Logging());
  const std::vector<std::uint8_t> sample = {0, 0, 0, 0x41, 0, 0, 0, 0x82};
  s.DecodeBytes(sample);

  // The test calls no Flush, so the failure has to be known by the time DecodeBytes has returned.
  const auto error = s.Log().TakeError();
  ASSERT_TRUE(error);
  EXPECT_NE(error->find(path), std::string::npos) << *error;
  EXPECT_FALSE(s.Log().Logging()) << "logging stops and the file is closed";
  EXPECT_EQ(s.Log().TakeError(), std::nullopt) << "reported once";
  EXPECT_EQ(s.SampleI()[0], 1);
  EXPECT_EQ(s.SampleQ()[0], 2);

  s.DecodeBytes(sample);
  EXPECT_EQ(s.SampleIndex(), 2) << "the rings go on filling";
  EXPECT_EQ(s.Log().TakeError(), std::nullopt);
  EXPECT_EQ(s.Log().Close(), std::nullopt) << "already closed";
}

TEST_F(LogFileTest, ClosingWithUnwrittenWordsOnAFullDiskReportsIt) {
  LogFile log;
  const FileSizeLimit full(0);
  ASSERT_EQ(log.Create((dir_ / "full.log").string()), std::nullopt);
  log.LogWord(42);
  // The word is still unwritten here, so Close has to write it and hand back the failure itself.
  const auto error = log.Close();
  ASSERT_TRUE(error);
  EXPECT_FALSE(log.Logging());
}

TEST_F(LogFileTest, AFullDiskLeavesTheFileAtItsLastWholeWord) {
  const auto path = dir_ / "d.log";
  LogFile log;
  {
    const FileSizeLimit full(65536);  // not a whole number of 3-byte words
    ASSERT_EQ(log.Create(path.string()), std::nullopt);
    // Each batch is 3000 bytes, so the 22nd (66000 in all) passes the limit and logging stops. The
    // bound of 100 ends the loop even if no failure is noticed.
    for (int batch = 0; batch < 100 && log.Logging(); ++batch) {
      for (int w = 0; w < 1000; ++w) log.LogWord(batch * 1000 + w);
      log.Flush();
    }
  }
  EXPECT_TRUE(log.TakeError());
  const std::vector<std::uint8_t> bytes = Contents(path);
  // 65536 = 21845 * 3 + 1, so one byte of the next word would fit and must not stay.
  EXPECT_EQ(bytes.size(), 21845u * 3) << "every whole word that fitted, and no part of one";
  // The last word kept is the one that was logged there.
  const std::size_t last = bytes.size() - 3;
  // Each word's value is its own index, so the 21845th word holds 21844.
  EXPECT_EQ((bytes[last] << 16) | (bytes[last + 1] << 8) | bytes[last + 2], 21844);
}

TEST_F(LogFileTest, OnlyARegularFileIsTakenAndTheCheckDoesNotBlock) {
  const auto fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO with no reader would hold a blocking open() for ever.
  for (const std::string& path : {fifo.string(), std::string("/dev/full"), dir_.string()}) {
    LogFile log;
    const auto error = log.Create(path);
    ASSERT_TRUE(error) << path;
    EXPECT_NE(error->find(path), std::string::npos) << *error;
    EXPECT_FALSE(log.Logging()) << path;
  }
}

}  // namespace
}  // namespace dsplink
