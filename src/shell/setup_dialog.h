#pragma once
// The Setup dialog: the COM port, boot mode and the board's input gain. It only edits its
// own controls; the main window loads them before showing it and applies them on OK.

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QButtonGroup;

namespace shell {

class SpinButton;

class TSetupDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kClientWidth = 217;   // [px]
  static constexpr int kClientHeight = 172;  // [px]

  explicit TSetupDlg(QWidget* parent = nullptr);

  // Selects COMn for the digit '1'..'4'; any other digit selects none.
  void SelectPortDigit(char digit);
  // 1..4 for the selected COMn, 0 when none is selected.
  int SelectedPort() const;
  // Sets SetupGain and shows it.
  void SetSetupGain(std::int16_t gain);
  std::int16_t SetupGain() const { return setupGain_; }

  QRadioButton* COMButton(int n) const { return com_[n - 1]; }

  QFrame* Bevel1;
  QRadioButton* COM1Button;
  QRadioButton* COM2Button;
  QRadioButton* COM3Button;
  QRadioButton* COM4Button;
  QCheckBox* BootChkBox;
  QFrame* Panel1;
  QLabel* CGainLbl;
  SpinButton* CGainSpin;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

 public slots:
  void CGainSpinUpClick();
  void CGainSpinDownClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowGain();

  QRadioButton* com_[4];
  QButtonGroup* ports_;
  std::int16_t setupGain_ = 0;  // gain step while the dialog is open, 0..15
};

// "Input Gain " + step × 1.5 in general form + "dB".
QString InputGainText(int step);

}  // namespace shell
