// The render of logs and WAV files: the live chain's columns, the ticks it takes, the files it
// writes and the input it refuses.
#include "render.h"

#include <sys/stat.h>

#include <QFileInfo>
#include <QImage>
#include <filesystem>

#include "column_renderer.h"
#include "dopplergram.h"
#include "dsp_program.h"
#include "log_words.h"
#include "recorded_words.h"
#include "render_fixture.h"
#include "sample_stream.h"
#include "signal_source.h"
#include "spectrum.h"
#include "tuning.h"
#include "wav_words.h"

namespace cli::testing {
namespace {

using platform::kMicrosPerSecond;

const std::string kHead = "quenmark-sidecar 1\nprogram tirnak 1.1.0\n";

// The live chain itself: bytes through the decoder into the rings, at each tick the window's
// spectrum and the dopplergram's DrawDopplerLine, on a clock that shows the tick's time.
QImage LivePicture(const std::vector<std::int32_t>& words, const std::vector<dsplink::SidecarTick>& ticks,
                   double startTimeOfDay, double DisplayGain, std::uint16_t interval, bool firstQ) {
  dsplink::SampleStream stream;
  analysis::Spectrum spectrum;
  double now = startTimeOfDay;
  // The clock holds a reference to now, not a copy, so the time set in the loop is what the
  // dopplergram reads when it draws that tick's column.
  analysis::Dopplergram doppler([&now] { return now; });
  doppler.Start();
  controls::Tuning tuning;
  tuning.SetSampleInterval(interval);
  // next and q live outside the loop because tick.Words counts from the start of the log. A tick
  // may end between the two words of a sample, and the next tick then goes on with the other kind.
  std::size_t next = 0;
  bool q = firstQ;
  for (const auto& tick : ticks) {
    std::vector<std::uint8_t> bytes;
    // The fourth byte tells the decoder the kind of word: 0x80 for Q, 0x40 for I. words is read
    // without a bounds check, so no tick may count more words than there are.
    for (; next < tick.Words; ++next, q = !q) board::AppendWord(words[next], q ? 0x80 : 0x40, bytes);
    stream.DecodeBytes(bytes);
    spectrum.LoadBlock(stream.SampleI(), stream.SampleQ(), stream.SampleIndex());
    spectrum.ComputeSpectrum();
    // Offset is in microseconds and the clock shows a fraction of a day, hence 86400e6; fmod wraps
    // a run past midnight back to 0. From 11:59:20 (43160 s), an offset of 40 s gives 43200 /
    // 86400 = 0.5, noon.
    now = std::fmod(startTimeOfDay + static_cast<double>(tick.Offset) / 86400e6, 1.0);
    // The spectrum is computed at every tick, but CountTick lets only one tick in interval draw,
    // so 400 ticks at interval 16 give 25 columns.
    if (tuning.CountTick()) doppler.DrawDopplerLine(spectrum.BlockRe(), DisplayGain, interval);
  }
  return doppler.Picture();
}

// Draws the same words twice, once by Render from files and once by LivePicture in memory, and
// compares the two pixel by pixel. The sidecar text and the ticks vector must therefore carry
// identical numbers.
TEST_F(RenderTest, ColumnsAreTheLiveChainsAtEachGainAndInterval) {
  struct Case {
    const char* name;
    double DisplayGain;
    std::uint16_t interval;
    bool firstQ;
  };
  const Case cases[] = {{"plain", 0.0, 1, false},
                        {"dark and every 4th", 3.0, 4, false},
                        {"light, Q first", -2.0, 1, true},
                        {"every 16th", 1.0, 16, false}};
  // 11:59:20 UTC start, ticks a little irregular: minute and hour marks and a label.
  const platform::Micros start = (20811LL * 86400 + 11 * 3600 + 59 * 60 + 20) * kMicrosPerSecond;
  // 60000 samples are 120000 words, while the last tick stands at word 100005 (100006 with Q
  // first), so LivePicture never runs off the end and some words stay behind the last tick.
  std::vector<std::int32_t> words = ToneWords(60000, 20.5, 6000.0);
  for (const Case& c : cases) {
    std::vector<dsplink::SidecarTick> ticks;
    std::string sidecar = kHead + "start 2026-12-24T11:59:20.000000+00:00\nfirst " +
                          (c.firstQ ? "Q" : "I") + "\ntuning 0 1000 0 0\n";
    for (std::uint64_t n = 1; n <= 400; ++n) {
      const std::uint64_t w = 250 * n + (n * 37) % 11 + (c.firstQ ? 1 : 0);
      // Up to 18 ms of jitter on the 1.25 s step, too little to put ticks out of order. 400 ticks
      // last about 500 s, so the run crosses noon near tick 32 and draws an hour mark there.
      const platform::Micros t = static_cast<platform::Micros>(n) * 1250000 + (n % 7) * 3000;
      ticks.push_back({w, t});
      sidecar += "tick " + std::to_string(w) + " " + std::to_string(t) + "\n";
    }
    WriteLog("a.log", words);
    WriteText("a.sidecar", sidecar);
    RenderJob job;
    job.Input = Path("a.log");
    job.Output = Path("a.png");
    job.Picture.DisplayGain = c.DisplayGain;
    job.Picture.SampleInterval = c.interval;
    const RenderReport report = Render(job);
    EXPECT_TRUE(report.Warnings.empty()) << c.name;
    EXPECT_EQ(report.Ticks, 400u) << c.name;
    const QImage rendered(QString::fromStdString(job.Output));
    const QImage live = LivePicture(words, ticks, (11 * 3600 + 59 * 60 + 20) / 86400.0,
                                    c.DisplayGain, c.interval, c.firstQ);
    // Whole division: 400, 100, 400 and 25 columns. This must hold before the pixel loop, which
    // takes its width from report.Columns.
    ASSERT_EQ(report.Columns, 400u / c.interval) << c.name;
    ASSERT_GE(rendered.width(), static_cast<int>(report.Columns)) << c.name;
    // 220 rows of picture and 17 of title strip. Only the first 220 are compared, since the title
    // is no part of what LivePicture returns.
    ASSERT_EQ(rendered.height(), 237);
    for (int x = 0; x < static_cast<int>(report.Columns); ++x)
      for (int y = 0; y < 220; ++y)
        ASSERT_EQ(qGray(rendered.pixel(x, y)), qRed(live.pixel(x, y)))
            << c.name << " column " << x << " row " << y;
    (void)start;
  }
}

// Without recorded ticks the schedule makes its own: tick n falls at n * 1.25 s and counts two
// words for each whole sample finished by then, plus one if the log begins with a Q.
TEST(TickSchedule, NominalTicksEvery1250msAtTheTuningsRates) {
  struct Case {
    const char* name;
    std::vector<dsplink::SidecarTuning> tunings;
    bool firstQ;
    std::vector<std::uint64_t> words;  // of ticks 1, 2, ...
  };
  // Fractions of a sample carry over between ticks. At 3.125 samples/s the ticks see 3.9, 7.8,
  // 11.7 and 15.6 samples, so 3, 7, 11 and 15 whole ones, which are 6, 14, 22 and 30 words. In the
  // width change, tick 1 has 100 samples from the first second and 6 from the 0.25 s at 25 per
  // second: 106 samples, 212 words.
  const Case cases[] = {
      {"code 0: 125 samples a tick", {{0, {1000, 0, 0}}}, false, {250, 500, 750}},
      {"Q first", {{0, {1000, 0, 0}}}, true, {251, 501}},
      {"code 5: 3.125 per second", {{0, {1000, 5, 0}}}, false, {6, 14, 22, 30}},
      // 100 samples at code 0 take 1 s; then 25 per second.
      {"width change", {{0, {1000, 0, 0}}, {100, {1000, 2, 0}}}, false, {212, 274, 336}},
  };
  for (const Case& c : cases) {
    Timeline timeline;
    timeline.Tunings = c.tunings;
    timeline.FirstWordIsQ = c.firstQ;
    TickSchedule schedule(timeline);
    for (std::size_t n = 0; n < c.words.size(); ++n) {
      const auto tick = schedule.Next();
      ASSERT_TRUE(tick);
      EXPECT_EQ(tick->Words, c.words[n]) << c.name << " tick " << n + 1;
      // The offset is a plain multiple of 1.25 s whatever the tunings; a change of width alters
      // only the word counts.
      EXPECT_EQ(tick->Offset, static_cast<platform::Micros>(n + 1) * 1250000) << c.name;
    }
  }
}

// Each case builds its input, runs Render and expects a RenderError whose text contains the
// message. The directory must then hold the same names as before the call, so a half-written
// picture or CSV fails the case too.
TEST_F(RenderTest, RefusesBadInputWithOneLineAndLeavesNoPicture) {
  // 2000 samples make 4000 words and 12000 bytes. The cases below lean on this: word 4001 and
  // sample 2001 are the first ones past the end, and the size check at the bottom expects 3 *
  // 4000.
  const std::vector<std::int32_t> words = ToneWords(2000, 3.0, 5000.0);
  const std::string started = kHead + "start 2026-12-24T12:00:00.000000+01:00\nfirst I\n";
  struct Case {
    const char* name;
    std::function<void()> make;  // writes in.log / in.sidecar / in.wav
    std::string input, output;
    std::string message;
    std::string peaks = "";  // --peaks, when given
  };
  const auto fifo = [this](const std::string& name) { ::mkfifo(Path(name).c_str(), 0644); };
  const Case cases[] = {
      {"missing input", [] {}, "none.log", "out.png", "cannot read"},
      {"empty log", [&] { WriteLog("in.log", {}); }, "in.log", "out.png", "in.log is empty"},
      {"no whole word", [&] { WriteLog("in.log", {}, "ab"); }, "in.log", "out.png",
       "holds no whole word"},
      {"sidecar does not parse",
       [&] {
         WriteLog("in.log", words);
         WriteText("in.sidecar", "junk\n");
       },
       "in.log", "out.png", "in.sidecar does not parse: line 1: not a log sidecar"},
      {"tick beyond the log",
       [&] {
         WriteLog("in.log", words);
         WriteText("in.sidecar", started + "tuning 0 1000 0 0\ntick 4001 5\n");
       },
       "in.log", "out.png", "does not fit the log: a tick at word 4001, the log holds 4000"},
      {"tuning beyond the log",
       [&] {
         WriteLog("in.log", words);
         WriteText("in.sidecar", started + "tuning 0 1000 0 0\ntuning 2001 1000 1 0\n");
       },
       "in.log", "out.png", "does not fit the log: a tuning from sample 2001"},
      {"sidecar of no words",
       [&] {
         WriteLog("in.log", words);
         WriteText("in.sidecar", kHead);
       },
       "in.log", "out.png", "does not fit the log"},
      {"too short for a column",
       [&] {
         // Two words are a single sample, whereas the first tick at the assumed 80 Hz width comes
         // after 125.
         WriteLog("in.log", {1, 2});
       },
       "in.log", "out.png", "too short for one column"},
      {"not a sound file", [&] { WriteText("in.wav", "RIFF but not really"); }, "in.wav", "out.png",
       "cannot read the sound file: "},
      // Worded as the simulated board's sound-file input words it; a FIFO is refused, not
      // waited on.
      {"missing sound file", [] {}, "none.wav", "out.png",
       "cannot read the sound file: " + Path("none.wav") + ": No such file or directory"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(Path("fifo.wav").c_str(), 0600), 0); }, "fifo.wav",
       "out.png", "cannot read the sound file: " + Path("fifo.wav") + " is not a regular file"},
      {"no such channel", [&] { WriteWav("in.wav", 8000, 1, 1, 1000, 0.5); }, "in.wav", "out.png",
       "no channel 2"},
      {"rate below the board's", [&] { WriteWav("in.wav", 6000, 1, 1, 1000, 0.5); }, "in.wav",
       "out.png", "is at 6000 samples/s: files from 8000 samples/s up can be read"},
      {"output extension", [&] { WriteLog("in.log", words); }, "in.log", "out.jpg",
       "must end in .png or .bmp"},
      {"output directory", [&] { WriteLog("in.log", words); }, "in.log", "nodir/out.png",
       "cannot write in"},
      {"peak log directory", [&] { WriteLog("in.log", words); }, "in.log", "out.png",
       "cannot write", "nodir/p.csv"},
      // No output may be an input: the CSV over the log, or over its sidecar.
      {"peaks over the log", [&] { WriteLog("in.log", words); }, "in.log", "out.png",
       "in.log is the recording", "in.log"},
      {"peaks over the sidecar",
       [&] {
         WriteLog("in.log", words);
         WriteText("in.sidecar", started + "tuning 0 1000 0 0\n");
       },
       "in.log", "out.png", "in.sidecar is its sidecar", "in.sidecar"},
      {"peaks over the picture", [&] { WriteLog("in.log", words); }, "in.log", "out.png",
       "-o and --peaks name the same file", "out.png"},
      // A centre out of the range --centre takes (an axis would step through it for ever), and
      // a tick time past any date.
      {"centre out of range",
       [&] {
         WriteLog("in.log", words);
         WriteText("in.sidecar", started + "tuning 0 1e18 0 0\n");
       },
       "in.log", "out.png", "line 5: centre frequency out of 0..4000 Hz"},
      {"tick time past any date",
       [&] {
         WriteLog("in.log", words);
         WriteText("in.sidecar", started + "tuning 0 1000 0 0\ntick 250 9223372036854775000\n");
       },
       "in.log", "out.png", "line 6: tick time after the year 9999"},
      // FIFOs are refused, not waited on.
      {"sidecar a FIFO",
       [&] {
         WriteLog("in.log", words);
         fifo("in.sidecar");
       },
       "in.log", "out.png", "in.sidecar is not a regular file"},
      // Logs of zeros without a sidecar, as files with holes: a million and one columns, and
      // six million and some.
      {"too wide for a PNG", [&] { WriteLog("in.log", {}); std::filesystem::resize_file(Path("in.log"), 3 * 250'000'250ull); },
       "in.log", "out.png",
       "would be 1000002 pixels wide, more than a PNG file holds (1000000): split it with --split day, "
       "or draw a column every 2 ticks with --interval 2"},
      {"too wide for a bitmap", [&] { WriteLog("in.log", {}); std::filesystem::resize_file(Path("in.log"), 3ull * 250 * 6'100'000); },
       "in.log", "out.bmp", "more than a bitmap holds (6040741): split it with --split day, or draw a column every 2 ticks"},
  };
  for (const Case& c : cases) {
    // The cases share one directory, so whatever the last one wrote has to go first; a sidecar
    // left over would be read along with the next in.log.
    for (const QString& f : Files()) QFile::remove(dir_.filePath(f));
    // Files() asks for regular files and so does not list a FIFO, which is why these names are
    // unlinked directly. A FIFO left as in.sidecar would make the cases after it fail with the
    // wrong message.
    for (const char* fifoName : {"in.sidecar", "in.wav"}) ::unlink(Path(fifoName).c_str());
    c.make();
    // Taken after make(), so the inputs count as present and only what Render adds or removes
    // shows up as a difference. Hidden files are listed too, which catches a temporary file under
    // a dotted name.
    const QStringList before = Files();
    RenderJob job;
    job.Input = Path(c.input);
    job.Output = Path(c.output);
    // The channel hangs on the message text: only the case expecting "no channel 2" asks for the
    // second channel of its mono file. Rewording that message here means changing this test as
    // well.
    if (c.input == "in.wav") job.Recording.Channel = c.message == "no channel 2" ? 2 : 1;
    if (!c.peaks.empty()) job.PeaksCsv = Path(c.peaks);
    try {
      Render(job);
      // Records the failure and goes on to the next case. An exception of another type is not
      // caught below and ends the whole test.
      ADD_FAILURE() << c.name << ": rendered";
    } catch (const RenderError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
      // The message is meant to be shown as a single line, so a newline carried in from a parser
      // or library text counts as an error.
      EXPECT_EQ(what.find('\n'), std::string::npos) << c.name << ": one line";
    }
    EXPECT_EQ(Files(), before) << c.name << ": nothing left behind";
    // A refusal that came after the CSV was opened for writing would already have emptied the log
    // when both are the same file; the size shows that the check comes first. A new case with
    // peaks needs the same 4000-word log.
    if (!c.peaks.empty() && QFile::exists(dir_.filePath("in.log"))) {
      EXPECT_EQ(QFileInfo(dir_.filePath("in.log")).size(), 3 * 4000) << c.name << ": the log kept";
    }
  }
}

