// Choosing a sound card input by what the user typed, and the list that shows the choices.

#include "audio_devices.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using board::AudioDevice;

// The numbers skip 1, 2 and 4, so a device's number differs from its place in the list: "3" must
// find the second entry. The names overlap on purpose: "hw:" is in two of them, and "default" is
// both a whole name and the end of "sysdefault".
const std::vector<AudioDevice> kInputs{
    {0, "HDA Intel PCH: ALC892 Analog (hw:0,0)", "ALSA", 2, 44100},
    {3, "USB Audio CODEC: - (hw:2,0)", "ALSA", 2, 48000},
    {5, "pulse", "ALSA", 32, 44100},
    {6, "default", "ALSA", 32, 44100},
    {7, "sysdefault", "ALSA", 128, 48000},
};

struct ChoiceCase {
  const char* name;
  const char* spec;
  int chosen;                 // -1: none
  // Entries a case leaves out are null, and the test skips them.
  const char* errorHolds[3];  // texts the error must hold
  const char* errorLacks = nullptr;  // a choice the error must not offer
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.name;
}

class DeviceChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DeviceChoice, NamesOneDeviceOrSaysWhichChoicesThereAre) {
  const ChoiceCase c = GetParam();
  std::string error;
  // The 6 is the default device's number, which the empty spec must resolve to.
  const auto chosen = board::ChooseAudioDevice(kInputs, 6, c.spec, error);
  if (c.chosen >= 0) {
    ASSERT_TRUE(chosen.has_value()) << error;
    EXPECT_EQ(chosen->number, c.chosen);
    // A case that expects a device ends here, so its error texts are not looked at.
    return;
  }
  // The message is evaluated only when the check fails, so the name is not read from an empty
  // optional.
  EXPECT_FALSE(chosen.has_value()) << chosen->name;
  for (const char* text : c.errorHolds) {
    if (text != nullptr) {
      EXPECT_NE(error.find(text), std::string::npos) << error;
    }
  }
  if (c.errorLacks != nullptr) {
    EXPECT_EQ(error.find(c.errorLacks), std::string::npos) << error;
  }
}

// "defaul" is part of devices 6 and 7 but the whole name of neither, so it stays ambiguous,
// whereas "default" equals one name and picks 6.
INSTANTIATE_TEST_SUITE_P(
    Specs, DeviceChoice,
    ::testing::Values(
        ChoiceCase{"EmptyIsTheDefault", "", 6, {}},
        ChoiceCase{"Number", "3", 3, {}},
        ChoiceCase{"PartOfOneName", "usb", 3, {}},
        ChoiceCase{"PartWithCaseAndPunctuation", "alc892 analog (hw:0", 0, {}},
        ChoiceCase{"WholeNameWinsOverLongerOnes", "default", 6, {}},
        ChoiceCase{"NumberNotListed", "4", -1, {"numbered 4", "3 'USB Audio CODEC: - (hw:2,0)'"}},
        ChoiceCase{"NoMatch", "Scarlett", -1, {"'Scarlett'", "0 'HDA Intel PCH", "5 'pulse'"}},
        ChoiceCase{"SeveralMatch", "hw:", -1, {"several", "0 'HDA", "3 'USB"}},
        ChoiceCase{"SeveralMatchOnlyThoseOffered", "defaul", -1, {"6 'default'", "7 'sysdefault'"},
                   "pulse"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceChoice, WithoutDevicesEveryChoiceSaysThereAreNone) {
  for (const char* spec : {"", "0", "pulse"}) {
    std::string error;
    EXPECT_FALSE(board::ChooseAudioDevice({}, std::nullopt, spec, error)) << spec;
    EXPECT_NE(error.find("no input devices"), std::string::npos) << error;
  }
}

TEST(DeviceList, ShowsNumberNameHostApiChannelsAndRate) {
  const std::string list = board::FormatDeviceList(kInputs);
  // The row is matched with its padding and line end, so changed column widths fail here.
  EXPECT_NE(list.find("  3  USB Audio CODEC: - (hw:2,0)               ALSA             2  48000\n"),
            std::string::npos)
      << list;
  EXPECT_EQ(board::FormatDeviceList({}), "no audio input devices\n");
}

}  // namespace
