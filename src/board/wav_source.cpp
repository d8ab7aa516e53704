/*
 * Turns a sound file into an endless stream of doubles at the board's input rate. Open checks the
 * file and sets up libsndfile, plus a libsamplerate converter when the rates differ; the object
 * takes over both and frees them in its destructor. Read takes its samples from ReadFile, either
 * directly or through the converter. The file position, the unused input and the converter's state
 * carry over from one Read to the next, so calls must not overlap.
 */
#include "wav_source.h"

#include <samplerate.h>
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
    error = "cannot read the sound file '" + path + "': " + sf_strerror(nullptr);
    return nullptr;
  }
  // With close_desc set, sf_close now closes the descriptor; keeping it in fd as well would close
  // it twice.
  fd.release();
  if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
    sf_close(file);
    error = "the sound file '" + path + "' holds no samples";
    return nullptr;
  }
  SRC_STATE* resampler = nullptr;
  if (info.samplerate != static_cast<int>(kInputRate)) {
    const double ratio = kInputRate / info.samplerate;
    int code = 0;
    if (src_is_valid_ratio(ratio)) resampler = src_new(SRC_SINC_BEST_QUALITY, 1, &code);
    if (resampler == nullptr) {
      sf_close(file);
      error = "cannot resample the sound file '" + path + "' from " +
              std::to_string(info.samplerate) + " samples/s";
      return nullptr;
    }
  }
  return std::unique_ptr<WavSource>(new WavSource(file, info.channels, info.samplerate, resampler));
}

WavSource::WavSource(sf_private_tag* file, int channels, int fileRate, SRC_STATE_tag* resampler)
    : file_(file),
      channels_(channels),
      fileRate_(fileRate),
      resampler_(resampler),
      frames_(kBlock * static_cast<std::size_t>(channels)),
      output_(kBlock) {}

WavSource::~WavSource() {
  if (resampler_ != nullptr) src_delete(resampler_);
  sf_close(file_);
}

// Fills all n places, whatever the file's length. With 1000 frames left and n = 1024, the first
// pass stores 1000, the next reads nothing and seeks to the start, and the third stores the
// missing 24. Two empty reads in a row set exhausted_, which ends the loop with zeros.
void WavSource::ReadFile(float* out, std::size_t n) {
  std::size_t done = 0;
  bool rewound = false;
  while (done < n) {
    if (exhausted_) {
      std::fill(out + done, out + n, 0.0f);
      return;
    }
    const sf_count_t want = static_cast<sf_count_t>(std::min(n - done, kBlock));
    const sf_count_t got = sf_readf_double(file_, frames_.data(), want);
    if (got <= 0) {
      // At the end: loop. A file that gives nothing even from its start stays silent.
      if (rewound || sf_seek(file_, 0, SEEK_SET) < 0) exhausted_ = true;
      rewound = true;
      continue;
    }
    // Data arrived, so the next empty read is a new end of file and may rewind again.
    rewound = false;
    for (sf_count_t f = 0; f < got; ++f) {
      out[done++] = static_cast<float>(frames_[static_cast<std::size_t>(f * channels_)]);
    }
  }
}

void WavSource::Read(double* out, std::size_t n) {
  if (resampler_ == nullptr) {
    for (std::size_t done = 0; done < n;) {
      const std::size_t part = std::min(n - done, kBlock);
      ReadFile(output_.data(), part);
      std::copy(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(part), out + done);
      done += part;
    }
    return;
  }
  std::size_t done = 0;
  while (done < n) {
    // The converter may use only part of its input; the rest must be used up before a refill
    // overwrites it.
    if (inputStart_ >= input_.size()) {
      input_.resize(kBlock);
      ReadFile(input_.data(), kBlock);
      inputStart_ = 0;
    }
    SRC_DATA data{};
    data.data_in = input_.data() + inputStart_;
    data.input_frames = static_cast<long>(input_.size() - inputStart_);
    data.data_out = output_.data();
    data.output_frames = static_cast<long>(std::min(n - done, output_.size()));
    data.src_ratio = kInputRate / fileRate_;
    data.end_of_input = 0;  // a looped file never ends
    if (src_process(resampler_, &data) != 0) {
      std::fill(out + done, out + n, 0.0);
      return;
    }
    inputStart_ += static_cast<std::size_t>(data.input_frames_used);
    // A pass may yield no output while the converter's filter fills; done then stays put and the
    // loop feeds more.
    for (long i = 0; i < data.output_frames_gen; ++i)
      out[done++] = output_[static_cast<std::size_t>(i)];
  }
}

}  // namespace board