TEST_F(RenderTest, APartWordAtTheEndIsLeftOutWithAWarning) {
  const std::vector<std::int32_t> words = ToneWords(3000, 7.0, 5000.0);
  RenderJob job;
  // Start, centre and width are given so that no assumed value adds a warning; what remains is the
  // one about the sidecar.
  job.Recording.StartUtc = 0;
  job.Recording.CentreFreq = 1000;
  job.Recording.ScanWidthCode = 0;
  WriteLog("whole.log", words);
  job.Input = Path("whole.log");
  job.Output = Path("whole.png");
  EXPECT_TRUE(Render(job).Warnings.size() == 1) << "only that there is no sidecar";
  WriteLog("part.log", words, "\x01\x02");
  job.Input = Path("part.log");
  job.Output = Path("part.png");
  const RenderReport report = Render(job);
  // The order matters: the part word is reported ahead of the absent sidecar.
  ASSERT_EQ(report.Warnings.size(), 2u);
  EXPECT_NE(report.Warnings[0].find("ends in a part word (2 bytes)"), std::string::npos) << report.Warnings[0];
  // The whole images are compared, title strip included, so neither the two stray bytes nor the
  // different file name may show in the picture.
  EXPECT_EQ(QImage(QString::fromStdString(Path("part.png"))), QImage(QString::fromStdString(Path("whole.png"))));
}

