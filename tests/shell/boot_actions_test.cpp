// User actions during a boot: whatever the user does while the loader owns the port, the
// board is loaded whole, started at the file's address, and then holds the window's tuning.
#include <QAction>
#include <QTimer>
#include <fstream>
#include <ostream>

#include "dsp_commands.h"
#include "load_image.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

enum class BootKind { Startup, Reboot };
enum class Phase { Other, ResetPulse, Handshake, AfterBreak, MidLoad, StartAck };
enum class Action { FreqSpinUp, GainspinUp, PictureClick, TypedFreq };

// Follows the board's trace while it is written (from its end at the time of the call)
// and tells the boot's phase from it.
class PhaseWatch {
 public:
  explicit PhaseWatch(std::string path) : path_(std::move(path)) {
    std::ifstream at(path_, std::ios::ate);
    if (at) from_ = at.tellg();
  }

  Phase Current() {
    if (!in_.is_open()) {
      in_.open(path_);  // the trace appears when the port opens
      if (!in_) return Phase::Other;
      in_.seekg(from_);
    }
    std::string line;
    for (;;) {
      if (!std::getline(in_, line)) {
        in_.clear();
        break;
      }
      const std::string event = line.substr(line.find(' ') + 1);
      if (event == "host lines off") linesOff_ = true;
      if (event == "board break") break_ = linesOff_;
      if (event == "host rate 57600") loadRate_ = break_;
      if (event == "board state running") running_ = loadRate_;
      if (event.rfind("host byte ", 0) == 0) {
        if (linesOff_) ++bytesAfterReset_;
        if (loadRate_) ++loadBytes_;
      }
    }
    // The board listens in its boot state, the rate word not sent yet.
    if (linesOff_ && bytesAfterReset_ == 0) return Phase::ResetPulse;
    // The rate word on its way or sent, no answer yet.
    if (bytesAfterReset_ > 0 && !break_) return Phase::Handshake;
    // The board has answered; the loader has just begun to send at the load rate.
    if (loadRate_ && loadBytes_ < kAfterBreakBytes) return Phase::AfterBreak;
    if (loadBytes_ >= kMidLoadBytes && !running_) return Phase::MidLoad;
    // The start command has reached the board; its acknowledgement is on its way.
    if (running_) return Phase::StartAck;
    return Phase::Other;
  }

 private:
  static constexpr int kAfterBreakBytes = 16;  // one transmit FIFO
  static constexpr int kMidLoadBytes = 1000;   // about half of tirnak.cld's load bytes
  std::string path_;
  std::streamoff from_ = 0;
  std::ifstream in_;
  bool linesOff_ = false, break_ = false, loadRate_ = false, running_ = false;
  int bytesAfterReset_ = 0, loadBytes_ = 0;
};

// What the running program holds after the host bytes that followed its start, beginning
// from its own start values (1000 Hz, scan width 0, gain 0).
struct BoardTuning {
  std::int32_t phaseStep = dsplink::PhaseIncrement(1000.0);
  int scanWidth = 0;
  int gain = 0;
};

BoardTuning Decode(const std::vector<std::uint8_t>& bytes) {
  BoardTuning t;
  std::int32_t groups = 0;
  for (std::uint8_t b : bytes) {
    const int value = b & 0x3F;
    switch (b >> 6) {
      case 0: groups = (groups << 6 | value) & 0xFFFFFF; break;
      case 1: t.phaseStep = (groups << 6 | value) & 0xFFFFFF; break;
      case 2: t.scanWidth = value; break;
      case 3: t.gain = value; break;
    }
  }
  return t;
}

struct BootActionCase {
  const char* name;
  BootKind kind;
  Phase phase;
  Action action;
};
// Printed as its name, so that the case's test name is the same in every build.
inline void PrintTo(const BootActionCase& c, std::ostream* os) { *os << c.name; }

class BootActionTest : public WindowTest, public ::testing::WithParamInterface<BootActionCase> {
 protected:
  std::string DumpPath() const { return AppPath("board.dump"); }

  void Act(TForm1& form, Action action) {
    switch (action) {
      case Action::FreqSpinUp: form.FreqSpinUpClick(); break;
      case Action::GainspinUp: form.GainspinUpClick(); break;
      case Action::PictureClick: form.Image2MouseDown(Qt::LeftButton, {}, 150, 80); break;
      case Action::TypedFreq: {
        form.CfreqEdit->setText(QStringLiteral("1234.5"));
        QChar enter(13);
        form.CfreqEditKeyPress(enter);
        break;
      }
    }
  }

