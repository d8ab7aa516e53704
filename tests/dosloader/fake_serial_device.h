/*
 * Stands in for a serial port entirely in memory, so that code driving one can be tested without
 * hardware or real waiting. Reads drain the input queue from its front, writes append to a record,
 * and rate, line and wait calls are logged in order. The waits return at once and change nothing
 * else, so a test that needs progress has to alter the public fields itself.
 */
#pragma once
// A serial device the test scripts: bytes to receive, pending output, and a record of what
// the UART did to it.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "clock.h"
#include "serial_device.h"

namespace testing_support {

class FakeSerialDevice : public platform::SerialDevice {
 public:
  bool SetLineRate(std::uint32_t bitsPerSecond) override {
    rate = bitsPerSecond;
    rates.push_back(bitsPerSecond);
    return true;
  }
  std::uint32_t LineRate() const override { return rate; }
  bool SetDtrRts(bool asserted) override {
    lines.push_back(asserted);
    return true;
  }
  std::size_t Read(std::uint8_t* data, std::size_t max) override {
    std::size_t n = 0;
    while (n < max && !input.empty()) {
      data[n++] = input.front();
      input.pop_front();
    }
    return n;
  }
  std::size_t Write(const std::uint8_t* data, std::size_t count) override {
    // Acts like a port with no room: nothing is taken and nothing is recorded.
    if (refuseWrites) return 0;
    written.insert(written.end(), data, data + count);
    return count;
  }
  std::size_t OutputPending() override { return pending; }
  void DiscardInput() override { input.clear(); }
  void DiscardOutput() override { pending = 0; }
  bool TakeBreak() override {
    // Reading the flag clears it, so one break is reported once.
    const bool b = breakFlag;
    breakFlag = false;
    return b;
  }
  std::optional<platform::Micros> NextEventTime() override { return nextEvent; }
  void WaitForInput(platform::Micros timeout) override { waits.push_back(timeout); }
  void WaitForOutputRoom(std::size_t count, platform::Micros) override {
    roomWaits.push_back(count);
  }
  bool HungUp() const override { return false; }
  bool TakeHangUp() override { return false; }
  bool IsOpen() const override { return true; }
  void Close() override {}

  std::uint32_t rate = 1200;  // [bit/s]
  std::vector<std::uint32_t> rates;
  std::vector<bool> lines;
  std::deque<std::uint8_t> input;
  std::vector<std::uint8_t> written;
  // [bytes] Set by the test; Write does not raise it, and DiscardOutput sets it to 0.
  std::size_t pending = 0;
  bool refuseWrites = false;
  bool breakFlag = false;
  std::optional<platform::Micros> nextEvent;
  std::vector<platform::Micros> waits;  // [µs] each WaitForInput's timeout
  std::vector<std::size_t> roomWaits;   // [bytes] each WaitForOutputRoom's count
};

}  // namespace testing_support