TEST_F(RenderTest, WithoutSidecarTheAssumedValuesAreNamed) {
  WriteLog("a.log", ToneWords(1000, 1.0, 100.0));
  RenderJob job;
  job.Input = Path("a.log");
  job.Output = Path("a.png");
  const RenderReport report = Render(job);
  // One warning for the absent sidecar, then one each for centre, span and start, in that order.
  // Each of the three names the option that would replace the assumption.
  ASSERT_EQ(report.Warnings.size(), 4u);
  EXPECT_NE(report.Warnings[1].find("1000 Hz assumed (--centre)"), std::string::npos);
  EXPECT_NE(report.Warnings[2].find("80 Hz assumed (--span)"), std::string::npos);
  EXPECT_NE(report.Warnings[3].find("modification time less its length (--start)"), std::string::npos);
  // Giving all three values silences their warnings but not the one for the sidecar itself. The
  // same job is rendered again over its own output.
  job.Recording.StartUtc = 0;
  job.Recording.CentreFreq = 1200;
  job.Recording.ScanWidthCode = 1;
  EXPECT_EQ(Render(job).Warnings.size(), 1u);
}

TEST_F(RenderTest, SplitsByUtcHourAndDayAndWritesBmpAsPng) {
  // 2026-12-24T00:59:00Z for 2.5 minutes of 40 Hz scan width.
  WriteLog("a.log", ToneWords(7500, 3.0, 5000.0));
  RenderJob job;
  job.Input = Path("a.log");
  job.Output = Path("a.bmp");
  // 20811 days after 1970-01-01 is 2026-12-24, and 59 * 60 puts the start one minute before 01:00
  // UTC.
  job.Recording.StartUtc = (20811LL * 86400 + 59 * 60) * kMicrosPerSecond;
  // An offset of an hour moves the labels to local time, while the file names and the cuts stay in
  // UTC: the second file is 01Z though its label reads 02.
  job.Recording.OffsetMinutes = 60;
  job.Recording.CentreFreq = 1000;
  job.Recording.ScanWidthCode = 1;
  job.Picture.SampleInterval = 1;
  job.Picture.split = Split::Hour;
  const RenderReport report = Render(job);
  // The columns drawn: each has its black baseline (a picture may be wider, for its title).
  const auto drawn = [](const QImage& image) {
    // Counts black baseline pixels from the left edge and stops at the first that is not black, or
    // at the picture's width.
    int n = 0;
    while (n < image.width() && qGray(image.pixel(n, analysis::kBaselineRow)) == 0) ++n;
    return n;
  };
  ASSERT_EQ(report.Outputs.size(), 2u);
  EXPECT_EQ(report.Outputs[0], Path("a-2026-12-24T00Z.bmp"));
  EXPECT_EQ(report.Outputs[1], Path("a-2026-12-24T01Z.bmp"));
  const QImage first(QString::fromStdString(report.Outputs[0]));
  const QImage second(QString::fromStdString(report.Outputs[1]));
  EXPECT_EQ(drawn(first) + drawn(second), static_cast<int>(report.Columns));
  // 47 * 1.25 s = 58.75 s is the last tick before the hour. Tick 48 falls on 01:00:00 exactly and
  // belongs to the second file: an hour includes its start and excludes its end.
  EXPECT_EQ(drawn(first), 47);  // ticks at 00:59:01.25 .. 00:59:58.75, then 01:00:00
  // Local 02:00 (+01:00) begins the second file: its hour label ends left of that tick, on the
  // first file's last columns, as in the live picture.
  int ink = 0;
  for (int x = 30; x < drawn(first); ++x)
    for (int y = 206; y < 220; ++y) ink += qGray(first.pixel(x, y)) == 0;
  EXPECT_GT(ink, 15) << "the label 02";
  EXPECT_EQ(qGray(second.pixel(0, 219)), 0) << "the hour tick itself";
  // In a BMP the bits-per-pixel field starts at byte 28: 14 bytes of file header, then 14 into the
  // info header. 30 bytes are just enough to hold it.
  std::ifstream bmp(report.Outputs[0], std::ios::binary);
  char header[30];
  bmp.read(header, sizeof header);
  EXPECT_EQ(header[28], 24) << "BMP as File > Save writes it: 24 bits a pixel";

  // The same recording lies within one UTC day, so it gives a single file. Its first 47 columns
  // must equal the hour file's, label included: neither the cut nor the file format may change
  // what is drawn.
  job.Picture.split = Split::Day;
  job.Output = Path("a.png");
  const RenderReport day = Render(job);
  ASSERT_EQ(day.Outputs.size(), 1u);
  EXPECT_EQ(day.Outputs[0], Path("a-2026-12-24.png"));
  const QImage whole(QString::fromStdString(day.Outputs[0]));
  for (int y = 0; y < 220; ++y)
    for (int x = 0; x < 47; ++x) ASSERT_EQ(qGray(whole.pixel(x, y)), qGray(first.pixel(x, y)));
}

