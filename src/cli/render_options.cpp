/*
 * Turns the words after `quenmark render` into a RenderCommand, throwing UsageError at the first
 * one it cannot take. ParseRenderArgs splits the words against the table from Specs, then walks
 * the options in order and writes each value into the job, most numeric ones by way of Take and a
 * reader from option_values. Positional words come next, and last the checks and the default
 * output name, which need the whole command line. No file is opened here.
 */
#include "render_options.h"

#include <optional>

#include "iso_time.h"
#include "option_values.h"

namespace cli {
namespace {

// Each name serves twice, in the table of Specs and in the if chain of ParseRenderArgs. A new
// option needs both: with a table row but no branch it would be accepted and then ignored.
constexpr char kOutput[] = "--output";
constexpr char kDisplayGain[] = "--display-gain";
constexpr char kInterval[] = "--interval";
constexpr char kSplit[] = "--split";
constexpr char kComment[] = "--comment";
constexpr char kAxis[] = "--axis";
constexpr char kPeaks[] = "--peaks";
constexpr char kStart[] = "--start";
constexpr char kCentre[] = "--centre";
constexpr char kSpan[] = "--span";
constexpr char kInputGain[] = "--input-gain";
constexpr char kChannel[] = "--channel";
constexpr char kSubchannel[] = "--subchannel";
constexpr char kChannels[] = "--channels";
constexpr char kQuiet[] = "--quiet";
constexpr char kHelp[] = "--help";

// Built on the first call and kept for the life of the program, so a split word can go on
// referring to its spec.
const std::vector<options::OptionSpec>& Specs() {
  static const std::vector<options::OptionSpec> kSpecs = {
      {kOutput, true, "-o"},     {kDisplayGain, true, {}}, {kInterval, true, {}},
      {kSplit, true, {}},        {kComment, true, {}},     {kAxis, false, {}},
      {kPeaks, true, {}},        {kStart, true, {}},       {kCentre, true, {}},
      {kSpan, true, {}},         {kInputGain, true, {}},   {kChannel, true, {}},
      {kSubchannel, true, {}},   {kChannels, true, {}},    {kQuiet, false, "-q"},
      {kHelp, false, "-h"},
  };
  return kSpecs;
}

// The value of a shared option, or a UsageError naming the option and the text.
template <typename T>
T Take(const std::string& option, const std::string& text,
       std::optional<T> (*read)(std::string_view, std::string&)) {
  // The reader signals failure with nullopt and leaves its reason in why. That reason must read on
  // from the option's name, since the message is option, reason, then the rejected text in quotes.
  std::string why;
  const std::optional<T> value = read(text, why);
  if (!value) throw UsageError(option + " " + why + ", not \"" + text + "\"");
  return *value;
}

}  // namespace

const char* RenderHelp() {
  return "usage: quenmark render INPUT -o OUTPUT [OPTIONS]\n"
         "Renders a raw log (NAME.log with NAME.sidecar beside it), a WAV file or a Digital RF\n"
         "channel (a folder) into a dopplergram picture, PNG or 24-bit BMP by OUTPUT's extension.\n"
         "  -o, --output FILE    the picture (FILE.png or FILE.bmp); default INPUT with .png\n"
         "  --display-gain DB    -60..90 in steps of 10 (default 0)\n"
         "  --interval N         ticks of 1.25 s per column: 1, 2, 4 .. 32768 (default: the\n"
         "                       span's own, 1 at 80 Hz .. 32 at 2.5 Hz, as tirnak sets it)\n"
         "  --split hour|day     one picture per UTC hour or day: FILE-2026-12-24T13Z.png\n"
         "  --comment TEXT       the title strip's comment\n"
         "  --axis               a frequency scale at the right edge\n"
         "  --peaks FILE.csv     the peak log of the same ticks\n"
         "  --start TIME         ISO 8601 time of the first sample (UTC unless it has an offset)\n"
         "  --centre HZ          centre frequency (default 1000)\n"
         "  --span HZ            scan width: 80, 40, 20, 10, 5 or 2.5 (default 80; Digital RF 10)\n"
         "  --input-gain N       WAV: the DSP program's input gain, 0..15 (default 0)\n"
         "  --channel N          WAV: the channel to take, from 1 (default 1)\n"
         "  --subchannel N|NAME  Digital RF: the subchannel, by number from 0 or name (default 0)\n"
         "  --channels all       Digital RF: every subchannel, stacked in one picture\n"
         "  --quiet              no progress bar, no warnings\n"
         "  --                   the end of the options: a recording named -x.log can follow\n";
}

RenderCommand ParseRenderArgs(const Args& args) {
  RenderCommand command;
  RenderJob& job = command.Job;
  const options::SplitWords words = options::SplitOptions(args, Specs());
  for (const options::OptionWord& o : words.options) {
    // The spec carries the long name, so -o and --output reach the same branch. An option given
    // twice overwrites its earlier value: the last one wins.
    const std::string word(o.spec->name);
    const std::string& text = o.value;
    if (word == kHelp) {
      command.Help = true;
    } else if (word == kOutput) {
      job.Output = text;
      // An empty Output means "not given" further down, so an empty word must be refused here or
      // it would silently turn into the default name.
      if (job.Output.empty()) throw UsageError(word + " needs a file name, not an empty word");
    } else if (word == kDisplayGain) {
      job.Picture.DisplayGain = Take<int>(word, text, &options::DisplayGain);
    } else if (word == kInterval) {
      job.Picture.SampleInterval = Take<std::uint16_t>(word, text, &options::SampleInterval);
    } else if (word == kSplit) {
      if (text == "hour")
        job.Picture.split = Split::Hour;
      else if (text == "day")
        job.Picture.split = Split::Day;
      else
        throw UsageError("--split must be hour or day, not \"" + text + "\"");
    } else if (word == kComment) {
      job.Picture.Comment = text;
    } else if (word == kAxis) {
      job.Picture.Axis = true;
    } else if (word == kPeaks) {
      job.PeaksCsv = text;
      if (job.PeaksCsv.empty()) throw UsageError("--peaks needs a file name, not an empty word");
    } else if (word == kStart) {
      const auto t = dsplink::ParseIsoTime(text);
      if (!t) throw UsageError("--start needs an ISO 8601 time such as 2026-12-24T06:00:00Z, not \"" + text + "\"");
      job.Recording.StartUtc = t->Utc;
      job.Recording.OffsetMinutes = t->OffsetMinutes;
    } else if (word == kCentre) {
      job.Recording.CentreFreq = Take<double>(word, text, &options::CentreFreq);
    } else if (word == kSpan) {
      job.Recording.ScanWidthCode = Take<std::uint8_t>(word, text, &options::ScanWidthCode);
    } else if (word == kInputGain) {
      job.Recording.InputGain = Take<std::uint8_t>(word, text, &options::InputGain);
    } else if (word == kChannel) {
      const auto c = options::WholeNumber(text);
      // Text that is no whole number and a 0 get the same message. The number stays 1-based in the
      // job; the upper limit depends on the recording, which is not open yet.
      if (!c || *c < 1) throw UsageError("--channel counts from 1, not \"" + text + "\"");
      job.Recording.Channel = static_cast<int>(*c);
    } else if (word == kSubchannel) {
      job.Subchannel = text;
      if (job.Subchannel.empty()) throw UsageError("--subchannel needs a number or a name");
    } else if (word == kChannels) {
      if (text != "all") throw UsageError("--channels takes all, not \"" + text + "\"");
      job.AllChannels = true;
    } else if (word == kQuiet) {
      command.Quiet = true;
    }
  }
  // Stays nullopt until a positional word comes, which keeps a missing recording apart from one
  // given as an empty word.
  std::optional<std::string> input;
  for (const std::string& word : words.positional) {
    if (input) throw UsageError("one recording at a time: \"" + *input + "\" and \"" + word + "\"");
    input = word;
  }
  // Help needs no recording, so it returns before that check. A bad option value or a second
  // recording has already thrown by now, even with --help present.
  if (command.Help) return command;
  if (!input) throw UsageError("no recording given");
  if (input->empty()) throw UsageError("the recording's name is an empty word");
  // A folder typed as days/ch0/ becomes days/ch0; otherwise the default picture would be
  // days/ch0/.png, inside the folder. A lone / is kept.
  job.Input = *input;
  while (job.Input.size() > 1 && job.Input.back() == '/') job.Input.pop_back();
  if (job.Output.empty()) {
    // Only a dot after the last slash starts an extension. logs/run.log has its slash at 4 and dot
    // at 8 and gives logs/run.png; in logs.d/run the dot at 4 lies before the slash at 6, so .png
    // is added to the whole name.
    const std::size_t slash = job.Input.rfind('/');
    const std::size_t dot = job.Input.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    job.Output = (hasExt ? job.Input.substr(0, dot) : job.Input) + ".png";
  }
  return command;
}

}  // namespace cli
