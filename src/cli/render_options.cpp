#include "render_options.h"

#include <cmath>
#include <optional>

#include "iso_time.h"
#include "log_sidecar.h"
#include "number_text.h"

namespace cli {
namespace {

constexpr double kMinDisplayGainDb = -60.0;
constexpr double kMaxDisplayGainDb = 90.0;
constexpr double kDisplayGainStepDb = 10.0;
constexpr int kMaxSampleInterval = 32768;
constexpr int kMaxInputGain = 15;
constexpr int kScanWidthCodes = 6;

double Number(const std::string& option, const std::string& text) {
  const auto v = texts::ParseDecimal(text);
  if (!v) throw UsageError(option + " needs a number, not \"" + text + "\"");
  return *v;
}

int WholeNumber(const std::string& option, const std::string& text) {
  const double v = Number(option, text);
  if (v != std::floor(v) || std::abs(v) > 1e9)
    throw UsageError(option + " needs a whole number, not \"" + text + "\"");
  return static_cast<int>(v);
}

// The scan width in Hz, as the Scan Width label shows it: 80 / 2^code.
std::uint8_t ScanWidthCodeOf(const std::string& text) {
  const double hz = Number("--span", text);
  for (int code = 0; code < kScanWidthCodes; ++code)
    if (hz == 80.0 / (1 << code)) return static_cast<std::uint8_t>(code);
  throw UsageError("--span must be 80, 40, 20, 10, 5 or 2.5 (Hz), not \"" + text + "\"");
}

}  // namespace

const char* RenderHelp() {
  return "usage: quenmark render INPUT -o OUTPUT [OPTIONS]\n"
         "Renders a raw log (NAME.log with NAME.sidecar beside it) or a WAV file into a\n"
         "dopplergram picture, PNG or 24-bit BMP by OUTPUT's extension.\n"
         "  -o, --output FILE    the picture (FILE.png or FILE.bmp); default INPUT with .png\n"
         "  --display-gain DB    -60..90 in steps of 10 (default 0)\n"
         "  --interval N         ticks of 1.25 s per column: 1, 2, 4 .. 32768 (default 1)\n"
         "  --split hour|day     one picture per UTC hour or day: FILE-2026-12-24T13Z.png\n"
         "  --comment TEXT       the title strip's comment\n"
         "  --axis               a frequency scale at the right edge\n"
         "  --peaks FILE.csv     the peak log of the same ticks\n"
         "  --start TIME         ISO 8601 time of the first sample (UTC unless it has an offset)\n"
         "  --centre HZ          centre frequency (default 1000)\n"
         "  --span HZ            scan width: 80, 40, 20, 10, 5 or 2.5 (default 80)\n"
         "  --input-gain N       WAV: the DSP program's input gain, 0..15 (default 0)\n"
         "  --channel N          WAV: the channel to take, from 1 (default 1)\n"
         "  --quiet              no progress bar, no warnings\n"
         "  --                   the end of the options: a recording named -x.log can follow\n";
}

RenderCommand ParseRenderArgs(const Args& args) {
  RenderCommand command;
  RenderJob& job = command.Job;
  std::optional<std::string> input;
  bool optionsEnded = false;  // after "--" every word is a path, even one starting with '-'
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string word = args[i];
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (optionsEnded) {
      if (input)
        throw UsageError("one recording at a time: \"" + *input + "\" and \"" + word + "\"");
      input = word;
      continue;
    }
    std::optional<std::string> attached;
    if (word.rfind("--", 0) == 0) {
      const std::size_t eq = word.find('=');
      if (eq != std::string::npos) {
        attached = word.substr(eq + 1);
        word = word.substr(0, eq);
      }
    }
    const auto value = [&]() -> std::string {
      if (attached) return *attached;
      if (i + 1 >= args.size()) throw UsageError(word + " needs a value");
      return args[++i];
    };
    const auto flag = [&] {
      if (attached) throw UsageError(word + " takes no value");
    };
    if (word == "-h" || word == "--help") {
      command.Help = true;
    } else if (word == "-o" || word == "--output") {
      job.Output = value();
      if (job.Output.empty()) throw UsageError(word + " needs a file name, not an empty word");
    } else if (word == "--display-gain") {
      const std::string text = value();
      const double db = Number(word, text);
      if (db < kMinDisplayGainDb || db > kMaxDisplayGainDb ||
          std::fmod(db, kDisplayGainStepDb) != 0.0)
        throw UsageError("--display-gain must be -60..90 in steps of 10 (dB), not \"" + text + "\"");
      job.Picture.DisplayGain = db / kDisplayGainStepDb;
    } else if (word == "--interval") {
      const std::string text = value();
      const int n = WholeNumber(word, text);
      if (n < 1 || n > kMaxSampleInterval || (n & (n - 1)) != 0)
        throw UsageError("--interval must be a power of two from 1 to 32768, not \"" + text + "\"");
      job.Picture.SampleInterval = static_cast<std::uint16_t>(n);
    } else if (word == "--split") {
      const std::string text = value();
      if (text == "hour")
        job.Picture.split = Split::Hour;
      else if (text == "day")
        job.Picture.split = Split::Day;
      else
        throw UsageError("--split must be hour or day, not \"" + text + "\"");
    } else if (word == "--comment") {
      job.Picture.Comment = value();
    } else if (word == "--axis") {
      flag();
      job.Picture.Axis = true;
    } else if (word == "--peaks") {
      job.PeaksCsv = value();
      if (job.PeaksCsv.empty()) throw UsageError("--peaks needs a file name, not an empty word");
    } else if (word == "--start") {
      const std::string text = value();
      const auto t = dsplink::ParseIsoTime(text);
      if (!t) throw UsageError("--start needs an ISO 8601 time such as 2026-12-24T06:00:00Z, not \"" + text + "\"");
      job.Recording.StartUtc = t->Utc;
      job.Recording.OffsetMinutes = t->OffsetMinutes;
    } else if (word == "--centre") {
      const std::string text = value();
      const double hz = Number(word, text);
      if (hz < dsplink::kLowestCentreFreq || hz > dsplink::kHighestCentreFreq)
        throw UsageError("--centre must be 0..4000 (Hz), not \"" + text + "\"");
      job.Recording.CentreFreq = hz;
    } else if (word == "--span") {
      job.Recording.ScanWidthCode = ScanWidthCodeOf(value());
    } else if (word == "--input-gain") {
      const std::string text = value();
      const int g = WholeNumber(word, text);
      if (g < 0 || g > kMaxInputGain) throw UsageError("--input-gain must be 0..15, not \"" + text + "\"");
      job.Recording.InputGain = static_cast<std::uint8_t>(g);
    } else if (word == "--channel") {
      const std::string text = value();
      const int c = WholeNumber(word, text);
      if (c < 1) throw UsageError("--channel counts from 1, not \"" + text + "\"");
      job.Recording.Channel = c;
    } else if (word == "--quiet" || word == "-q") {
      flag();
      command.Quiet = true;
    } else if (word.size() > 1 && word[0] == '-') {
      throw UsageError("unknown option " + word);
    } else if (input) {
      throw UsageError("one recording at a time: \"" + *input + "\" and \"" + word + "\"");
    } else {
      input = word;
    }
  }
  if (command.Help) return command;
  if (!input) throw UsageError("no recording given");
  if (input->empty()) throw UsageError("the recording's name is an empty word");
  job.Input = *input;
  if (job.Output.empty()) {
    const std::size_t slash = job.Input.rfind('/');
    const std::size_t dot = job.Input.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    job.Output = (hasExt ? job.Input.substr(0, dot) : job.Input) + ".png";
  }
  return command;
}

}  // namespace cli