TEST_F(RenderTest, AShortRecordingsPictureIsAsWideAsItsTitle) {
  // Twenty columns: fewer than the title strip's line needs.
  WriteLog("short.log", ToneWords(20 * 125, 20.0, 6000.0));
  WriteText("short.sidecar", kHead + "start 2027-01-03T03:58:53.000000+00:00\nfirst I\n"
                                     "tuning 0 100 0 0\n");
  RenderJob job;
  job.Input = Path("short.log");
  job.Output = Path("short.png");
  // 20 * 125 samples are exactly 20 ticks of 1.25 s at code 0, and at this width each tick draws a
  // column.
  ASSERT_EQ(Render(job).Columns, 20u);
  QImage picture;
  ASSERT_TRUE(picture.load(QString::fromStdString(job.Output)));
  ASSERT_GT(picture.width(), 20);
  bool dark = false;
  // Rows from 220 down are the title strip. Its last column has to be white, so no letter is cut
  // off at the edge, and some pixel in the strip has to be dark, so an empty strip does not pass.
  for (int y = 220; y < picture.height(); ++y) {
    EXPECT_EQ(qGray(picture.pixel(picture.width() - 1, y)), 255) << "the title reaches the edge";
    for (int x = 0; x < picture.width(); ++x) dark = dark || qGray(picture.pixel(x, y)) < 128;
  }
  EXPECT_TRUE(dark) << "a title is drawn";
  for (int y = 0; y < 220; ++y)
    for (int x = 20; x < picture.width(); ++x)
      ASSERT_EQ(qGray(picture.pixel(x, y)), 255) << "white beyond the columns at " << x << "," << y;
}

