#pragma once
// The station's Digital RF days: every channel's audio (the receiver's real samples, the
// carrier at the channel's centre) is brought to 10 complex samples a second around its carrier
// and the rows of all channels go to one dataset a UTC day. The decimation runs on the caller's
// thread (it is cheap at audio rates); the files are written on a thread of their own, so that a
// slow disk never holds up the receiver's stream. Rows that find the queue full (a disk stuck
// for minutes) are dropped and counted: a gap in the dataset, never a stall.
//
// Debian's HDF5 is the serial build, which must not be entered from two threads at once: a
// process runs one recorder (it takes every channel) and does no other HDF5 work meanwhile.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "carrier_decimator.h"
#include "clock.h"
#include "day_datasets.h"

namespace station {

struct DigitalRfRecorderOptions {
  digitalrf::DayDatasetOptions dataset;  // station, carriers [Hz at RF], names, uuid, root
  std::vector<double> audioCentresHz;    // where each channel's carrier is in its audio
  std::int64_t audioRate = 8000;         // [samples/s] of each channel's audio
  std::size_t maxQueuedRows = 36000;     // [rows] an hour at 10 per second
  std::function<void(const std::string&)> onError;  // a failed write, told once until one succeeds
  // The station's UTC [µs]: the writer thread closes a day by it while no audio comes (a lost
  // port). Empty: only Advance() does (tests, on their virtual clock).
  std::function<std::int64_t()> utcMicros;
};

class DigitalRfRecorder {
 public:
  explicit DigitalRfRecorder(DigitalRfRecorderOptions options);
  ~DigitalRfRecorder();
  DigitalRfRecorder(const DigitalRfRecorder&) = delete;
  DigitalRfRecorder& operator=(const DigitalRfRecorder&) = delete;

  // n samples of each channel's audio (channels[c] points at channel c's), the first at
  // global audio index `first` (unix seconds × audioRate). A block that does not follow the
  // last one is after a gap: the filters start again.
  void Add(std::int64_t first, const std::vector<const float*>& channels, std::size_t n);
  // The station's clock [µs since 1970, UTC]: a day is closed once it is well past.
  void Advance(std::int64_t utcMicros);
  // Writes what is queued and closes the open hour's file; Add may go on afterwards.
  void Flush();

  std::int64_t DroppedRows() const;
  // [s] from an audio sample to the 10 Hz sample it is last part of.
  double DelaySeconds() const { return decimators_.empty() ? 0 : decimators_.front().DelaySeconds(); }

 private:
  struct Job {
    enum Kind { Rows, Advance, Flush } kind;
    std::int64_t sample;                     // first row's index, or the clock as a sample
    std::vector<std::complex<float>> rows;  // row after row
  };
  void Push(Job job);
  void Work();
  void Report(const std::string& text);

  DigitalRfRecorderOptions options_;
  std::vector<dsp::CarrierDecimator> decimators_;
  std::vector<std::vector<std::complex<float>>> outputs_;
  std::int64_t nextAudio_ = -1;  // the audio index that would follow the last block

  mutable std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job> queue_;
  std::size_t queuedRows_ = 0;
  std::int64_t dropped_ = 0;
  bool busy_ = false;
  bool stop_ = false;
  bool failing_ = false;
  std::unique_ptr<digitalrf::DayDatasets> days_;  // the worker's own
  std::thread worker_;
};

// The board's program input for a one-channel station: its board time is mapped to UTC by
// the clock, and kept sample for sample as long as it stays within 50 ms of UTC (a sound card's
// clock, a system clock slewed by NTP); beyond that it is set again, which the dataset shows
// as a gap or drops as already written.
class BoardAudioTap {
 public:
  BoardAudioTap(DigitalRfRecorder& recorder, const platform::Clock& clock) : recorder_(recorder), clock_(clock) {}
  void operator()(platform::Micros boardTime, const double* samples, std::size_t n);

 private:
  DigitalRfRecorder& recorder_;
  const platform::Clock& clock_;
  std::int64_t next_ = -1;  // the audio index that continues the last block
  std::vector<float> block_;
};

}  // namespace station
