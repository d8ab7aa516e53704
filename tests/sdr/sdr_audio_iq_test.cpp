// A stereo sound card carrying I/Q (left I, right Q) through SoapySDR's audio module, on a
// PulseAudio daemon of the test's own: a tone played as I/Q lands at its frequency, and its
// mirror (the same tone with Q inverted, the other sideband) is rejected.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "pulse_daemon.h"
#include "sdr_receiver.h"
#include "sdr_source.h"
#include "sdr_test_support.h"

// Under LeakSanitizer: the audio module's libraries (hamlib's rig list, PulseAudio's client
// state, RtAudio) keep allocations for the life of the process. What they hold is theirs.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libhamlib.so\nleak:libpulse.so\nleak:librtaudio.so\nleak:libaudioSupport.so\n";
}

namespace {

using boardtest::PulseDaemon;
using boardtest::TonePlayer;

constexpr double kRf = 7'000'000.0;   // [Hz] the dial, as the receiver in front of the card is set
constexpr double kBaseband = 11'000;  // [Hz] where rf + 1000 Hz sits on the card: the band is
                                      // tuned 12 kHz off the card's centre at 48 kS/s

class StereoIq : public testing::Test {
 protected:
  void SetUp() override {
    sdrtest::UseModulesIn(QM_SOAPY_AUDIO_MODULES);
    ASSERT_TRUE(daemon_.Start()) << daemon_.log();
  }

  // The level [dB to full scale] at 1000 Hz with a tone at `hz` on the card, Q at `qPhase`.
  double LevelAt1000(double qPhase, std::string& error) {
    boardtest::UsingDaemon using_(daemon_);
    TonePlayer player(daemon_, {kBaseband, 0.3, std::numbers::pi / 2}, {kBaseband, 0.3, qPhase}, 6.0);
    EXPECT_TRUE(player.Started());
    sdr::ReceiverOptions options;
    std::vector<std::pair<std::string, std::string>> items = {
        {"driver", "audio"}, {"chan", "stereo_iq"}, {"rf", std::to_string(kRf)}, {"rate", "48000"}};
    if (!sdr::ParseReceiverOptions(items, options, error)) return 0;
    auto receiver = sdr::SdrReceiver::Open(options, [](const std::string&) {}, error);
    if (!receiver) return 0;
    receiver->Begin();
    const auto y = sdrtest::Collect(*receiver, 32'000);
    if (y.size() < 32'000) {
      error = "only " + std::to_string(y.size()) + " samples came";
      return 0;
    }
    return sdrtest::CarrierLevel(y, 1000, 20'000, 32'000);  // 2.5 .. 4 s: the player has begun
  }

  PulseDaemon daemon_;
};

// chan=stereo_iq is one of the module's stream arguments: handed on as a device argument, it
// reaches the stream (without it the module streams its left channel alone, and the mirror
// shows as strongly as the tone).
TEST_F(StereoIq, AToneLandsAtItsFrequencyAndItsMirrorIsRejected) {
  std::string error;
  // Left cos, right sin: a tone above the card's centre.
  const double wanted = LevelAt1000(0.0, error);
  ASSERT_TRUE(error.empty()) << error;
  // 0.3 of full scale on each channel is a carrier of 0.3: -10.5 dB.
  EXPECT_NEAR(wanted, 20 * std::log10(0.3), 0.5);
  // Right -sin: the same tone below the centre, the band's mirror.
  const double mirror = LevelAt1000(std::numbers::pi, error);
  ASSERT_TRUE(error.empty()) << error;
  EXPECT_LT(mirror, wanted - 40.0);
}

}  // namespace