// 2048 samples at 25 per second last 81.92 s, which is 65 ticks: 16 columns at the width's own
// interval of 4, with the last tick left over, and 65 when an interval of 1 is given.
TEST_F(RenderTest, WithoutAnIntervalAColumnTakesTheScanWidthsOwnTicks) {
  // 20 Hz (code 2): a column every 4 ticks, as tirnak and the station set it; given, it is kept.
  WriteLog("narrow.log", ToneWords(64 * 32, 20.0, 6000.0));
  WriteText("narrow.sidecar", kHead + "start 2027-01-03T03:58:53.000000+00:00\nfirst I\n"
                                      "tuning 0 1000 2 0\n");
  RenderJob job;
  job.Input = Path("narrow.log");
  job.Output = Path("narrow.png");
  const RenderReport own = Render(job);
  ASSERT_GE(own.Ticks, 8u);
  EXPECT_EQ(own.Columns, own.Ticks / 4);
  job.Picture.SampleInterval = 1;
  EXPECT_EQ(Render(job).Columns, own.Ticks);
}

TEST_F(RenderTest, PeakLogOfEveryMeasuringTickAtItsTuningAndTime) {
  // A tone half-way between bins 20 and 21; a retune to 1010 Hz from sample 3000 (tick 24).
  WriteLog("a.log", ToneWords(6000, 20.5, 6000.0));
  WriteText("a.sidecar", kHead + "start 2026-12-24T12:00:00.000000+01:00\nfirst I\n"
                                 "tuning 0 1000 0 0\ntuning 3000 1010 0 0\n");
  RenderJob job;
  job.Input = Path("a.log");
  job.Output = Path("a.png");
  job.PeaksCsv = Path("a.csv");
  // Thins the columns only. The row count checked below shows that the CSV still gets a row for
  // each measuring tick, drawn or not.
  job.Picture.SampleInterval = 4;
  const RenderReport report = Render(job);
  // The CSV is listed among the outputs, after the pictures.
  ASSERT_EQ(report.Outputs.back(), job.PeaksCsv);
  std::ifstream in(job.PeaksCsv);
  std::string line;
  std::vector<std::vector<std::string>> rows;
  std::getline(in, line);
  EXPECT_EQ(line + "\n", std::string("utc,centre_hz,sample_rate,peak_hz,peak_db,noise_db,snr_db,"
                                     "track,window_utc\n"));
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream cut(line);
    for (std::string f; std::getline(cut, f, ',');) fields.push_back(f);
    rows.push_back(fields);
  }
  // A window needs 256 samples after the filters' 0.41 s: the first two ticks (125 and 250
  // samples) are no measurement, nor are the three from the tick that sees the retune.
  ASSERT_EQ(rows.size() + 5, report.Ticks);
  EXPECT_EQ(rows[0][0], "2026-12-24T11:00:03.750Z");
  // The middle of the window, not its end: with 375 samples, ((375 - 127.5) * 80 - 1) / 8000 =
  // 2.474875 s, less the filters' 0.2059375 s, gives 2.2689375 s.
  EXPECT_EQ(rows[0][8], "2026-12-24T11:00:02.268937Z") << "1.481063 s before the tick";
  EXPECT_EQ(rows[20][0], "2026-12-24T11:00:28.750Z");
  EXPECT_EQ(rows[21][0], "2026-12-24T11:00:33.750Z") << "ticks 24 to 26 left out";
  EXPECT_EQ(rows[0][7], "acquired");
  EXPECT_EQ(rows[1][7], "tracked");
  EXPECT_EQ(rows[21][7], "acquired") << "a retune starts the search afresh";
  // The words carry noise of ±512 beside the tone of 6000: the bound is 0.0017 bin.
  const double bin = 100.0 / 256.0;
  // The tone is fixed in bins from the centre, so the retune by 10 Hz raises the reported
  // frequency by 10 Hz: about 1008.008 Hz before and 1018.008 Hz after.
  EXPECT_NEAR(std::stod(rows[10][3]), 1000.0 + 20.5 * bin, 0.01 * bin) << rows[10][3];
  EXPECT_NEAR(std::stod(rows[30][3]), 1010.0 + 20.5 * bin, 0.01 * bin) << rows[30][3];
}

