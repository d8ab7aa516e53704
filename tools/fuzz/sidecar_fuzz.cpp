// libFuzzer target: any text as a raw log's sidecar, read on its own and rendered with a
// small log beside it (with the frequency scale, whose labels step through the tuning).
//   - The reader takes it or throws one error "line N: ..." (or "empty, ..."/"ends before
//     ..."); what the user would see of the error is one line without a control byte.
//   - What it takes is sound: tunings from sample 0 going forward with a centre of
//     0..4000 Hz, a scan width code 0..5 and a gain 0..15; ticks going forward, none before
//     the start nor so late that start plus offset leaves the dates.
//   - The render ends (a picture, or a RenderError of one line) within the fuzzer's time
//     limit, without the sanitizers' complaint.

#include <unistd.h>

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "fuzz_input.h"
#include "log_sidecar.h"
#include "printable_text.h"
#include "render.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLogWords = 4000;  // 16 ticks at 80 Hz

// What the user sees of a message: one line, no control byte.
void RequireOneShownLine(const std::string& text) {
  const std::string shown = texts::PrintableText(text);
  for (const char c : shown) fuzz::Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
}

const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path f = fs::temp_directory_path() / ("sidecar_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(f);
    std::ofstream log(f / "in.log", std::ios::binary);
    for (int i = 0; i < kLogWords; ++i) {
      const char word[3] = {static_cast<char>(i * 7), static_cast<char>(i >> 3), 0x11};
      log.write(word, 3);
    }
    return f;
  }();
  return folder;
}

void RenderWith(const std::string& sidecar) {
  const fs::path& folder = Folder();
  std::ofstream(folder / "in.sidecar", std::ios::binary) << sidecar;
  cli::RenderJob job;
  job.Input = (folder / "in.log").string();
  job.Output = (folder / "out.png").string();
  job.Picture.Axis = true;
  try {
    cli::Render(job);
  } catch (const cli::RenderError& e) {
    RequireOneShownLine(e.what());
  }
}

}  // namespace

// The font library keeps caches it fills as glyphs are first needed and never frees: not a
// leak of the render's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

// The application (the picture's font) and one render before the first input: the font
// library's caches, made once and kept, are not taken for a leak of an input's.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "sidecar_fuzz";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(argc, argv);
  RenderWith(
      "quenmark-sidecar 1\nprogram tirnak 1.1.0\nstart 2026-12-24T12:00:00.000000+00:00\n"
      "first I\ntuning 0 1000 0 0\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const bool render = in.Bool();
  const std::vector<std::uint8_t> bytes = in.Rest();
  const std::string text(bytes.begin(), bytes.end());

  dsplink::Sidecar sidecar;
  try {
    std::istringstream stream(text);
    sidecar = dsplink::ReadSidecar(stream);
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    fuzz::Require(what.rfind("line ", 0) == 0 || what.rfind("empty", 0) == 0 ||
                  what.rfind("ends before", 0) == 0);
    RequireOneShownLine(what);
    return 0;
  }
  for (std::size_t i = 0; i < sidecar.Tunings.size(); ++i) {
    const dsplink::SidecarTuning& t = sidecar.Tunings[i];
    fuzz::Require(i == 0 ? t.Sample == 0 : t.Sample >= sidecar.Tunings[i - 1].Sample);
    fuzz::Require(t.Tuning.CentreFreq >= dsplink::kLowestCentreFreq &&
                  t.Tuning.CentreFreq <= dsplink::kHighestCentreFreq);
    fuzz::Require(t.Tuning.ScanWidthCode <= 5 && t.Tuning.InputGain <= 15);
  }
  for (std::size_t i = 0; i < sidecar.Ticks.size(); ++i) {
    const dsplink::SidecarTick& t = sidecar.Ticks[i];
    fuzz::Require(t.Offset >= 0 && t.Offset <= dsplink::kLatestRecordingUtc - sidecar.StartUtc);
    // A version 2 tick's calendar time may go back (a clock set back) but is a reading of a
    // clock from 1970 on; a version 1 tick's is the start plus its offset.
    if (sidecar.Version >= 2)
      fuzz::Require(t.Utc >= 0 && t.Utc <= dsplink::kLatestRecordingUtc);
    else
      fuzz::Require(t.Utc == sidecar.StartUtc + t.Offset);
    if (i > 0)
      fuzz::Require(t.Words >= sidecar.Ticks[i - 1].Words &&
                    t.Offset >= sidecar.Ticks[i - 1].Offset);
  }
  if (render && !sidecar.Tunings.empty()) RenderWith(text);
  return 0;
}
