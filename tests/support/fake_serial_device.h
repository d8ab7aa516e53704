#pragma once
// A serial device the test scripts: bytes to receive, output still pending, a break, a
// hang-up, and a record of everything done to it. Its state lives in a FakeLine that the
// test may share with the device, so it can be looked at after the device has gone.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "clock.h"
#include "serial_device.h"

namespace quenmark::testing {

struct FakeLine {
  std::deque<std::uint8_t> input;
  std::vector<std::uint8_t> written;
  std::size_t takePerWrite = std::numeric_limits<std::size_t>::max();  // 0: writes refused
  std::size_t outputPending = 0;      // what OutputPending reports; DiscardOutput empties it
  std::uint32_t rate = 9600;          // [bit/s]
  std::uint32_t refusedRate = 12345;  // [bit/s] SetLineRate refuses it
  std::vector<std::uint32_t> rates;   // each rate set, in order
  std::optional<bool> linesAsserted;  // DTR/RTS as last set
  std::vector<bool> lines;            // each SetDtrRts, in order
  bool breakPending = false;
  bool hungUp = false;
  bool hangUpTaken = false;
  bool closed = false;
  int inputDiscards = 0;
  int outputDiscards = 0;
  std::vector<std::size_t> writtenAtRateChanges;  // bytes written when each rate was set
  std::optional<platform::Micros> nextEvent;      // what NextEventTime reports
  std::vector<platform::Micros> waits;            // [µs] each WaitForInput's timeout
  std::vector<std::size_t> roomWaits;             // [bytes] each WaitForOutputRoom's count

  void Feed(const std::vector<std::uint8_t>& bytes) {
    input.insert(input.end(), bytes.begin(), bytes.end());
  }
};

class FakeDevice : public platform::SerialDevice {
 public:
  FakeDevice() : line_(std::make_shared<FakeLine>()) {}
  explicit FakeDevice(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}

  FakeLine& line() { return *line_; }

  bool SetLineRate(std::uint32_t r) override {
    if (r == line_->refusedRate) return false;
    line_->writtenAtRateChanges.push_back(line_->written.size());
    line_->rate = r;
    line_->rates.push_back(r);
    return true;
  }
  std::uint32_t LineRate() const override { return line_->rate; }
  bool SetDtrRts(bool asserted) override {
    line_->linesAsserted = asserted;
    line_->lines.push_back(asserted);
    return true;
  }
  std::size_t Read(std::uint8_t* data, std::size_t max) override {
    std::size_t n = 0;
    while (n < max && !line_->input.empty() && !line_->hungUp) {
      data[n++] = line_->input.front();
      line_->input.pop_front();
    }
    return n;
  }
  std::size_t Write(const std::uint8_t* data, std::size_t count) override {
    if (line_->hungUp) return count;
    const std::size_t n = std::min(count, line_->takePerWrite);
    line_->written.insert(line_->written.end(), data, data + n);
    return n;
  }
  std::size_t OutputPending() override { return line_->outputPending; }
  void DiscardInput() override {
    line_->input.clear();
    ++line_->inputDiscards;
  }
  void DiscardOutput() override {
    line_->outputPending = 0;
    ++line_->outputDiscards;
  }
  bool TakeBreak() override { return std::exchange(line_->breakPending, false); }
  std::optional<platform::Micros> NextEventTime() override { return line_->nextEvent; }
  void WaitForInput(platform::Micros timeout) override { line_->waits.push_back(timeout); }
  void WaitForOutputRoom(std::size_t count, platform::Micros) override {
    line_->roomWaits.push_back(count);
  }
  bool HungUp() const override { return line_->hungUp; }
  bool TakeHangUp() override {
    if (!line_->hungUp || line_->hangUpTaken) return false;
    line_->hangUpTaken = true;
    return true;
  }
  bool IsOpen() const override { return !line_->closed && !line_->hungUp; }
  void Close() override { line_->closed = true; }

 private:
  std::shared_ptr<FakeLine> line_;
};

}  // namespace quenmark::testing
