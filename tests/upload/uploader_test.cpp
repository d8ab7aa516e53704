// The uploader against a real OpenSSH server on 127.0.0.1 (through a relay that can take it
// down or cut a connection), on the virtual clock except where the bandwidth is measured.

#include "uploader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "dataset_fixture.h"
#include "sftp_session.h"
#include "sshd_server.h"
#include "tcp_proxy.h"
#include "upload_worker.h"

namespace upload {
namespace {

using ::testing::HasSubstr;
using namespace quenmark::testing;
using platform::kMicrosPerSecond;
using platform::Micros;

constexpr Micros kMinute = 60 * kMicrosPerSecond;
constexpr Micros kHour = 60 * kMinute;
constexpr Micros kDay = 24 * kHour;
// 2026-01-01T00:00:00Z; day n of January closes at its end.
constexpr Micros kJanuary = 1'767'225'600 * kMicrosPerSecond;
// EndOfDay(1) is 2026-01-02T00:00:00Z, the moment day 1 closes.
Micros EndOfDay(int day) {
  return kJanuary + day * kDay;
}

// Lines told, and the whole of them for a failure message.
struct Told {
  std::vector<std::string> lines;
  // The returned function holds a pointer to this object, so the Told must stay in place as long
  // as an uploader may speak.
  Uploader::Tell Sink() {
    return [this](const std::string& line) { lines.push_back(line); };
  }
  std::string str() const {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
  }
};
const std::vector<std::string>& Lines(const Told& told) {
  return told.lines;
}

// Sets up the path an upload takes: a queue in output_, an Uploader on the virtual clock, an SFTP
// session to proxy_, and server_ behind it. A test closes days, moves clock_ and calls RunDue,
// then compares the server's home directory, the queue entry and the lines told.
class UploaderTest : public ::testing::Test {
 protected:
  UploaderTest() : proxy_(server_.Port()) {
    char pattern[] = "/tmp/quenmark-upload-XXXXXX";
    output_ = ::mkdtemp(pattern);
    queue_ = std::make_unique<UploadQueue>(output_);
    config_.host = "127.0.0.1";
    config_.port = proxy_.Port();
    config_.user = SshdServer::User();
    config_.key = server_.UserKey();
    // known_hosts names the relay's port, not sshd's, since the relay's address is what the client
    // connects to.
    config_.knownHosts = server_.WriteKnownHosts("known_hosts", proxy_.Port(), server_.HostKey());
    config_.instrumentId = "172";
    config_.output = output_;
    clock_.SetUtc(EndOfDay(1));
  }
  ~UploaderTest() override {
    std::error_code ec;
    std::filesystem::remove_all(output_, ec);
  }

  std::unique_ptr<Uploader> MakeUploader() {
    return std::make_unique<Uploader>(
        config_, *queue_,
        [this] {
          // Notes the virtual time of each connection try, successful or not; the tests read gaps
          // and counts from it.
          attempts_.push_back(clock_.Now());
          return OpenSftpSession(config_);
        },
        clock_, out_.Sink(), err_.Sink());
  }

  // Day n of January, closed now: its files, and one still being written that is never sent.
  Tree CloseDay(int day, std::size_t hourBytes = 20000) {
    // Returns the finished files alone. The tmp. file goes to disk but not into the result, so
    // comparing the server's tree with it also shows that the open file stayed behind.
    const Tree files = DayFiles(day, hourBytes);
    const std::string dir = queue_->LocalPath(DayDataset(day));
    WriteTree(dir, files);
    WriteTree(dir, {{"ch0/tmp.rf@1767232800.000.h5", "half"}});
    EXPECT_EQ(queue_->Add(DayDataset(day), clock_.Utc()), "");
    return files;
  }

  std::string RemoteDay(int day) const { return server_.Home() + "/" + DayDataset(day); }
  std::vector<std::string> Triggers(int day) const {
    std::vector<std::string> found;
    // For day 1 this is cOBS2026-01-01T00-00_#172_#; the time that follows is left open, so a
    // second trigger at another minute is counted too.
    const std::string prefix = "c" + ObservationName(DayDataset(day)) + "_#172_#";
    for (const std::string& name : Names(server_.Home()))
      if (name.rfind(prefix, 0) == 0) found.push_back(name);
    return found;
  }
  QueuedDay Entry(int day) const {
    // Reads the queue anew on each call. A day that is not queued fails the test, so ask for days
    // already added.
    std::string error;
    for (const QueuedDay& d : queue_->Load(error))
      if (d.dataset == DayDataset(day)) return d;
    ADD_FAILURE() << "day " << day << " not queued " << error;
    return {};
  }

