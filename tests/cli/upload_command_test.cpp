// quenmark upload as the user runs it, against a real OpenSSH server on 127.0.0.1: a closed
// day on disk sent with --day, --list after it, a second run that sends nothing, and the
// refusals of bad arguments with one line; and quenmark capture sending a closed day in the
// background while the station runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QProcess>
#include <fstream>

#include "dataset_fixture.h"
#include "sshd_server.h"
#include "upload_queue.h"

namespace cli::testing {
namespace {

using ::testing::HasSubstr;
using namespace quenmark::testing;

struct Outcome {
  int code;
  std::string out, err;
};

// Runs the program to its end and collects both streams. A crash gives -1, which no expected code
// equals, because exitCode means nothing after one.
Outcome Quenmark(const QStringList& args) {
  QProcess p;
  p.start(QUENMARK_BIN, QStringList{"upload"} + args);
  p.waitForFinished(60000);
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
          p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

class UploadCommandTest : public ::testing::Test {
 protected:
  // Gives each test a server and an ini file of its own. server_ is declared before the strings
  // and is constructed by the time this body asks for its directory, port and keys.
  UploadCommandTest() {
    output_ = server_.Dir() + "/station";
    ini_ = server_.Dir() + "/station.ini";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before a program reads it. The text ends inside [upload], and the capture test appends to
    // that section.
    std::ofstream(ini_) << "[capture]\noutput=" << output_
                        << "\n[upload]\nhost=127.0.0.1\nport=" << server_.Port()
                        << "\nuser=" << SshdServer::User() << "\nkey=" << server_.UserKey()
                        << "\nknown_hosts="
                        << server_.WriteKnownHosts("known_hosts", server_.Port(), server_.HostKey())
                        << "\ninstrument_id=172\nbandwidth_kbps=100000\n";
  }
  SshdServer server_;
  std::string output_, ini_;
};

// The runs build on each other: the first sends the day, and the later ones must find its record
// and leave the server as it is.
TEST_F(UploadCommandTest, SendsAClosedDayOnceAndListsIt) {
  const Tree files = DayFiles(1, 5000);
  WriteTree(output_ + "/drf/" + DayDataset(1), files);
  // Today's dataset is still being written: never sent.
  WriteTree(output_ + "/drf/W1AW_FN31/OBS2099-01-01T00-00", {{"ch0/tmp.rf@0.000.h5", "x"}});

  const QString ini = QString::fromStdString(ini_);
  const Outcome sent = Quenmark({"--config", ini, "--day", "2026-01-01"});
  ASSERT_EQ(sent.code, 0) << sent.err << server_.Log();
  EXPECT_THAT(sent.out, HasSubstr("uploaded W1AW_FN31/OBS2026-01-01T00-00: "));
  EXPECT_EQ(sent.err, "");
  // The day must arrive under the same relative path in the user's home, with the same files.
  EXPECT_EQ(ReadTree(server_.Home() + "/" + DayDataset(1)), files);
  // What follows the prefix is not known beforehand, so the names are collected. Exactly one must
  // exist, and the later runs are checked against it.
  std::set<std::string> triggers;
  for (const std::string& name : Names(server_.Home()))
    if (name.rfind("cOBS2026-01-01T00-00_#172_#", 0) == 0) triggers.insert(name);
  ASSERT_EQ(triggers.size(), 1u);

  const Outcome list = Quenmark({"--config", ini, "--list"});
  EXPECT_EQ(list.code, 0);
  EXPECT_THAT(list.out, HasSubstr("W1AW_FN31/OBS2026-01-01T00-00"));
  EXPECT_THAT(list.out, HasSubstr(" done "));
  EXPECT_THAT(list.out, HasSubstr(*triggers.begin()));

  const Outcome again = Quenmark({"--config", ini, "--day", "2026-01-01"});
  EXPECT_EQ(again.code, 0) << again.err;
  // The repeated run succeeds, names the trigger of the first one and reports no new upload.
  EXPECT_THAT(again.out, HasSubstr("is on the server, trigger " + *triggers.begin()));
  EXPECT_THAT(again.out, ::testing::Not(HasSubstr("uploaded")));

  // Without --day the program turns to the queue, which is empty by now; that is a success, not an
  // error.
  const Outcome idle = Quenmark({"--config", ini});
  EXPECT_EQ(idle.code, 0) << idle.err;
  EXPECT_THAT(idle.out, HasSubstr("nothing waits in the upload queue of " + output_));

  // This day's dataset is on disk but still open, so asking for it by date fails.
  const Outcome open = Quenmark({"--config", ini, "--day", "2099-01-01"});
  EXPECT_EQ(open.code, 1);
  EXPECT_THAT(open.err, HasSubstr("no closed dataset of 2099-01-01"));
}

TEST_F(UploadCommandTest, RefusesBadArgumentsWithOneLine) {
  const QString ini = QString::fromStdString(ini_);
  const struct {
    QStringList args;
    const char* expected;
  } cases[] = {
      {{"--config", ini, "--day", "2026-1-1"}, "--day 2026-1-1: takes a UTC date"},
      {{"--config", ini, "--bandwidth-kbps", "0"}, "--bandwidth-kbps 0: takes 1 to 1000000"},
      {{"--config", ini, "--colour"}, "unknown argument '--colour'"},
      {{"--config", "/nonexistent.ini"}, "--config /nonexistent.ini: no such file"},
      {{"--config", ini, "--host", ""}, "no server: set host"},
  };
  for (const auto& c : cases) {
    const Outcome run = Quenmark(c.args);
    EXPECT_EQ(run.code, 1) << c.expected;
    // "quenmark upload: " is 17 characters long, so putting it before the rest gives back the same
    // text just when the message began with it.
    EXPECT_EQ(run.err, std::string("quenmark upload: ") + run.err.substr(17));
    EXPECT_THAT(run.err, HasSubstr(c.expected));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST_F(UploadCommandTest, CaptureSendsClosedDaysInTheBackgroundAndStopsOnTerm) {
  // The first line still falls in [upload], the section the constructor left open. Then [capture]
  // is opened again to add the port beside the output set earlier.
  std::ofstream(ini_, std::ios::app) << "delay_minutes=0\n[capture]\nport=sim\n";
  const Tree files = DayFiles(1, 5000);
  WriteTree(output_ + "/drf/" + DayDataset(1), files);
  ASSERT_EQ(upload::UploadQueue(output_).Begin("2026-01-01"), "");

  QProcess capture;
  capture.start(QUENMARK_BIN, {"capture", "--config", QString::fromStdString(ini_)});
  ASSERT_TRUE(capture.waitForStarted(10000));
  const std::string trigger = "cOBS2026-01-01T00-00_#172_#";
  auto triggered = [&] {
    for (const std::string& name : Names(server_.Home()))
      if (name.rfind(trigger, 0) == 0) return true;
    return false;
  };
  // waitForFinished serves as the pause between looks at the server: 300 times 100 ms, about 30
  // seconds at most, and shorter if the station ends early.
  for (int i = 0; i < 300 && !triggered(); ++i) capture.waitForFinished(100);
  EXPECT_TRUE(triggered()) << capture.readAllStandardError().toStdString() << server_.Log();
  // The upload ran beside the station and must not have ended it.
  EXPECT_EQ(capture.state(), QProcess::Running);
  // Sends SIGTERM. NormalExit with code 0 below shows that the program handled it and left by
  // itself, since death by the signal would count as a crash.
  capture.terminate();
  ASSERT_TRUE(capture.waitForFinished(20000));
  EXPECT_EQ(capture.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(capture.exitCode(), 0);
  EXPECT_EQ(ReadTree(server_.Home() + "/" + DayDataset(1)), files);
  // Read after the exit, so it holds all that the station printed, from the line at its start to
  // the report of the upload.
  const std::string out = capture.readAllStandardOutput().toStdString();
  EXPECT_THAT(out, HasSubstr("quenmark capture: closed days go to " + SshdServer::User() +
                             "@127.0.0.1:" + std::to_string(server_.Port())));
  EXPECT_THAT(out, HasSubstr("uploaded W1AW_FN31/OBS2026-01-01T00-00"));
}

}  // namespace
}  // namespace cli::testing