  // Runs `action` once, at the first turn of the loader's waits that finds the boot in
  // `phase`.
  void ArmAction(TForm1& form, Phase phase, Action action) {
    watch_ = std::make_unique<PhaseWatch>(TracePath());
    auto* timer = new QTimer(&form);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, &form, [this, &form, timer, phase, action] {
      if (watch_->Current() != phase) return;
      timer->stop();
      acted_ = true;
      Act(form, action);
    });
    timer->start();
  }

  // The host bytes the program can read: those at its rate after its last start.
  std::vector<std::uint8_t> BytesToTheRunningProgram() const {
    const auto events = TraceEvents();
    std::size_t from = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i] == "board state running") from = i + 1;
    while (from < events.size() && events[from] != "host rate 19200") ++from;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = from; i < events.size(); ++i)
      if (events[i].rfind("host byte ", 0) == 0)
        bytes.push_back(std::uint8_t(std::stoul(events[i].substr(10), nullptr, 16)));
    return bytes;
  }

  std::unique_ptr<PhaseWatch> watch_;
  bool acted_ = false;
};

TEST_P(BootActionTest, BoardIsLoadedWholeAndHoldsTheWindowsTuning) {
  const BootActionCase& c = GetParam();
  WriteBoardIni(/*boot=*/true, /*gain=*/3, "dump=" + DumpPath());
  TForm1& form = MakeForm();
  if (c.kind == BootKind::Startup) {
    ArmAction(form, c.phase, c.action);
    form.FormActivate();
  } else {
    form.FormActivate();
    Run(200'000);
    ArmAction(form, c.phase, c.action);
    form.Reboot1->trigger();
  }
  ASSERT_TRUE(acted_) << "the boot never reached the phase";
  EXPECT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join(QLatin1Char('|')).toStdString();
  Run(500'000);

  const controls::Tuning& shown = State().Tuning();
  const BoardTuning board = Decode(BytesToTheRunningProgram());
  EXPECT_EQ(board.phaseStep, dsplink::PhaseIncrement(shown.CentreFreq())) << shown.CentreFreq();
  EXPECT_EQ(board.scanWidth, shown.ScanWidthCode());
  EXPECT_EQ(board.gain, shown.InputGain());
  EXPECT_EQ(form.CfreqEdit->text().toDouble(), shown.CentreFreq());

  form_.reset();  // the board's device closes and writes its dump
  EXPECT_EQ(quenmark::testing::ReadWholeFile(DumpPath()),
            quenmark::testing::ExpectedDump(quenmark::testing::TirnakImage(), true));
}

constexpr BootActionCase kBootActionCases[] = {
    {"StartupResetPulseGain", BootKind::Startup, Phase::ResetPulse, Action::GainspinUp},
    {"StartupHandshakeFreqSpin", BootKind::Startup, Phase::Handshake, Action::FreqSpinUp},
    {"StartupAfterBreakPicture", BootKind::Startup, Phase::AfterBreak, Action::PictureClick},
    {"StartupMidLoadTyped", BootKind::Startup, Phase::MidLoad, Action::TypedFreq},
    {"StartupStartAckGain", BootKind::Startup, Phase::StartAck, Action::GainspinUp},
    {"RebootResetPulseFreqSpin", BootKind::Reboot, Phase::ResetPulse, Action::FreqSpinUp},
    {"RebootHandshakeFreqSpin", BootKind::Reboot, Phase::Handshake, Action::FreqSpinUp},
    {"RebootHandshakeGain", BootKind::Reboot, Phase::Handshake, Action::GainspinUp},
    {"RebootAfterBreakFreqSpin", BootKind::Reboot, Phase::AfterBreak, Action::FreqSpinUp},
    {"RebootAfterBreakPicture", BootKind::Reboot, Phase::AfterBreak, Action::PictureClick},
    {"RebootMidLoadTyped", BootKind::Reboot, Phase::MidLoad, Action::TypedFreq},
    {"RebootMidLoadGain", BootKind::Reboot, Phase::MidLoad, Action::GainspinUp},
    {"RebootStartAckGain", BootKind::Reboot, Phase::StartAck, Action::GainspinUp},
    {"RebootStartAckPicture", BootKind::Reboot, Phase::StartAck, Action::PictureClick},
};

INSTANTIATE_TEST_SUITE_P(Phases, BootActionTest, ::testing::ValuesIn(kBootActionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace shell::testing
