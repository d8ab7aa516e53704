/*
 * Brings blocks of audio down to rows of complex samples on the caller's thread and hands them
 * through a queue to a worker that writes the day datasets. The mutex guards the queue, its
 * counters and the flags; the filters and their outputs are used without it, so blocks must come
 * from one thread at a time. Clock ticks and flushes pass through the same queue and so take
 * effect after the rows queued before them. BoardAudioTap feeds this from a board's audio, turning
 * board time into a sample index.
 */
#include "digital_rf_recorder.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace station {

DigitalRfRecorder::DigitalRfRecorder(DigitalRfRecorderOptions options) : options_(std::move(options)) {
  if (options_.audioCentresHz.size() != options_.dataset.carriersHz.size())
    throw std::invalid_argument("one audio centre per channel");
  for (double centre : options_.audioCentresHz) decimators_.emplace_back(options_.audioRate, centre);
  outputs_.resize(decimators_.size());
  days_ = std::make_unique<digitalrf::DayDatasets>(options_.dataset);
  // Started last, because Work uses the decimators and the datasets at once.
  worker_ = std::thread([this] { Work(); });
}

DigitalRfRecorder::~DigitalRfRecorder() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stopping does not discard the queue: Work returns only once it is empty. After the join no
    // other thread uses days_, so it can be closed here.
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
  try {
    days_->Close();
  } catch (const std::exception& e) {
    Report(e.what());
  }
}

void DigitalRfRecorder::Add(std::int64_t first, const std::vector<const float*>& channels, std::size_t n) {
  if (channels.size() != decimators_.size()) throw std::invalid_argument("one audio block per channel");
  if (first != nextAudio_)
    for (auto& d : decimators_) d.Start(first);
  nextAudio_ = first + static_cast<std::int64_t>(n);
  // Taken before the block is processed, so that it is the index of the first row this block
  // yields. The filters all get the same starts and lengths, so the first one speaks for every
  // channel.
  const std::int64_t sample = decimators_.front().NextOutput();
  for (std::size_t c = 0; c < decimators_.size(); ++c) {
    outputs_[c].clear();
    decimators_[c].ProcessReal(channels[c], n, outputs_[c]);
  }
  const std::size_t count = outputs_.front().size();
  if (count == 0) return;
  Job job{Job::Rows, sample, {}};
  // Samples lie row by row: with two channels, row k is at 2k and 2k + 1.
  job.rows.resize(count * decimators_.size());
  for (std::size_t k = 0; k < count; ++k)
    for (std::size_t c = 0; c < decimators_.size(); ++c) job.rows[k * decimators_.size() + c] = outputs_[c][k];
  Push(std::move(job));
}

void DigitalRfRecorder::Advance(std::int64_t utcMicros) {
  const digitalrf::SampleRate rate = options_.dataset.rate;
  // As a sample index at the dataset's rate, the first one at or after the clock.
  Push({Job::Advance, digitalrf::FirstSampleAtOrAfterMs(utcMicros / 1000, rate), {}});
}

// Waits for the disk, and must not be called from onError: that runs on the worker, which alone
// empties the queue.
void DigitalRfRecorder::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.push_back({Job::Flush, 0, {}});
  wake_.notify_all();
  done_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::int64_t DigitalRfRecorder::DroppedRows() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void DigitalRfRecorder::Push(Job job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t rows = job.rows.size() / std::max<std::size_t>(decimators_.size(), 1);
    // A block is taken or dropped whole: at a limit of 36000 with 35990 queued, 10 rows fit and 11
    // do not. Clock ticks and flushes are let in regardless.
    if (job.kind == Job::Rows && queuedRows_ + rows > options_.maxQueuedRows) {
      dropped_ += static_cast<std::int64_t>(rows);
      return;
    }
    queuedRows_ += rows;
    queue_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void DigitalRfRecorder::Report(const std::string& text) {
  if (options_.onError) options_.onError(text);
}

void DigitalRfRecorder::Work() {
  const std::size_t width = decimators_.size();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (options_.utcMicros) {
      // While nothing comes, the clock still closes the day.
      if (!wake_.wait_for(lock, std::chrono::seconds(5), [this] { return stop_ || !queue_.empty(); })) {
        // Queued directly, since Push would lock the mutex already held here. For the same reason
        // utcMicros must not call back into the recorder.
        queue_.push_back({Job::Advance, digitalrf::FirstSampleAtOrAfterMs(options_.utcMicros() / 1000, options_.dataset.rate), {}});
      }
    } else {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    }
    if (queue_.empty()) {
      if (stop_) return;
      continue;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, or Flush could see an empty queue while the job is still
    // being written.
    busy_ = true;
    lock.unlock();
    std::string failure;
    try {
      switch (job.kind) {
        case Job::Rows:
          days_->Write(job.sample, job.rows.data(), static_cast<std::int64_t>(job.rows.size() / width));
          break;
        case Job::Advance:
          days_->Advance(job.sample);
          break;
        case Job::Flush:
          days_->Close();
          break;
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
    lock.lock();
    busy_ = false;
    // Rows count against the limit until their write has ended, not just until they leave the
    // queue.
    queuedRows_ -= job.kind == Job::Rows ? job.rows.size() / width : 0;
    const bool wasFailing = failing_;
    // Only a write that went through ends a failure: a clock tick that found nothing to close
    // says nothing about the disk.
    if (!failure.empty())
      failing_ = true;
    else if (job.kind == Job::Rows)
      failing_ = false;
    if (failing_ && !wasFailing) {
      lock.unlock();
      Report("Digital RF: " + failure);
      lock.lock();
    }
    done_.notify_all();
  }
}

void BoardAudioTap::operator()(platform::Micros boardTime, const double* samples, std::size_t n) {
  constexpr std::int64_t kMicrosPerSample = 1'000'000 / 8000;
  constexpr std::int64_t kSlack = 400;  // [samples] 50 ms
  const std::int64_t utc = boardTime + (clock_.Utc() - clock_.Now());
  std::int64_t index = digitalrf::FloorDiv(utc, kMicrosPerSample);
  // With next_ at 8000, a computed index of 8390 is taken as 8000; 8401 is beyond the slack and
  // stands, so Add restarts its filters.
  if (next_ >= 0 && std::abs(index - next_) <= kSlack) index = next_;
  block_.assign(samples, samples + n);
  recorder_.Add(index, {block_.data()}, n);
  next_ = index + static_cast<std::int64_t>(n);
}

}  // namespace station
