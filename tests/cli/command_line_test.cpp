// quenmark's command line: the subcommand table, render's options, and the program as the user
// runs it (exit code, one line on stderr, nothing else unless asked).
#include <sys/wait.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <thread>

#include "capture_config.h"
#include "day_render_process.h"
#include "env_guard.h"
#include "render_fixture.h"
#include "render_options.h"
#include "subcommand.h"

namespace cli::testing {
namespace {

// The parser test further down works on ParseRenderArgs directly; this one checks the step before
// it, where the first word picks the function to run. An unknown name gives a null pointer and no
// fallback subcommand.
TEST(Subcommands, RenderIsFoundByName) {
  // ASSERT stops the test here, because the next line dereferences the pointer.
  ASSERT_NE(FindSubcommand("render"), nullptr);
  EXPECT_EQ(FindSubcommand("render")->Run, &RunRender);
  EXPECT_EQ(FindSubcommand("paint"), nullptr);
  EXPECT_NE(Usage().find("  render    render a recording"), std::string::npos) << Usage();
}

// One command line carries all the options at once, so a value stored in the wrong field shows up
// beside its neighbours. It mixes the two spellings, "--interval=8" and "--interval 8" style,
// which have to parse alike.
TEST(RenderOptions, TakesEveryOption) {
  const RenderCommand c = ParseRenderArgs(
      {"day.log", "-o", "out.bmp", "--display-gain", "-30", "--interval=8", "--split", "day",
       "--comment", "north path", "--axis", "--peaks", "p.csv", "--start",
       "2026-12-24T06:00:00+01:00", "--centre", "1234.5", "--span", "2.5", "--input-gain", "7",
       "--channel", "2", "--quiet"});
  EXPECT_EQ(c.Job.Input, "day.log");
  EXPECT_EQ(c.Job.Output, "out.bmp");
  // The option is written in tens and stored divided by ten: -30 becomes -3.0.
  EXPECT_EQ(c.Job.Picture.DisplayGain, -3.0);
  EXPECT_EQ(c.Job.Picture.SampleInterval, 8);
  EXPECT_EQ(c.Job.Picture.split, Split::Day);
  EXPECT_EQ(c.Job.Picture.Comment, "north path");
  EXPECT_TRUE(c.Job.Picture.Axis);
  EXPECT_EQ(c.Job.PeaksCsv, "p.csv");
  // 06:00 at +01:00 is 05:00 UTC, 1798088400 seconds after the epoch, held in microseconds. The
  // offset of 60 minutes is kept beside it, so the local time can still be told.
  EXPECT_EQ(*c.Job.Recording.StartUtc, 1798088400LL * 1000000);
  EXPECT_EQ(*c.Job.Recording.OffsetMinutes, 60);
  EXPECT_EQ(*c.Job.Recording.CentreFreq, 1234.5);
  // The field holds a code, not the width: 2.5 stands at index 5 of 80, 40, 20, 10, 5, 2.5 when
  // counting from 0.
  EXPECT_EQ(*c.Job.Recording.ScanWidthCode, 5);
  EXPECT_EQ(*c.Job.Recording.InputGain, 7);
  EXPECT_EQ(*c.Job.Recording.Channel, 2);
  EXPECT_TRUE(c.Quiet);
  // Without -o the picture goes beside the recording, with .png in place of the extension.
  EXPECT_EQ(ParseRenderArgs({"/d/rx.wav"}).Job.Output, "/d/rx.png");
  // A dot in a directory name is no extension: "/d.x/rx" has none, so .png is appended to the
  // whole path and "/d.x" stays as it is.
  EXPECT_EQ(ParseRenderArgs({"/d.x/rx"}).Job.Output, "/d.x/rx.png");
  // Help is accepted without a recording, although an empty command line is refused with "no
  // recording given".
  EXPECT_TRUE(ParseRenderArgs({"--help"}).Help);
  // After "--" a word starting with '-' is the recording.
  const RenderCommand paths = ParseRenderArgs({"-o", "-x/day.png", "--", "-x/day.log"});
  EXPECT_EQ(paths.Job.Input, "-x/day.log");
  EXPECT_EQ(paths.Job.Output, "-x/day.png");
}

// A round trip without starting a process: the words DayRenderProcess would run are fed back to
// ParseRenderArgs. A change to either side that breaks their agreement, such as dropping the "--"
// before the input, fails here.
TEST(DayRenderProcess, PathsStartingWithADashStayPaths) {
  const DayRenderProcess renders("quenmark", {"--display-gain", "10", "--quiet"});
  const std::vector<std::string> words = renders.Words("-station/d.log", "-station/d.png");
  // The parser takes what follows the program and the subcommand, so begin() + 2 below must not
  // pass the end.
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(words[1], "render");
  const RenderCommand c = ParseRenderArgs(Args(words.begin() + 2, words.end()));
  EXPECT_EQ(c.Job.Input, "-station/d.log");
  EXPECT_EQ(c.Job.Output, "-station/d.png");
  EXPECT_EQ(c.Job.Picture.DisplayGain, 1.0);
}

// A channel's day picture names the call sign, the channel and its carrier in its title as
// its grabs do; a one-channel station's keeps render's own title.
TEST(DayRenderProcess, AChannelsDayPictureIsTitledAsItsGrabs) {
  station::CaptureConfig channel;
  channel.titleNote = "N0CALL WWV5 5000.000 kHz";
  channel.displayGain = 2;
  station::CaptureConfig single;
  single.displayGain = 2;
  // The configs are held by pointer, so the table refers to the two objects above and copies
  // neither.
  const struct {
    const station::CaptureConfig* config;
    const char* comment;
  } cases[] = {{&channel, "UTC N0CALL WWV5 5000.000 kHz"}, {&single, ""}};
  for (const auto& c : cases) {
    // The parser divides the gain by ten, so a configured gain of 2 has to leave DayRenderOptions
    // as 20 to come back as 2.0 below.
    const DayRenderProcess renders("quenmark", DayRenderOptions(*c.config));
    const std::vector<std::string> words = renders.Words("d.log", "d.png");
    const RenderCommand command = ParseRenderArgs(Args(words.begin() + 2, words.end()));
    EXPECT_EQ(command.Job.Picture.Comment, c.comment);
    EXPECT_EQ(command.Job.Picture.DisplayGain, 2.0);
    EXPECT_EQ(command.Job.Input, "d.log");
  }
  // The comment that came through the command line equals what TitleComment gives directly, "UTC "
  // and then the note. The spaces inside it must therefore survive as one word.
  EXPECT_EQ(station::TitleComment(channel), "UTC N0CALL WWV5 5000.000 kHz");
}

// Starts a real child on a recording that does not exist, polls until it has ended, then checks
// the report and that the process table holds nothing of it.
TEST(DayRenderProcess, AFailedRenderIsReapedAndItsStatusTold) {
  DayRenderProcess renders(QUENMARK_BIN, {"--quiet"});
  // An empty result means the child was started; a value is the reason it was not.
  ASSERT_FALSE(renders.Start("/nonexistent/d.log", "/nonexistent/d.png"));
  // The first render has not been collected through Finished yet, so a second one is refused.
  EXPECT_TRUE(renders.Start("/nonexistent/e.log", "/nonexistent/e.png").has_value())
      << "one at a time";
  // Two layers: the outer optional is empty while the render still runs, and the inner one is
  // empty when it ended well. A failed render therefore has both set, and **outcome is its text.
  std::optional<station::FileError> outcome;
  // The limit of 30 seconds turns a render that does not end into a failed test instead of a
  // hanging one. The steady clock is not moved by changes to the system time.
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(outcome = renders.Finished()) && std::chrono::steady_clock::now() < guard)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(outcome.has_value()) << "the render did not end";
  ASSERT_TRUE(outcome->has_value()) << "a failed render passed for a made picture";
  // The text names d.log, the render that ran, so the refused start of e.log has not replaced the
  // stored path.
  EXPECT_EQ(**outcome, "the render of /nonexistent/d.log failed (exit status 1)");
  // Reaped: no child is left.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(RenderOptions, RefusesWhatItDoesNotTake) {
  struct Case {
    const char* name;
    Args args;
    // Compared as a part of the exception's text, so a case may give just the start of a long
    // message.
    const char* message;
  };
  // Values are picked to hit one rule at a time: 15 lies within -60..90 but off the steps of 10,
  // while 100 is on a step but out of range; 3 is no power of two, while 65536 is one and fails on
  // length.
  const Case cases[] = {
      {"no input", {}, "no recording given"},
      {"two inputs", {"a.log", "b.log"}, "one recording at a time"},
      {"unknown", {"a.log", "--colour"}, "unknown option --colour"},
      {"missing value", {"a.log", "-o"}, "-o needs a value"},
      {"gain off the steps",
       {"a.log", "--display-gain", "15"},
       "--display-gain must be -60..90 in steps of 10"},
      {"gain too high", {"a.log", "--display-gain", "100"}, "--display-gain must be"},
      {"gain not a number", {"a.log", "--display-gain", "loud"}, "--display-gain needs a number"},
      {"interval not a power", {"a.log", "--interval", "3"}, "--interval must be a power of two"},
      {"interval too long", {"a.log", "--interval", "65536"}, "--interval must be"},
      {"split", {"a.log", "--split", "week"}, "--split must be hour or day"},
      {"start", {"a.log", "--start", "noon"}, "--start needs an ISO 8601 time"},
      {"centre", {"a.log", "--centre", "4001"}, "--centre must be 0..4000"},
      {"span", {"a.log", "--span", "30"}, "--span must be 80, 40, 20, 10, 5 or 2.5"},
      {"input gain", {"a.log", "--input-gain", "16"}, "--input-gain must be 0..15"},
      {"channel", {"a.log", "--channel", "0"}, "--channel counts from 1"},
      {"flag with value", {"a.log", "--axis=yes"}, "--axis takes no value"},
      {"empty recording", {""}, "the recording's name is an empty word"},
      {"empty output", {"a.log", "-o", ""}, "needs a file name"},
      {"empty peak log", {"a.log", "--peaks="}, "--peaks needs a file name"},
  };
  for (const Case& c : cases) {
    try {
      ParseRenderArgs(c.args);
      // Reached when nothing was thrown. An exception of another type is not caught by the handler
      // below; it leaves the loop and gtest reports it as a failure.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const UsageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
}

// The options render and capture share, by value: both take it or both refuse it, and both
// read the same number, in the C locale and in a German one (a decimal comma), where Qt's
// programs run once it has set LC_NUMERIC from the environment.
class SharedOptions : public ::testing::Test {
 protected:
  // The locale belongs to the whole process, so a German one left behind would change how later
  // tests read and print numbers.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  // de_DE.UTF-8 made into a directory of the test's own when the system has none.
  bool German() {
    // On success setlocale has already switched the process, so a true result means German is in
    // force, not merely installed. On failure it returns null and leaves the locale as it was.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return true;
    if (!dir_.isValid()) return false;
    QProcess p;
    p.start(QStringLiteral("localedef"),
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
             QStringLiteral("UTF-8"), dir_.filePath(QStringLiteral("de_DE.UTF-8"))});
    // waitForFinished is also false when localedef could not be started, so a system without the
    // tool ends here too.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
      return false;
    // LOCPATH is where glibc looks for compiled locales. It has to be set before the next
    // setlocale, and the directory made above must bear the locale's name to be found.
    locpath_.Set(dir_.path().toStdString());
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }

  QTemporaryDir dir_;
  // Declared after dir_ and so destroyed before it: the guard on the variable ends while the
  // directory still exists.
  quenmark::testing::EnvGuard locpath_{"LOCPATH"};
};

// Passes each value through both parsers, first in the C locale and then in the German one. The
// verdicts must match the table and the numbers must match each other.
TEST_F(SharedOptions, RenderAndCaptureTakeTheSameValuesInAnyLocale) {
  struct Case {
    const char* option;
    const char* value;
    bool taken;
  };
  // "1000,5" and "2,5" are refused even where the comma is the decimal sign, and "1000.5" is taken
  // there. "30.0" and "8.0" count as the whole numbers they equal.
  const Case cases[] = {
      {"--centre", "0", true},         {"--centre", "1000.5", true},
      {"--centre", "4000", true},      {"--centre", "4000.5", false},
      {"--centre", "-1", false},       {"--centre", "1000,5", false},
      {"--span", "2.5", true},         {"--span", "80", true},
      {"--span", "2,5", false},        {"--span", "30", false},
      {"--display-gain", "30", true},  {"--display-gain", "30.0", true},
      {"--display-gain", "-60", true}, {"--display-gain", "15", false},
      {"--display-gain", "100", false}, {"--interval", "8", true},
      {"--interval", "8.0", true},     {"--interval", "3", false},
      {"--input-gain", "7", true},     {"--input-gain", "16", false},
  };
  const auto check = [&](const std::string& locale) {
    for (const Case& c : cases) {
      const std::string what = locale + " " + c.option + " " + c.value;
      bool rendered = true;
      RenderCommand render;
      try {
        render = ParseRenderArgs({"a.log", c.option, c.value});
      } catch (const UsageError&) {
        rendered = false;
      }
      // none.ini is not created in dir_, so no file supplies a value here.
      const station::ConfigResult capture = station::ReadCaptureConfig(
          {c.option, c.value}, dir_.filePath(QStringLiteral("none.ini")).toStdString());
      EXPECT_EQ(rendered, c.taken) << what;
      EXPECT_EQ(capture.Ok(), c.taken) << what << ": " << capture.error;
      // After a refusal there is no pair of numbers to compare, and the optionals read below could
      // be empty.
      if (!rendered || !capture.Ok()) continue;
      const station::CaptureConfig& k = capture.config;
      const RenderJob& j = render.Job;
      const std::string option = c.option;
      std::pair<double, double> read;  // render's value, capture's
      // The pair starts as 0 and 0, which compare equal. An option added to the table therefore
      // needs its own line here, or its values go uncompared.
      if (option == "--centre") read = {*j.Recording.CentreFreq, k.centre};
      if (option == "--span") read = {*j.Recording.ScanWidthCode, k.scanWidthCode};
      if (option == "--display-gain") read = {j.Picture.DisplayGain, k.displayGain};
      if (option == "--interval") read = {j.Picture.SampleInterval, k.interval};
      if (option == "--input-gain") read = {*j.Recording.InputGain, k.inputGain};
      EXPECT_EQ(read.first, read.second) << what;
    }
  };
  std::setlocale(LC_ALL, "C");
  check("C");
  // Just the German half is skipped; the checks in the C locale have run by now.
  if (!German()) GTEST_SKIP() << "no de_DE.UTF-8 locale, and localedef could not make one";
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  // With a decimal comma strtod stops at the point and reads 2. If it still read 2.5, the second
  // pass would merely repeat the first.
  ASSERT_NE(std::strtod("2.5", nullptr), 2.5) << "the locale reads numbers its own way";
  check("de_DE.UTF-8");
}

class QuenmarkProgram : public RenderTest {
 protected:
  struct Result {
    int code;
    QString out, err;
  };
  Result Run(const QStringList& args) {
    QProcess p;
    // Relative names in the arguments then resolve in the fixture's directory, and the messages
    // quote them short, as "none.log".
    p.setWorkingDirectory(dir_.path());
    p.start(QStringLiteral(QUENMARK_BIN), args);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand in a
    // function that has a result.
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
  }
};

TEST_F(QuenmarkProgram, ExitCodesAndWhatItSays) {
  // The log has no sidecar, which the last case's warning relies on. The quiet case renders the
  // same log and must stay silent.
  WriteLog("day.log", ToneWords(2000, 4.0, 4000.0));
  struct Case {
    const char* name;
    QStringList args;
    int code;
    QString err;  // exactly, "" for nothing
  };
  const Case cases[] = {
      {"no subcommand", {}, 1, ""},
      {"unknown subcommand", {"paint"}, 1, ""},
      {"bad option", {"render", "day.log", "--span", "30"}, 1,
       "quenmark render: --span must be 80, 40, 20, 10, 5 or 2.5 (Hz), not \"30\" (quenmark render --help)\n"},
      {"bad input", {"render", "none.log", "-o", "x.png"}, 1,
       "quenmark render: cannot read none.log: No such file or directory\n"},
      {"quiet render", {"render", "day.log", "-o", "day.png", "--quiet"}, 0, ""},
      {"render with what it assumed",
       {"render", "day.log", "-o", "day.png", "--centre", "1000", "--span", "80", "--start", "2026-12-24T00:00Z"},
       0, "quenmark render: warning: no sidecar day.sidecar: the log's time and tuning come from the command line\n"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err.toStdString();
    // An empty err means silence for exit code 0 alone. With code 1, as for "paint", it means the
    // text is not compared in full and must just begin with "quenmark: ".
    if (!c.err.isEmpty() || c.code == 0) {
      EXPECT_EQ(r.err, c.err) << c.name;
    } else {
      EXPECT_TRUE(r.err.startsWith("quenmark: ")) << c.name << ": " << r.err.toStdString();
    }
  }
  EXPECT_TRUE(QFile::exists(dir_.filePath("day.png")));
  const Result help = Run({"render", "--help"});
  // Help that was asked for is a success and goes to stdout, unlike the usage errors above.
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.startsWith("usage: quenmark render INPUT")) << help.out.toStdString();
}

}  // namespace
}  // namespace cli::testing
