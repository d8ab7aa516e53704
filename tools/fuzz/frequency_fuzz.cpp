// libFuzzer target: any text typed into the centre-frequency box, then Enter.
//   - ParseDecimal takes exactly the decimal grammar (leading blanks, sign, digits with an
//     optional point, optional exponent, nothing after) and then gives what strtod gives,
//     finite; it refuses a text of that grammar only when strtod finds it out of range.
//   - The tuning takes the value when 0 < f < 4000 Hz and then shows its two-decimal form;
//     otherwise it keeps the old frequency, shows it again and beeps.
//   - The two number forms read back: GeneralForm to within its 15 digits, FixedForm to
//     within half a hundredth.

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "number_text.h"
#include "tuning.h"
#include "tuning_view.h"

namespace {

// The grammar written out plainly.
bool IsDecimal(const std::string& t) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    return i - from;
  };
  while (i < t.size() && t[i] == ' ') ++i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

class View final : public controls::TuningView {
 public:
  void ShowCentreFreq(const std::string& text) override { cfreq = text; }
  void ShowSampleInterval(const std::string&) override {}
  void ShowScanWidth(const std::string&) override {}
  void ShowDisplayGain(const std::string&) override {}
  std::string cfreq;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::string text = in.Bool() ? in.TextOf("0123456789.eE+- \t", 0, 24) : in.Text(64);

  const auto value = texts::ParseDecimal(text);
  if (value) {
    fuzz::Require(IsDecimal(text));
    fuzz::Require(std::isfinite(*value));
    fuzz::Require(*value == std::strtod(text.c_str(), nullptr));
    const auto general = texts::ParseDecimal(texts::GeneralForm(*value));
    fuzz::Require(general && std::fabs(*general - *value) <= std::fabs(*value) * 1e-14);
    if (std::fabs(*value) < 1e12) {
      const auto fixed = texts::ParseDecimal(texts::FixedForm(*value));
      fuzz::Require(fixed && std::fabs(*fixed - *value) <= 0.005 + std::fabs(*value) * 1e-15);
    }
  } else if (IsDecimal(text)) {
    errno = 0;
    std::strtod(text.c_str(), nullptr);
    fuzz::Require(errno == ERANGE);
  }

  controls::Tuning tuning;
  View view;
  int beeps = 0;
  tuning.SetView(&view);
  tuning.SetByteSink([](std::uint8_t) {});
  tuning.SetBeep([&] { ++beeps; });
  tuning.SetCentreFreq(1000.0);
  const bool taken = tuning.EnterCentreFreq(text);
  const bool inRange = value && *value > 0.0 && *value < controls::Tuning::kMaxFreq;
  fuzz::Require(taken == inRange);
  fuzz::Require(taken ? tuning.CentreFreq() == *value && beeps == 0
                      : tuning.CentreFreq() == 1000.0 && beeps == 1);
  fuzz::Require(view.cfreq == texts::FixedForm(tuning.CentreFreq()));
  return 0;
}
