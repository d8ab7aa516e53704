// A port that hangs up under the running window: told once, no dopplergram columns from the
// stale samples meanwhile, reopened by itself when the device is back (or at Setup ▸ OK),
// with the tuning sent again. The board sits behind a socket that the test can pull.
#include <QTest>

#include "dsp_commands.h"
#include "setup_dialog.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

// The simulated board, until it is pulled: then it acts as a port whose far end went away.
class PullableDevice final : public platform::SerialDevice {
 public:
  explicit PullableDevice(std::unique_ptr<platform::SerialDevice> inner)
      : inner_(std::move(inner)) {}
  void Pull() { pulled_ = true; }
  // Pulled once this many more bytes have gone to the board.
  void PullAfter(std::size_t bytes) { left_ = bytes; }

  bool SetLineRate(std::uint32_t r) override { return !pulled_ && inner_->SetLineRate(r); }
  std::uint32_t LineRate() const override { return inner_->LineRate(); }
  bool SetDtrRts(bool a) override { return !pulled_ && inner_->SetDtrRts(a); }
  std::size_t Read(std::uint8_t* d, std::size_t m) override {
    return pulled_ ? 0 : inner_->Read(d, m);
  }
  std::size_t Write(const std::uint8_t* d, std::size_t n) override {
    if (pulled_) return 0;
    const std::size_t taken = inner_->Write(d, left_ ? std::min(n, *left_) : n);
    if (left_) {
      *left_ -= taken;
      pulled_ = *left_ == 0;
    }
    return taken;
  }
  std::size_t OutputPending() override { return pulled_ ? 0 : inner_->OutputPending(); }
  void DiscardInput() override { inner_->DiscardInput(); }
  void DiscardOutput() override { inner_->DiscardOutput(); }
  bool TakeBreak() override { return !pulled_ && inner_->TakeBreak(); }
  std::optional<platform::Micros> NextEventTime() override {
    return pulled_ ? std::nullopt : inner_->NextEventTime();
  }
  void WaitForInput(platform::Micros t) override { inner_->WaitForInput(t); }
  bool HungUp() const override { return pulled_; }
  bool TakeHangUp() override { return pulled_ && !std::exchange(told_, true); }
  bool IsOpen() const override { return !pulled_ && inner_->IsOpen(); }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<platform::SerialDevice> inner_;
  std::optional<std::size_t> left_;
  bool pulled_ = false;
  bool told_ = false;
};

// Where the board plugs in.
struct Socket {
  bool plugged = true;
  int tries = 0;  // opens asked for
  int opens = 0;  // opens that found a board
  PullableDevice* current = nullptr;
};

platform::SimulatedBoardOpener SocketOpener(std::shared_ptr<Socket> socket) {
  return [socket](const std::string& options, platform::Clock& clock, std::string& error)
             -> std::unique_ptr<platform::SerialDevice> {
    ++socket->tries;
    if (!socket->plugged) {
      error = "nothing is plugged in";
      return nullptr;
    }
    auto board = board::OpenSimulatedBoard(options, clock, error);
    if (!board) return nullptr;
    auto device = std::make_unique<PullableDevice>(std::move(board));
    socket->current = device.get();
    ++socket->opens;
    return device;
  };
}

class PortLossTest : public WindowTest {
 protected:
  PortLossTest() : PortLossTest(std::make_shared<Socket>()) {}
  explicit PortLossTest(std::shared_ptr<Socket> socket)
      : WindowTest(SocketOpener(socket)), socket_(std::move(socket)) {}

  // A started window on a booted, streaming board.
  TForm1& StartStreaming() {
    WriteBoardIni(/*boot=*/true, /*gain=*/5);
    TForm1& form = Start();
    Run(2'000'000);
    EXPECT_TRUE(ui_.errors.isEmpty());
    return form;
  }
  void Tick(TForm1& form) {
    form.Timer1Timer();
    Run(1'250'000);
  }
  // The tuning as the board gets it after a reopen: input gain, frequency, scan width.
  static std::string TuningBytes(double freq, int width, int gain) {
    std::vector<std::uint8_t> bytes;
    bytes.push_back(dsplink::InputGainCommand(gain));
    for (auto b : dsplink::FrequencyCommand(freq)) bytes.push_back(b);
    bytes.push_back(dsplink::ScanWidthCommand(width));
    std::string text;
    for (auto b : bytes) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", b);
      text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
  }

  std::shared_ptr<Socket> socket_;
};