TEST_F(RenderTest, PeakRowsTakeTheCalendarTimeEachTickRecordedAndMoveWithAGivenStart) {
  // A version 2 sidecar: each tick's calendar time as the live rows had it, set back 30 s
  // from tick 21 on while the steady offsets go on.
  WriteLog("a.log", ToneWords(6000, 20.5, 6000.0));
  constexpr platform::Micros kStart = (20811LL * 86400 + 11 * 3600) * kMicrosPerSecond;
  std::string ticks;
  for (int k = 1; k <= 40; ++k) {
    const platform::Micros offset = 1'250'000LL * k;
    // The 123 µs set the recorded time apart from start plus offset, yet vanish in the column's
    // milliseconds. From tick 21 on the calendar runs 30 s behind while offset keeps rising.
    const platform::Micros utc = kStart + offset + 123 - (k > 20 ? 30 * kMicrosPerSecond : 0);
    ticks += "tick " + std::to_string(250 * k) + ' ' + std::to_string(offset) + ' ' +
             std::to_string(utc) + '\n';
  }
  WriteText("a.sidecar", "quenmark-sidecar 2\nprogram tirnak 1.1.0\n"
                         "start 2026-12-24T12:00:00.000000+01:00\nfirst I\ntuning 0 1000 0 0\n" +
                             ticks);
  // Renders with the given start, or with the sidecar's own when start is empty, and returns the
  // first column of the CSV. Both calls write the same files, the second over the first.
  const auto times = [this](std::optional<platform::Micros> start) {
    RenderJob job;
    job.Input = Path("a.log");
    job.Output = Path("a.png");
    job.PeaksCsv = Path("a.csv");
    job.Recording.StartUtc = start;
    Render(job);
    std::ifstream in(job.PeaksCsv);
    std::vector<std::string> utc;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) utc.push_back(line.substr(0, line.find(',')));
    return utc;
  };
  const std::vector<std::string> recorded = times(std::nullopt);
  // 40 recorded ticks less two. The clock's step back costs no row, because the windows depend on
  // the samples and not on calendar time.
  ASSERT_EQ(recorded.size(), 38u) << "the first two ticks are no measurement";
  EXPECT_EQ(recorded[0], "2026-12-24T11:00:03.750Z");
  EXPECT_EQ(recorded[17], "2026-12-24T11:00:25.000Z");
  // Row 18 is tick 21: 26.25 s after the start less 30 s, so 3.75 s before 11:00.
  EXPECT_EQ(recorded[18], "2026-12-24T10:59:56.250Z") << "back with the recorded clock";
  // A given start shifts each recorded time by its distance from the sidecar's start, here one
  // hour, and keeps the step back at tick 21.
  const std::vector<std::string> moved = times(kStart + 3600 * kMicrosPerSecond);
  ASSERT_EQ(moved.size(), 38u);
  EXPECT_EQ(moved[0], "2026-12-24T12:00:03.750Z");
  EXPECT_EQ(moved[18], "2026-12-24T11:59:56.250Z");
}

