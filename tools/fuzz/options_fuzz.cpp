// libFuzzer target: any words as the options of `quenmark render` and `quenmark capture`
// (with any text as the capture's ini file).
//   - A refusal is one line on standard error as the console writes it: "quenmark render: "
//     or "quenmark capture: ", one newline at the end, no other control byte.
//   - What is taken is within its ranges: render's display gain, interval, centre, span,
//     gain and channel; capture's centre (0..4000 Hz), span code, gains, interval, grab
//     minutes (a divisor of a day) and columns (1..632), and a port name without control
//     characters (it goes into files).
//   - Neither parse hangs.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture_config.h"
#include "console.h"
#include "fuzz_input.h"
#include "render_options.h"

namespace {

namespace fs = std::filesystem;

// The option names, so that the fuzzer reaches the values behind them quickly.
const char* const kWords[] = {"-o",
                              "--output",
                              "--display-gain",
                              "--interval",
                              "--split",
                              "--comment",
                              "--axis",
                              "--peaks",
                              "--start",
                              "--centre",
                              "--span",
                              "--input-gain",
                              "--channel",
                              "--quiet",
                              "--",
                              "--config",
                              "--port",
                              "--boot",
                              "--grab-minutes",
                              "--grab-columns",
                              "--timezone",
                              "-h"};

std::string Shown(const std::string& who, const std::string& text) {
  std::FILE* err = std::tmpfile();
  cli::Console console(nullptr, err, false, "fuzz");
  console.Error(who, text);
  std::fflush(err);
  std::rewind(err);
  std::string shown;
  for (int c; (c = std::fgetc(err)) != EOF;) shown += static_cast<char>(c);
  std::fclose(err);
  return shown;
}

void RequireOneLine(const std::string& shown, const std::string& who) {
  fuzz::Require(shown.rfind(who + ": ", 0) == 0);
  fuzz::Require(!shown.empty() && shown.back() == '\n');
  for (std::size_t i = 0; i + 1 < shown.size(); ++i)
    fuzz::Require(static_cast<unsigned char>(shown[i]) >= 0x20 && shown[i] != 0x7F);
}

std::vector<std::string> Words(fuzz::Input& in) {
  std::vector<std::string> args;
  const std::size_t count = in.Below(10);
  for (std::size_t k = 0; k < count; ++k) {
    if (in.Bool())
      args.push_back(kWords[in.Below(sizeof kWords / sizeof kWords[0])]);
    else
      args.push_back(in.Text(16));
  }
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::vector<std::string> renderArgs = Words(in);
  try {
    const cli::RenderCommand c = cli::ParseRenderArgs(renderArgs);
    if (!c.Help) {
      const cli::RenderJob& j = c.Job;
      fuzz::Require(!j.Input.empty() && !j.Output.empty());
      fuzz::Require(j.Picture.DisplayGain >= -6 && j.Picture.DisplayGain <= 9);
      const unsigned n = j.Picture.SampleInterval;
      // 0: the scan width's own interval.
      fuzz::Require(n == 0 || (n <= 32768 && (n & (n - 1)) == 0));
      if (j.Recording.CentreFreq)
        fuzz::Require(*j.Recording.CentreFreq >= 0 && *j.Recording.CentreFreq <= 4000);
      if (j.Recording.ScanWidthCode) fuzz::Require(*j.Recording.ScanWidthCode <= 5);
      if (j.Recording.InputGain) fuzz::Require(*j.Recording.InputGain <= 15);
      if (j.Recording.Channel) fuzz::Require(*j.Recording.Channel >= 1);
    }
  } catch (const cli::UsageError& e) {
    RequireOneLine(Shown("quenmark render", e.what()), "quenmark render");
  }

  std::vector<std::string> captureArgs = Words(in);
  // The ini file beside the program, with the rest of the input as its text.
  static const std::string ini =
      (fs::temp_directory_path() / ("options_fuzz_" + std::to_string(::getpid()) + ".ini"))
          .string();
  const std::vector<std::uint8_t> rest = in.Rest();
  std::ofstream(ini, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(rest.data()), static_cast<std::streamsize>(rest.size()));
  // --config may only name that file: any other would read this machine's files.
  for (std::size_t i = 0; i < captureArgs.size(); ++i)
    if (captureArgs[i].rfind("--config", 0) == 0) captureArgs[i] = "--config=" + ini;
  const station::ConfigResult read = station::ReadCaptureConfig(captureArgs, ini);
  if (!read.Ok()) {
    RequireOneLine(Shown("quenmark capture", read.error), "quenmark capture");
    return 0;
  }
  const station::CaptureConfig& c = read.config;
  fuzz::Require(c.centre >= 0 && c.centre <= 4000);
  fuzz::Require(c.scanWidthCode <= 5 && c.inputGain <= 15);
  fuzz::Require(c.displayGain >= -6 && c.displayGain <= 9);
  fuzz::Require(c.interval == 0 || ((c.interval & (c.interval - 1)) == 0));
  fuzz::Require(c.grabMinutes >= 1 && station::kMinutesPerDay % c.grabMinutes == 0);
  fuzz::Require(c.grabColumns >= 1 && c.grabColumns <= station::kMaxGrabColumns);
  for (const char ch : c.port) fuzz::Require(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F);
  return 0;
}
