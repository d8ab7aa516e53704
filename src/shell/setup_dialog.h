#pragma once
// The Setup dialog: the COM port, boot mode and the board's input gain. It only edits its
// own controls; the main window loads them before showing it and applies them on OK.

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QButtonGroup;

namespace shell {

class SpinButton;

// A device the chosen COM port can be mapped to: what the list shows, and the [ports] text.
struct PortChoice {
  std::string label;
  std::string device;
};
// The devices found now (serial devices, the simulated board, sound inputs, receivers).
using PortChoiceLister = std::function<std::vector<PortChoice>()>;
// The serial adapters in /dev (ttyUSB*, ttyACM*) and the simulated board: what the shell
// finds by itself; the program adds sound inputs and SDRs.
std::vector<PortChoice> SerialAndSimulatedChoices();

class TSetupDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 217;   // [px]
  static constexpr int kClientHeight = 228;  // [px] the board's settings, then the port's device

  explicit TSetupDlg(QWidget* parent = nullptr);

  // Selects COMn for the digit '1'..'4'; any other digit selects none.
  void SelectPortDigit(char digit);
  // 1..4 for the selected COMn, 0 when none is selected.
  int SelectedPort() const;
  // Sets SetupGain and shows it.
  void SetSetupGain(std::int16_t gain);
  std::int16_t SetupGain() const { return setupGain_; }

  QRadioButton* COMButton(int n) const { return com_[n - 1]; }

  // What COM1..COM4 are mapped to now, and the devices to offer for the selected one.
  void SetMappings(const std::array<std::string, 4>& mappings);
  void SetPortChoices(const std::vector<PortChoice>& choices);
  // The device picked for the selected port; nullopt while the list says to keep it.
  std::optional<std::string> ChosenDevice() const;

  QFrame* Bevel1;
  QRadioButton* COM1Button;
  QRadioButton* COM2Button;
  QRadioButton* COM3Button;
  QRadioButton* COM4Button;
  QCheckBox* BootChkBox;
  QFrame* Panel1;
  QLabel* CGainLbl;
  SpinButton* CGainSpin;
  QLabel* MapLbl;        // "COM1: /dev/ttyUSB0"
  QComboBox* DeviceBox;  // keep it, or one of the devices found
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 public slots:
  void CGainSpinUpClick();
  void CGainSpinDownClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowGain();
  void ShowMapping();

  QRadioButton* com_[4];
  QButtonGroup* ports_;
  std::int16_t setupGain_ = 0;  // gain step while the dialog is open, 0..15
  std::array<std::string, 4> mappings_;
  std::vector<PortChoice> choices_;
};

// "Input Gain " + step × 1.5 in general form + "dB".
QString InputGainText(int step);

}  // namespace shell
