/*
 * Turns a sound file into an endless input for the board. Open checks the file and gives its
 * libsndfile handle to the new object, whose destructor closes it. Read serves callers from a
 * buffer and refills it through ReadFile, by way of the converter when the rates differ. File
 * position and unread output carry over between calls.
 */
#include "wav_source.h"

#include <sndfile.h>

#include <algorithm>

#include "front_end.h"
#include "regular_file.h"

namespace board {

namespace {
constexpr std::size_t kBlock = 1024;  // frames per file read and per resampler pass
}

std::unique_ptr<WavSource> WavSource::Open(const std::string& path, std::string& error) {
  // Only a regular file, checked without blocking: a FIFO would hold the caller in open().
  std::string why;
  platform::FileDescriptor fd = platform::OpenRegularForReading(path, why);
  if (!fd.valid()) {
    error = "cannot read the sound file: " + why;
    return nullptr;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(fd.get(), SFM_READ, &info, /*close_desc=*/SF_TRUE);
  if (file == nullptr) {
    error = "cannot read the sound file: " + path + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  // The handle now owns the descriptor and sf_close closes it; left in fd, it would be closed
  // twice.
  fd.release();
  if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
    sf_close(file);
    error = "the sound file " + path + " holds no samples";
    return nullptr;
  }
  if (!SampleRateConverter::Converts(info.samplerate)) {
    sf_close(file);
    error = "the sound file " + path + " is at " + std::to_string(info.samplerate) +
            " samples/s: files from " + std::to_string(SampleRateConverter::kMinRate) +
            " samples/s up can be read";
    return nullptr;
  }
  return std::unique_ptr<WavSource>(new WavSource(file, info.channels, info.samplerate));
}

WavSource::WavSource(sf_private_tag* file, int channels, int fileRate)
    : file_(file),
      channels_(channels),
      fileRate_(fileRate),
      frames_(kBlock * static_cast<std::size_t>(channels)),
      input_(kBlock) {
  if (fileRate_ != static_cast<int>(kInputRate)) converter_.emplace(fileRate_);
}

WavSource::~WavSource() { sf_close(file_); }

void WavSource::ReadFile(float* out, std::size_t n) {
  std::size_t done = 0;
  bool rewound = false;
  while (done < n) {
    // Once set this stays set, so later calls give zeros without touching the file.
    if (exhausted_) {
      std::fill(out + done, out + n, 0.0f);
      return;
    }
    const sf_count_t want = static_cast<sf_count_t>(std::min(n - done, kBlock));
    const sf_count_t got = sf_readf_float(file_, frames_.data(), want);
    if (got <= 0) {
      // At the end: loop. A file that gives nothing even from its start stays silent.
      if (rewound || sf_seek(file_, 0, SEEK_SET) < 0) exhausted_ = true;
      rewound = true;
      continue;
    }
    // Frames arrived, so the next end of file may rewind again; only an empty read straight after
    // a rewind ends the looping.
    rewound = false;
    for (sf_count_t f = 0; f < got; ++f) {
      // Frames are interleaved: with two channels, frame 3 starts at index 6.
      out[done++] = frames_[static_cast<std::size_t>(f * channels_)];
    }
  }
}

void WavSource::Read(double* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (outputPos_ >= output_.size()) {
      output_.clear();
      outputPos_ = 0;
      if (converter_) {
        ReadFile(input_.data(), kBlock);
        converter_->Process(input_.data(), kBlock, output_);
      } else {
        // Only what is still wanted is read: n = 2500 takes passes of 1024, 1024 and 452 samples.
        output_.resize(std::min(n - done, kBlock));
        ReadFile(output_.data(), output_.size());
      }
      // Back to the test before copying: if a converter pass yields no samples, another block goes
      // in.
      continue;
    }
    const std::size_t part = std::min(n - done, output_.size() - outputPos_);
    std::copy_n(output_.begin() + static_cast<std::ptrdiff_t>(outputPos_), part, out + done);
    outputPos_ += part;
    done += part;
  }
}

}  // namespace board