TEST_F(PortLossTest, AHangUpIsToldOnceAndStopsTheDopplergram) {
  TForm1& form = StartStreaming();
  Tick(form);
  const auto column = State().Dopplergram().DopplerColumn();
  Tick(form);
  ASSERT_NE(State().Dopplergram().DopplerColumn(), column) << "columns come while the port lives";

  socket_->plugged = false;
  socket_->current->Pull();
  Run(100'000);
  const auto columnAtLoss = State().Dopplergram().DopplerColumn();
  for (int i = 0; i < 6; ++i) Tick(form);
  ASSERT_EQ(ui_.errors.size(), 1) << "told once";
  EXPECT_EQ(ui_.errors[0].toStdString(),
            "COM port COM1 lost: its device (sim:trace=" + TracePath() +
                ") hung up\nIt is opened again by itself when it is back.");
  EXPECT_EQ(State().Dopplergram().DopplerColumn(), columnAtLoss) << "no columns from stale samples";
  EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral("  COM1 lost")))
      << form.windowTitle().toStdString();
  // Tried every second tick while nothing is there, silently.
  EXPECT_EQ(socket_->tries, 1 + 3);
  EXPECT_EQ(socket_->opens, 1);
}

TEST_F(PortLossTest, TheDeviceBackIsReopenedByItselfWithTheTuning) {
  TForm1& form = StartStreaming();
  form.WidthSpinDownClick();  // a narrower scan, code 1
  ASSERT_EQ(State().Tuning().ScanWidthCode(), 1);
  form.IntervalSpinUpClick();
  const auto interval = State().Tuning().SampleInterval();
  socket_->plugged = false;
  socket_->current->Pull();
  Run(100'000);
  Tick(form);
  Tick(form);
  ASSERT_EQ(ui_.errors.size(), 1);
  socket_->plugged = true;
  Tick(form);
  Tick(form);
  EXPECT_EQ(socket_->opens, 2) << "reopened within two ticks of the device's return";
  EXPECT_FALSE(State().PortLost());
  EXPECT_TRUE(State().PortOpen());
  Run(100'000);
  // The new board's trace: the line set up at the stream rate, then the tuning.
  const auto events = TraceEvents();
  EXPECT_NE(std::find(events.begin(), events.end(), "host rate 19200"), events.end());
  EXPECT_EQ(HostBytesAfter("host rate 19200"), TuningBytes(1000.0, 1, 5));
  EXPECT_EQ(State().Tuning().SampleInterval(), interval) << "the user's interval is kept";
  EXPECT_EQ(ui_.errors.size(), 1) << "the return is not a box";
  const auto column = State().Dopplergram().DopplerColumn();
  for (int i = 0; i < 2 * int(interval); ++i) Tick(form);
  EXPECT_NE(State().Dopplergram().DopplerColumn(), column) << "columns come again";
  EXPECT_FALSE(form.windowTitle().contains(QStringLiteral("lost")));
}

TEST_F(PortLossTest, ThePortIsReopenedWhileNobodyClosesTheBox) {
  TForm1& form = StartStreaming();
  socket_->plugged = false;
  socket_->current->Pull();
  Run(100'000);
  // The box stays up: the device comes back meanwhile, and the timer's ticks go on.
  int opensWhileUp = 0;
  bool columnsWhileUp = false;
  ui_.onError = [&](const QString&) {
    socket_->plugged = true;
    const auto column = State().Dopplergram().DopplerColumn();
    for (int i = 0; i < 8; ++i) Tick(form);
    opensWhileUp = socket_->opens;
    columnsWhileUp = State().Dopplergram().DopplerColumn() != column;
  };
  Tick(form);
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(opensWhileUp, 2) << "reopened while the box was up";
  EXPECT_TRUE(columnsWhileUp) << "the dopplergram went on while the box was up";
  EXPECT_FALSE(State().PortLost());
}

TEST_F(PortLossTest, SetupOkReopensADeadPortUnderTheSameName) {
  TForm1& form = StartStreaming();
  socket_->current->Pull();
  Run(100'000);
  Tick(form);
  ASSERT_EQ(ui_.errors.size(), 1);
  ui_.onDialog = [](QDialog&) { return int(QDialog::Accepted); };
  form.Setup1Click();
  EXPECT_EQ(socket_->opens, 2) << "opened at once, the name unchanged";
  EXPECT_FALSE(State().PortLost());
  Run(100'000);
  // The new board's trace: booted (boot mode is on), then tuned as after "Reboot EVM":
  // frequency, scan width, input gain.
  EXPECT_EQ(quenmark::testing::EventCount(TracePath(), "board state running"), 1);
  EXPECT_EQ(HostBytesAfter("host rate 19200"), "08 00 00 40 80 C5");
  EXPECT_EQ(ui_.errors.size(), 1);
}

TEST_F(PortLossTest, APortLostDuringARebootIsOneBoxThenReopened) {
  TForm1& form = StartStreaming();
  socket_->current->PullAfter(500);
  form.Reboot1Click();
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(ui_.errors[0], QStringLiteral("COM port lost during boot (tirnak.cld)"));
  Tick(form);
  Tick(form);
  EXPECT_EQ(ui_.errors.size(), 1) << "the loss is not told twice";
  EXPECT_EQ(socket_->opens, 2);
}

}  // namespace
}  // namespace shell::testing