// A sound file's first sample is at its start; the board's chain makes output k with input
// (k + 1) * decimation - 1, and carries the signal of the filters' delay before it. A tick at
// t holds the floor(t * rate) samples made by then, so its window's middle is at
// ((n - 127.5) * decimation - 1) / 8000 s less that delay, with no regard to how far the tick
// is past its newest sample (up to a period at 40 Hz and narrower: 62.5, ..., 3.90625 samples
// a tick).
TEST_F(RenderTest, WavRowsAreTimedByWhereTheirWindowsSamplesLie) {
  // [µs] the filters' delay from the taps' lengths (filter_delay.h): 12.5 / 8000 s, 9 samples
  // at each halving but the last and 33 at the last.
  struct Case {
    std::uint8_t code;
    double delay;  // [µs]
  };
  // For code 0 the decimation by 80 is a stage of 5 and four halvings, fed at 1600, 800, 400 and
  // 200 samples/s: 1.5625 + 5.625 + 11.25 + 22.5 + 165 ms = 205.9375 ms. Each narrower code adds a
  // halving, and the 33 samples of the last one then take twice as long.
  for (const Case c : {Case{0, 205'937.5}, Case{1, 415'937.5}, Case{5, 6'715'937.5}}) {
    const double rate = SampleRateOf(c.code);
    const double decimation = 8000.0 / rate;
    // 256 / rate is the time one window takes to fill, 81.92 s at code 5. Adding it leaves about
    // 130 s, some 104 ticks less the filters' settling, to give rows at each width.
    WriteWav("rx.wav", 8000, 1, 1, 1000.3, 130.0 + 256.0 / rate);
    RenderJob job;
    job.Input = Path("rx.wav");
    job.Output = Path("rx.png");
    job.PeaksCsv = Path("rx.csv");
    job.Recording.CentreFreq = 1000.0;
    job.Recording.ScanWidthCode = c.code;
    job.Recording.StartUtc = 0;
    Render(job);
    std::ifstream in(job.PeaksCsv);
    std::string line;
    std::getline(in, line);
    // Reads the time of day only and ignores the date, which is enough for recordings of a few
    // minutes from 1970-01-01T00:00. It needs all six decimals.
    const auto micros = [](const std::string& iso) {  // "1970-01-01T00:01:35.123456Z"
      return (std::stoll(iso.substr(11, 2)) * 3600 + std::stoll(iso.substr(14, 2)) * 60 +
              std::stoll(iso.substr(17, 2))) * kMicrosPerSecond + std::stoll(iso.substr(20, 6));
    };
    int rows = 0;
    while (std::getline(in, line)) {
      const std::string tick = line.substr(0, line.find(','));
      const std::string window = line.substr(line.rfind(',') + 1);
      // The tick column has milliseconds, so three zeros pad it to the six decimals micros
      // expects. Nothing is lost, as nominal ticks are multiples of 1.25 s.
      const auto t = micros(tick.substr(0, 23) + "000Z");
      const double n = std::floor(static_cast<double>(t) * rate / 1e6);
      // One input sample at 8000 per second is 125 µs. The delays end in half a microsecond, so
      // the written value may be off by rounding; hence the tolerance of 1 µs.
      const double middle = ((n - 127.5) * decimation - 1.0) * 125.0 - c.delay;
      EXPECT_NEAR(static_cast<double>(micros(window)), middle, 1.0)
          << "code " << int(c.code) << " tick " << tick << " window " << window;
      ++rows;
    }
    // Without this a CSV of no rows would pass, since the checks sit inside the reading loop.
    EXPECT_GT(rows, 80) << "code " << int(c.code);
  }
}

