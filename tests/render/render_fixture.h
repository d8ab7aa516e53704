#pragma once
// Recordings made by the tests themselves: raw logs from words, sidecars from text, WAV files
// of tones; and a look at what a render left in its directory.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace cli::testing {

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }

  // Words as the log holds them: three bytes each, high first.
  void WriteLog(const std::string& name, const std::vector<std::int32_t>& words,
                const std::string& tail = {}) const {
    std::ofstream out(Path(name), std::ios::binary);
    for (const std::int32_t w : words) {
      const auto u = static_cast<std::uint32_t>(w);
      const char b[3] = {static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
      out.write(b, 3);
    }
    out << tail;
  }
  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name)) << text;
  }

  // A complex tone `bins` bins above the centre at code 0 with a little deterministic noise.
  static std::vector<std::int32_t> ToneWords(std::size_t samples, double bins, double amplitude) {
    std::vector<std::int32_t> words;
    std::uint32_t noise = 12345;
    for (std::size_t k = 0; k < samples; ++k) {
      const double phase = 2.0 * M_PI * bins * static_cast<double>(k) / 256.0;
      noise = noise * 1664525u + 1013904223u;
      const int n = static_cast<int>(noise >> 22) - 512;
      words.push_back(static_cast<std::int32_t>(amplitude * std::cos(phase)) + n);
      words.push_back(static_cast<std::int32_t>(amplitude * std::sin(phase)) - n);
    }
    return words;
  }

  // A WAV file of `seconds` of a sine of hz in `channel` (others silent).
  void WriteWav(const std::string& name, int rate, int channels, int channel, double hz,
                double seconds, double amplitude = 0.5, int subtype = SF_FORMAT_PCM_16) const {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* file = sf_open(Path(name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<double> buffer(static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
      for (int c = 0; c < channels; ++c)
        buffer[static_cast<std::size_t>(c)] =
            c == channel - 1 ? amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(f) / rate) : 0.0;
      sf_writef_double(file, buffer.data(), 1);
    }
    sf_close(file);
  }

  // Every name in the directory.
  QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir dir_;
};

}  // namespace cli::testing