  // server_ comes before proxy_ because the relay needs its port, and is destroyed after it.
  SshdServer server_;
  TcpProxy proxy_;
  std::string output_;
  std::unique_ptr<UploadQueue> queue_;
  UploadConfig config_;
  platform::VirtualClock clock_;
  Told out_, err_;
  std::vector<Micros> attempts_;
};

TEST_F(UploaderTest, ADayArrivesWholeAfterItsDelayWithOneEmptyTrigger) {
  const Tree files = CloseDay(1);
  auto uploader = MakeUploader();
  clock_.Advance(5 * kMinute - kMicrosPerSecond);
  EXPECT_EQ(uploader->RunDue(), 0) << "sent before its delay";
  EXPECT_EQ(attempts_.size(), 0u);
  ASSERT_EQ(uploader->NextAttempt(), clock_.Now() + kMicrosPerSecond);

  clock_.Advance(kMicrosPerSecond);
  ASSERT_EQ(uploader->RunDue(), 1) << err_.str() << "sshd: " << server_.Log();
  EXPECT_EQ(ReadTree(RemoteDay(1)), files) << "whole, and without the file being written";
  EXPECT_EQ(Names(server_.Home() + "/W1AW_FN31"), std::set<std::string>{"OBS2026-01-01T00-00"});
  // Triggered at the upload's UTC time: 2026-01-02T00:05.
  ASSERT_EQ(Triggers(1), std::vector<std::string>{"cOBS2026-01-01T00-00_#172_#2026-01-02T00-05"});
  EXPECT_TRUE(Names(server_.Home() + "/" + Triggers(1)[0]).empty());
  EXPECT_TRUE(err_.lines.empty()) << err_.str();
  // One line: size, time and rate, paced to the 100 kbit/s limit on the virtual clock.
  const std::uint64_t bytes = TreeBytes(files);
  // Whole seconds: 31617 B are 252936 bits, which at 100000 bit/s gives 2, and the text matches
  // the start of a longer figure such as 2.5.
  const std::string seconds = std::to_string(bytes * 8 / 100000);
  ASSERT_EQ(Lines(out_).size(), 1u);
  EXPECT_THAT(out_.str(), HasSubstr("uploaded W1AW_FN31/OBS2026-01-01T00-00: " +
                                    std::to_string(bytes) + " B in " + seconds));
  EXPECT_THAT(out_.str(), HasSubstr(", 100.0 kbit/s, trigger cOBS2026-01-01T00-00_#172_#"));

  const QueuedDay done = Entry(1);
  EXPECT_EQ(done.state, DayState::Done);
  EXPECT_EQ(done.bytes, bytes);
  EXPECT_EQ(done.trigger, Triggers(1)[0]);

  // Done is done: later passes do not connect, nor does an uploader started afresh.
  clock_.Advance(kDay);
  EXPECT_EQ(uploader->RunDue(), 0);
  UploadQueue reread(output_);
  // A new queue object on the same directory stands for a restarted station.
  queue_ = std::make_unique<UploadQueue>(output_);
  EXPECT_EQ(MakeUploader()->RunDue(), 0);
  EXPECT_EQ(attempts_.size(), 1u);
  EXPECT_EQ(MakeUploader()->NextAttempt(), std::nullopt);
}

TEST_F(UploaderTest, TwoDaysWithTheServerDownBackOffThenEveryDayArrivesOnceInOrder) {
  proxy_.SetDown(true);
  std::map<int, Tree> files;
  files[1] = CloseDay(1);
  auto uploader = MakeUploader();
  const Micros serverBack = clock_.Now() + 2 * kDay;
  Micros nextMidnight = clock_.Now() + kDay;
  int nextDay = 2;
  // Day 3 is looked up once day 1 is done; Entry would fail the test for a day not queued yet. Day
  // 1 cannot be done before the server is back, and day 3 closes at that same moment, two days
  // after the start.
  while (Entry(1).state != DayState::Done || Entry(3).state != DayState::Done) {
    ASSERT_LT(clock_.Now(), serverBack + kDay) << err_.str();
    const auto due = uploader->NextAttempt();
    ASSERT_TRUE(due.has_value());
    Micros next = *due;
    // Moves to the earliest of the next attempt, midnight and the server's return, so that none is
    // jumped over; the equality checks below need the clock to stop exactly there.
    if (nextDay <= 3) next = std::min(next, nextMidnight);
    if (clock_.Now() < serverBack) next = std::min(next, serverBack);
    clock_.SleepUntil(next);
    if (clock_.Now() == serverBack) proxy_.SetDown(false);
    if (nextDay <= 3 && clock_.Now() == nextMidnight) {
      files[nextDay] = CloseDay(nextDay);
      ++nextDay;
      nextMidnight += kDay;
    }
    uploader->RunDue();
    if (clock_.Now() < serverBack) {
      EXPECT_TRUE(Names(server_.Home()).empty());
    }
  }

  // 1 min, then twice as long each time, then hourly.
  ASSERT_GT(attempts_.size(), 50u);
  // From a first try at 5 minutes these gaps give tries at 6, 8, 12, 20, 36 and 68 minutes, then
  // hourly: 53 in the two days without a server.
  const std::vector<Micros> expected = {1, 2, 4, 8, 16, 32, 60, 60, 60};
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(attempts_[i + 1] - attempts_[i], expected[i] * kMinute) << "gap " << i;
  for (std::size_t i = expected.size(); i + 1 < attempts_.size(); ++i)
    EXPECT_LE(attempts_[i + 1] - attempts_[i], kHour);
  EXPECT_LE(attempts_.back() - serverBack, kHour) << "back within the hour";

  for (int day = 1; day <= 3; ++day) {
    EXPECT_EQ(ReadTree(RemoteDay(day)), files[day]) << day;
    EXPECT_EQ(Triggers(day).size(), 1u) << day;
  }
  // One line when it started failing, one when it works again, one per day in order.
  const std::vector<std::string> errors = Lines(err_);
  ASSERT_EQ(errors.size(), 1u) << err_.str();
  EXPECT_THAT(errors[0], HasSubstr("cannot reach 127.0.0.1:" + std::to_string(proxy_.Port())));
  EXPECT_THAT(errors[0], HasSubstr("the queue is kept, trying again in 1 min"));
  const std::vector<std::string> lines = Lines(out_);
  ASSERT_EQ(lines.size(), 4u) << out_.str();
  EXPECT_THAT(lines[0], HasSubstr("working again after"));
  for (int day = 1; day <= 3; ++day)
    EXPECT_THAT(lines[day], HasSubstr("uploaded " + DayDataset(day))) << out_.str();
}

TEST_F(UploaderTest, AConnectionCutMidFileIsResumedAndTriggeredOnce) {
  const Tree files = CloseDay(1, 200000);
  clock_.Advance(5 * kMinute);
  auto uploader = MakeUploader();
  // The relay counts the SSH handshake and packet overhead too, so fewer than 100000 bytes of the
  // files get through before the cut.
  proxy_.CutAfter(100000);
  EXPECT_EQ(uploader->RunDue(), 0);
  EXPECT_THAT(err_.str(), HasSubstr("connection to 127.0.0.1:"));
  EXPECT_EQ(Lines(err_).size(), 1u) << err_.str();
  EXPECT_EQ(Entry(1).state, DayState::Sending);
  EXPECT_TRUE(Triggers(1).empty());
  EXPECT_FALSE(std::filesystem::exists(RemoteDay(1)));
  const Tree partial = ReadTree(RemoteDay(1) + ".part");
  const std::string big = "ch0/2026-01-01T00-00-00/rf@1767225600.000.h5";
  ASSERT_EQ(partial.count(big), 1u);
  EXPECT_GT(partial.at(big).size(), 0u);
  EXPECT_LT(partial.at(big).size(), files.at(big).size());

  // The cut applied to one connection, so the retry runs through. Its bytes are counted from here;
  // with SSH's overhead included, they can stay below the 301617 B of the files only if part of
  // them was there already.
  const std::uint64_t before = proxy_.BytesUp();
  clock_.Advance(kMinute);
  ASSERT_EQ(uploader->RunDue(), 1) << err_.str();
  EXPECT_EQ(ReadTree(RemoteDay(1)), files);
  EXPECT_EQ(Triggers(1).size(), 1u);
  EXPECT_LT(proxy_.BytesUp() - before, TreeBytes(files)) << "resumed, not sent again whole";
  EXPECT_THAT(out_.str(), HasSubstr(" B sent now)"));
  EXPECT_THAT(out_.str(), HasSubstr("working again after 1 failed attempt"));
}

// name is compared word for word in the test below to set up the fault, and also becomes the
// test's name. A case renamed in one place alone would run with a correct set-up, upload the day
// and fail.
struct RefusalCase {
  const char* name;
  const char* expected;  // in the one line
  bool connects;         // whether it gets as far as a connection
};

class UploaderRefusalTest : public UploaderTest,
                            public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(UploaderRefusalTest, RefusesWithOneLineSendsNothingAndKeepsTheQueue) {
  const std::string which = GetParam().name;
  if (which == "changed host key")
    config_.knownHosts = server_.WriteKnownHosts("kh", proxy_.Port(), server_.OtherHostKey());
  // The right key under the next port number, so no entry matches the address connected to.
  if (which == "unknown host")
    config_.knownHosts = server_.WriteKnownHosts("kh", proxy_.Port() + 1, server_.HostKey());
  if (which == "no known_hosts") config_.knownHosts = server_.Dir() + "/nothing";
  if (which == "wrong user key") config_.key = server_.OtherUserKey();
  // 0644 lets group and others read the private key, which is refused before any connection.
  if (which == "key readable by others") ::chmod(config_.key.c_str(), 0644);
  CloseDay(1);
  clock_.Advance(5 * kMinute);
  auto uploader = MakeUploader();
  EXPECT_EQ(uploader->RunDue(), 0);
  clock_.Advance(kMinute);
  EXPECT_EQ(uploader->RunDue(), 0);

  const std::vector<std::string> lines = Lines(err_);
  ASSERT_EQ(lines.size(), 1u) << err_.str();
  EXPECT_THAT(lines[0], HasSubstr(GetParam().expected));
  EXPECT_THAT(lines[0], HasSubstr("nothing sent"));
  // Problems in local files show before a connection; the host key and the user key are judged
  // during one, so the relay has counted it.
  EXPECT_EQ(proxy_.Connections() > 0, GetParam().connects);
  EXPECT_TRUE(Names(server_.Home()).empty());
  const QueuedDay kept = Entry(1);
  EXPECT_EQ(kept.state, DayState::Queued);
  EXPECT_EQ(kept.attempts, 0);
  EXPECT_TRUE(out_.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, UploaderRefusalTest,
    ::testing::Values(RefusalCase{"changed host key", "is not the one in", true},
                      RefusalCase{"unknown host", "is not in", true},
                      RefusalCase{"no known_hosts", "cannot read known_hosts", false},
                      RefusalCase{"wrong user key", "refused the key", true},
                      RefusalCase{"key readable by others", "can be read by others", false}),
    [](const auto& info) {
      // GoogleTest takes letters, digits and underscores in these names: "no known_hosts" becomes
      // no_known_hosts.
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// A station stopped (or crashed) at each point of a day's upload, then started afresh: the day
// arrives whole with exactly one trigger.
TEST_F(UploaderTest, ARestartAtAnyPointOfADayEndsWithItWholeAndTriggeredOnce) {
  for (const std::string point :
       {"mid-file", "renamed, not triggered", "triggered, not recorded"}) {
    SCOPED_TRACE(point);
    // Each round starts from an empty server and no queue file; home must exist again because sshd
    // starts the session there.
    std::filesystem::remove_all(server_.Home());
    std::filesystem::create_directories(server_.Home());
    std::filesystem::remove(queue_->QueuePath());
    const Tree files = CloseDay(1, 100000);
    clock_.Advance(5 * kMinute);
    {
      auto first = MakeUploader();
      std::uint64_t seen = 0;
      // Once the progress callback has reported more than 50000 B sent, the stop function returns
      // true, which interrupts the upload.
      if (point == "mid-file") {
        first->SetProgress(
            [&](const std::string&, std::uint64_t sent, std::uint64_t) { seen = sent; });
        first->SetStop([&] { return seen > 50000; });
        EXPECT_EQ(first->RunDue(), 0);
        EXPECT_EQ(Entry(1).state, DayState::Sending);
        EXPECT_FALSE(ReadTree(RemoteDay(1) + ".part").empty());
      } else {
        // The other two points are made from a finished upload: the entry goes back to Sending, as
        // if the last record had not been written, and for the earlier point the trigger is
        // removed too.
        ASSERT_EQ(first->RunDue(), 1) << err_.str();
        QueuedDay entry = Entry(1);
        entry.state = DayState::Sending;
        ASSERT_EQ(queue_->Update(entry), "");
        if (point == "renamed, not triggered")
          std::filesystem::remove(server_.Home() + "/" + Triggers(1).at(0));
      }
    }
    // first is gone by now; it was given *queue_, which is replaced here.
    queue_ = std::make_unique<UploadQueue>(output_);
    auto second = MakeUploader();
    // The extra minute would give a second trigger another name, so the count below would show it.
    clock_.Advance(kMinute);
    ASSERT_EQ(second->RunDue(), 1) << err_.str();
    EXPECT_EQ(ReadTree(RemoteDay(1)), files);
    EXPECT_FALSE(std::filesystem::exists(RemoteDay(1) + ".part"));
    EXPECT_EQ(Triggers(1).size(), 1u);
    EXPECT_EQ(Entry(1).state, DayState::Done);
    EXPECT_TRUE(err_.lines.empty()) << err_.str();
  }
}

TEST_F(UploaderTest, TheBandwidthLimitHoldsWithinAFifthOnTheRealClock) {
  constexpr int kKbps = 48;  // 6000 B/s: 18000 B in 3 s
  constexpr std::size_t kBytes = 18000;
  config_.bandwidthKbps = kKbps;
  const std::string dataset = DayDataset(1);
  WriteTree(queue_->LocalPath(dataset), {{"ch0/big.h5", MadeUpBytes(kBytes, 7)}});
  // The closing time is an hour back because RunDue is called once and must find the delay over.
  ASSERT_EQ(queue_->Add(dataset, clock_.Utc() - kHour), "");
  // The virtual clock would let the pauses pass without real time, leaving no rate to measure.
  platform::SteadyClock real;
  Uploader uploader(
      config_, *queue_, [this] { return OpenSftpSession(config_); }, real, out_.Sink(),
      err_.Sink());

  // What the server has got, sampled on the real clock while the uploader sends.
  const std::string remote = server_.Home() + "/" + dataset + ".part/ch0/big.h5";
  std::vector<std::pair<double, std::uint64_t>> samples;  // [s], [B]
  std::atomic<bool> done{false};
  // The sender has its own thread so that this one can watch the file grow; out_ and err_ are read
  // after the join, when it no longer writes to them.
  std::thread sender([&] {
    uploader.RunDue();
    done = true;
  });
  const auto start = std::chrono::steady_clock::now();
  while (!done) {
    struct stat st {};
    if (::stat(remote.c_str(), &st) == 0)
      samples.emplace_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          static_cast<std::uint64_t>(st.st_size));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  sender.join();
  ASSERT_THAT(out_.str(), HasSubstr("uploaded")) << err_.str();

  // The rate between a fifth and four fifths of the file, where the handshake is long past.
  auto when = [&](std::uint64_t bytes) {
    // The first sample at or past the mark, or -1 if there is none, which the checks on t1 and t2
    // catch.
    for (const auto& [t, size] : samples)
      if (size >= bytes) return std::make_pair(t, size);
    return std::make_pair(-1.0, std::uint64_t{0});
  };
  // The marks are 3600 and 14400 B. The rate uses the sizes really sampled there: 10800 B in 1.8 s
  // are 48 kbit/s, and values between 38.4 and 57.6 pass.
  const auto [t1, b1] = when(kBytes / 5);
  const auto [t2, b2] = when(kBytes * 4 / 5);
  ASSERT_GT(t1, 0.0);
  ASSERT_GT(t2, t1);
  const double kbps = static_cast<double>(b2 - b1) * 8.0 / 1000.0 / (t2 - t1);
  EXPECT_GT(kbps, 0.8 * kKbps);
  EXPECT_LT(kbps, 1.2 * kKbps);
  std::cout << "measured " << kbps << " kbit/s at a limit of " << kKbps << "\n";
}

// The station's thread: a closed day handed over arrives without the caller waiting, and a
// stop in the middle of a slow transfer ends it at once, leaving the day to be resumed.
TEST_F(UploaderTest, TheWorkerSendsClosedDaysInItsOwnThreadAndStopsMidTransfer) {
  config_.delayMinutes = 0;
  // 12.5 MB/s, so the 31617 B of the first day take a few milliseconds of real time.
  config_.bandwidthKbps = 100000;
  const Tree files = CloseDay(1);
  std::filesystem::remove(queue_->QueuePath());  // handed over below instead
  // Asks up to 1000 times, 10 ms apart, and once more at the end, so the caller gets the final
  // state.
  auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
  };
  std::mutex linesMutex;
  std::vector<std::string> lines;
  // Called from the worker's thread, hence the lock. The lines are read without it further down,
  // after the worker has been destroyed.
  auto sink = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.push_back(line);
  };
  {
    UploadWorker worker(
        config_, [this] { return OpenSftpSession(config_); }, sink, sink);
    const auto before = std::chrono::steady_clock::now();
    worker.DayClosed(queue_->LocalPath(DayDataset(1)));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    ASSERT_TRUE(waitFor([&] { return Triggers(1).size() == 1; })) << server_.Log();
  }
  EXPECT_EQ(ReadTree(RemoteDay(1)), files);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("uploaded " + DayDataset(1)));

  config_.bandwidthKbps = 8;  // 1000 B/s: the day would take half a minute
  CloseDay(2);
  std::filesystem::remove(queue_->QueuePath());
  // optional lets the test destroy the worker at a chosen moment and time it.
  std::optional<UploadWorker> worker;
  worker.emplace(
      config_, [this] { return OpenSftpSession(config_); }, sink, sink);
  worker->DayClosed(queue_->LocalPath(DayDataset(2)));
  // Waits for the first file on the server, so that the stop falls inside the transfer.
  ASSERT_TRUE(waitFor([&] { return !ReadTree(RemoteDay(2) + ".part").empty(); }));
  const auto before = std::chrono::steady_clock::now();
  worker.reset();
  const auto stopping = std::chrono::steady_clock::now() - before;
  // 31617 B at 1000 B/s would take over 31 s; less than 2 shows that the destructor does not wait
  // for the end.
  EXPECT_LT(stopping, std::chrono::seconds(2));
  EXPECT_EQ(Entry(2).state, DayState::Sending);
  EXPECT_TRUE(Triggers(2).empty());
}

// Days closed while the station was down are found on its disk at the next start, from the
// queue's first day on; a day still being written and a day from before are left alone.
TEST_F(UploaderTest, TheWorkerFindsClosedDaysOnTheDiskFromTheQueuesFirstDayOn) {
  config_.delayMinutes = 0;
  config_.bandwidthKbps = 100000;
  // Set before the worker starts, so that day 1 falls before the queue's first day and is skipped.
  ASSERT_EQ(queue_->Begin("2026-01-02"), "");
  const std::string root = output_ + "/drf/";
  WriteTree(root + DayDataset(1), DayFiles(1, 1000));  // before the first day
  const Tree closed = DayFiles(2, 1000);
  WriteTree(root + DayDataset(2), closed);
  // Nothing but a tmp. file, as in a day still being written.
  WriteTree(root + DayDataset(3), {{"ch0/tmp.rf@1767398400.000.h5", "open"}});
  std::vector<std::string> lines;
  std::mutex linesMutex;
  auto sink = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.push_back(line);
  };
  {
    // There is no DayClosed call: the worker has to find day 2 on the disk by itself.
    UploadWorker worker(
        config_, [this] { return OpenSftpSession(config_); }, sink, sink);
    for (int i = 0; i < 1000 && Triggers(2).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ReadTree(RemoteDay(2)), closed);
  EXPECT_EQ(Triggers(2).size(), 1u);
  std::string error;
  const std::vector<QueuedDay> days = queue_->Load(error);
  // The queue lists what was found, so neither day 1 nor day 3 may have been added.
  ASSERT_EQ(days.size(), 1u) << error;
  EXPECT_EQ(days[0].dataset, DayDataset(2));
  EXPECT_EQ(queue_->FirstDay(error), "2026-01-02");
  EXPECT_EQ(Names(server_.Home()).count("W1AW_FN31"), 1u);
  EXPECT_FALSE(std::filesystem::exists(RemoteDay(1)));
  EXPECT_FALSE(std::filesystem::exists(RemoteDay(3)));
}

}  // namespace
}  // namespace upload