TEST_F(RenderTest, WavWordsAreTheSimulatedBoardsForTheSameInput) {
  struct Case {
    int rate, subtype;
  };
  for (const auto [rate, subtype] : {Case{8000, SF_FORMAT_PCM_16}, Case{8000, SF_FORMAT_PCM_32},
                                     Case{8000, SF_FORMAT_FLOAT}, Case{44100, SF_FORMAT_PCM_16},
                                     Case{48000, SF_FORMAT_FLOAT}}) {
    WriteWav("rx.wav", rate, 1, 1, 1010.0, 3.0, 0.3, subtype);
    const dsplink::LogTuning tuning{1000.0, 0, 0};  // the board's state after its start
    WavWords wav(Path("rx.wav"), 1, tuning);
    std::string error;
    board::DspProgram program(board::MakeSignalSource("wav:" + Path("rx.wav"), error), 0);
    ASSERT_TRUE(error.empty()) << error;
    std::vector<std::uint8_t> bytes;
    // Two seconds at 100 samples/s are 200 samples, 400 words of four bytes. The file lasts 3 s,
    // so neither side reaches its end.
    program.Produce(2 * kMicrosPerSecond, bytes);  // 200 samples
    dsplink::SampleStream stream;
    std::vector<std::int32_t> board;
    // One word is decoded at a time, so its value can be picked out of the ring before later ones
    // arrive. The marker in the fourth byte says which ring it went to.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
      stream.DecodeBytes(std::span<const std::uint8_t>(bytes.data() + i, 4));
      board.push_back((bytes[i + 3] & 0xC0) == 0x40 ? stream.SampleI()[stream.SampleIndex()]
                                                      : stream.SampleQ()[(stream.SampleIndex() + 255) % 256]);
    }
    ASSERT_EQ(board.size(), 400u) << rate << " " << subtype;
    std::vector<std::int32_t> rendered(400);
    ASSERT_EQ(wav.Read(rendered.data(), rendered.size()), 400u) << rate << " " << subtype;
    // Exact equality, also for the 44100 and 48000 files: both paths must resample and round
    // alike, not just closely.
    EXPECT_EQ(rendered, board) << rate << " " << subtype;
  }
}

TEST_F(RenderTest, WavToneLandsOnItsRowInTheChosenChannel) {
  struct Case {
    const char* name;
    int rate, channels, channel;
    double hz, centre;
    std::uint8_t code;
    int row;  // 204 - (102 + offset in bins)
  };
  // 10 Hz at 100 / 256 Hz a bin is 25.6 bins, row 204 - 127.6 = 76.4. At code 1 a bin is half as
  // wide, so -5 Hz is -25.6 bins, row 127.6. Higher frequencies lie nearer the top.
  const Case cases[] = {
      {"8 kHz mono, +10 Hz at 80 Hz", 8000, 1, 1, 1010.0, 1000.0, 0, 204 - 128},
      {"16 kHz, second channel, -5 Hz at 40 Hz", 16000, 2, 2, 1495.0, 1500.0, 1, 204 - 76},
  };
  for (const Case& c : cases) {
    WriteWav("rx.wav", c.rate, c.channels, c.channel, c.hz, 12.0);
    RenderJob job;
    job.Input = Path("rx.wav");
    job.Output = Path("rx.png");
    job.Recording.CentreFreq = c.centre;
    job.Recording.ScanWidthCode = c.code;
    job.Recording.Channel = c.channel;
    job.Recording.StartUtc = 0;
    job.Picture.SampleInterval = 1;
    const RenderReport report = Render(job);
    // Unlike a log, a sound file without a sidecar draws no warning once centre, width and start
    // are given.
    EXPECT_TRUE(report.Warnings.empty()) << c.name;
    const QImage picture(QString::fromStdString(job.Output));
    ASSERT_GT(report.Columns, 6u) << c.name;
    // A late column, when the window is full and the filters have settled: 12 s hold 9 ticks, so
    // this is the eighth, at 10 s.
    const int x = static_cast<int>(report.Columns) - 2;
    // Searches rows 0 to 204, offsets +102 down to -102 bins. The topmost row wins a tie, and the
    // bound of 100 below makes sure the winner is a real line and not the darkest bit of
    // background.
    int darkest = 0;
    for (int y = 0; y < 205; ++y)
      if (qGray(picture.pixel(x, y)) < qGray(picture.pixel(x, darkest))) darkest = y;
    EXPECT_NEAR(darkest, c.row, 1) << c.name;
    EXPECT_LT(qGray(picture.pixel(x, darkest)), 100) << c.name;
  }
}

}  // namespace
}  // namespace cli::testing
