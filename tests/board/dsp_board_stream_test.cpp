// The DSP program behind the whole simulated board: booted over its line, then streaming for
// an hour of virtual time while the host sends commands between the bytes of samples.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "clock.h"
#include "dsp_commands.h"
#include "dsp_program.h"
#include "dsp_test_support.h"
#include "program_factory.h"
#include "program_id.h"
#include "simulated_board.h"

namespace {

using platform::kMicrosPerSecond;
using platform::Micros;

class BoardStream : public ::testing::Test {
 protected:
  void Open(const std::string& signal) {
    board::BoardOptions options;
    options.programOptions.emplace_back("signal", signal);
    std::string error;
    auto factory = board::MakeProgramFactory(options, clock_, error);
    ASSERT_TRUE(error.empty()) << error;
    device_ = std::make_unique<board::SimulatedBoard>(clock_, options, factory);
  }

  void Send(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      at += device_->Write(bytes.data() + at, bytes.size() - at);
      clock_.Advance(1000);
    }
  }

  std::vector<std::uint8_t> ReadFor(Micros duration) {
    std::vector<std::uint8_t> got;
    const Micros until = clock_.Now() + duration;
    while (clock_.Now() < until) {
      clock_.Advance(std::min<Micros>(100'000, until - clock_.Now()));
      std::uint8_t buffer[4096];
      while (const std::size_t n = device_->Read(buffer, sizeof buffer)) {
        got.insert(got.end(), buffer, buffer + n);
      }
    }
    return got;
  }

  // Rate value, a block of P memory holding the identification, then a start at 0.
  void Boot() {
    device_->SetLineRate(1200);
    Send({0x00, 31});  // load rate 625000 / 32 = 19531 bit/s, within reach of 19200
    ReadFor(50'000);
    ASSERT_TRUE(device_->TakeBreak());
    device_->SetLineRate(19200);
    std::vector<std::uint8_t> block{0x00, 0x0F, 0xF0, 0x00, 0x04};
    for (std::uint32_t w : {board::kProgramIdWords[0], board::kProgramIdWords[1],
                            board::kProgramIdWords[2], board::kProgramMajorVersion << 16}) {
      block.insert(block.end(), {std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w)});
    }
    block.insert(block.end(), {0x04, std::uint8_t(board::kProgramEntryAddress >> 8),
                               std::uint8_t(board::kProgramEntryAddress)});
    Send(block);
    const auto ack = ReadFor(20'000);
    ASSERT_FALSE(ack.empty());
    EXPECT_EQ(ack.front(), board::kStartAck);
    ASSERT_TRUE(device_->ProgramRunning());
    streamStart_.assign(ack.begin() + 1, ack.end());  // the first sample may follow at once
  }

  platform::VirtualClock clock_{0};
  std::unique_ptr<board::SimulatedBoard> device_;
  std::vector<std::uint8_t> streamStart_;  // sample bytes read with the acknowledgement
};

TEST_F(BoardStream, AnHourOfSamplesArrivesWithoutALostOrExtraWord) {
  Open("tone:1003.90625:-20");
  Boot();
  const Micros start = clock_.Now();
  std::vector<std::uint8_t> bytes = streamStart_;
  const auto frequency = dsplink::FrequencyCommand(1000.0);
  int gain = 0;
  // Every 7 s: the gain toggles, and the (unchanged) centre frequency goes out byte by byte.
  for (int step = 0; clock_.Now() - start < 3600 * kMicrosPerSecond; ++step) {
    const auto got = ReadFor(7 * kMicrosPerSecond);
    bytes.insert(bytes.end(), got.begin(), got.end());
    gain = 4 - gain;
    Send({dsplink::InputGainCommand(gain), frequency[0], frequency[1], frequency[2], frequency[3]});
  }
  // Everything after the start's acknowledgement, up to the last whole sample.
  while (!bytes.empty() && (bytes.back() & 0xC0) != 0x80) bytes.pop_back();
  std::vector<board::SampleWords> samples;
  std::string why;
  ASSERT_TRUE(boardtest::DecodeStrict(bytes, samples, why)) << why;
  const double seconds = static_cast<double>(clock_.Now() - start) / kMicrosPerSecond;
  EXPECT_NEAR(static_cast<double>(samples.size()), seconds * 100.0, 3.0);
  // Every word is the tone at one of the two gains: a torn word would stand out.
  const double low = board::kFullScaleAmplitude * 0.1;
  const double high = low * std::pow(10.0, 6.0 / 20.0);
  int odd = 0;
  for (std::size_t k = 100; k < samples.size(); ++k) {
    const double m = std::hypot(double(samples[k].I), double(samples[k].Q));
    odd += std::abs(m / low - 1.0) > 1e-3 && std::abs(m / high - 1.0) > 1e-3;
  }
  EXPECT_EQ(odd, 0);
}

TEST_F(BoardStream, BadSignalOptionsKeepThePortFromOpening) {
  for (const char* text : {"signal=tone:9000", "signal=wav:/nonexistent/a.wav", "singal=demo"}) {
    std::string error;
    EXPECT_EQ(board::OpenSimulatedBoard(text, clock_, error), nullptr) << text;
    EXPECT_NE(error.find("simulated board"), std::string::npos) << error;
  }
  std::string error;
  EXPECT_NE(board::OpenSimulatedBoard("signal=noise:-30,trace=", clock_, error), nullptr) << error;
}

}  // namespace
