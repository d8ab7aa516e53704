/*
 * Builds a fixed-size dialog from hand-set pixel positions and keeps its choices in the widgets,
 * with the gain step held beside them. The caller loads the port digit, gain, mappings and device
 * list, and after the dialog closes reads back the port, gain and chosen device. A change of port
 * or mappings passes through ShowMapping, and a change of gain through ShowGain, so the labels
 * follow the state.
 */
#include "setup_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "dsp_commands.h"
#include "number_text.h"
#include "spin_button.h"
#include "window_placement.h"

#include <algorithm>
#include <filesystem>

namespace shell {

namespace {

// Returns the widget with its own type, so it can be created, placed and assigned in one
// expression. Positions count from the widget's parent: CGainLbl at (16, 8) in Panel1, itself at
// (112, 56), lands at (128, 64) in the dialog.
template <class W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

}  // namespace

std::vector<PortChoice> SerialAndSimulatedChoices() {
  std::vector<PortChoice> choices;
  std::error_code error;
  std::vector<std::string> serial;
  // If /dev cannot be opened, the error code is set instead of an exception thrown and the loop
  // has no entries; the list then holds the simulated board alone.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) serial.push_back(entry.path().string());
  }
  // A directory gives its entries in no set order. The sort is by text, so ttyUSB10 comes before
  // ttyUSB2.
  std::sort(serial.begin(), serial.end());
  for (const auto& path : serial) choices.push_back({"serial device " + path, path});
  choices.push_back({"the simulated board (demo signal)", "sim:signal=demo"});
  return choices;
}

void TSetupDlg::SetMappings(const std::array<std::string, 4>& mappings) {
  mappings_ = mappings;
  ShowMapping();
}

void TSetupDlg::SetPortChoices(const std::vector<PortChoice>& choices) {
  choices_ = choices;
  DeviceBox->clear();
  // Entry 0 carries no device, and choice i sits at entry i + 1. ChosenDevice relies on this entry
  // being first.
  DeviceBox->addItem(QStringLiteral("(keep it)"));
  for (const auto& choice : choices_) {
    DeviceBox->addItem(QString::fromStdString(choice.label), QString::fromStdString(choice.device));
  }
  DeviceBox->setCurrentIndex(0);
}

std::optional<std::string> TSetupDlg::ChosenDevice() const {
  const int index = DeviceBox->currentIndex();
  // The index is -1 while the box is still empty and 0 for "(keep it)". Without a selected port
  // there is nothing to map a device to, so a pick is ignored.
  if (index <= 0 || SelectedPort() == 0) return std::nullopt;
  return DeviceBox->itemData(index).toString().toStdString();
}

void TSetupDlg::ShowMapping() {
  const int n = SelectedPort();
  if (n == 0) {
    MapLbl->clear();
    return;
  }
  // Ports count from 1 and the array from 0: COM3 reads mappings_[2].
  const std::string& device = mappings_[static_cast<std::size_t>(n - 1)];
  // The device is filled in last, so a "%1" within its own text is not taken for a placeholder.
  const QString text = QStringLiteral("COM%1: %2").arg(n).arg(
      device.empty() ? QStringLiteral("(none)") : QString::fromStdString(device));
  // Cutting the middle keeps the port and the end of a long path visible; the tooltip has the full
  // text.
  MapLbl->setText(MapLbl->fontMetrics().elidedText(text, Qt::ElideMiddle, MapLbl->width()));
  MapLbl->setToolTip(text);
}

QString InputGainText(int step) {
  // Step 3 shows as "Input Gain 4.5dB", and step 15 as 22.5.
  return QStringLiteral("Input Gain ") + QString::fromStdString(texts::GeneralForm(step * 1.5)) +
         QStringLiteral("dB");
}

TSetupDlg::TSetupDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SetupDlg"));
  setWindowTitle(QStringLiteral("TIRNAK Setup"));
  // A fixed dialog frame without the title-bar buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(kClientWidth, kClientHeight);
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  font.setBold(true);
  setFont(font);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, Qt::black);
  pal.setColor(QPalette::ButtonText, Qt::black);
  setPalette(pal);

  Bevel1 = Place(new QFrame(this), "Bevel1", 8, 8, 201, 113);
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  COM1Button = Place(new QRadioButton(QStringLiteral("COM1"), this), "COM1Button", 22, 19, 59, 17);
  COM2Button = Place(new QRadioButton(QStringLiteral("COM2"), this), "COM2Button", 22, 43, 67, 17);
  COM3Button = Place(new QRadioButton(QStringLiteral("COM3"), this), "COM3Button", 22, 67, 59, 17);
  COM4Button = Place(new QRadioButton(QStringLiteral("COM4"), this), "COM4Button", 22, 91, 67, 17);
  com_[0] = COM1Button;
  com_[1] = COM2Button;
  com_[2] = COM3Button;
  com_[3] = COM4Button;
  ports_ = new QButtonGroup(this);
  // The button ids are the port numbers, 1 to 4, not the array indexes.
  for (int n = 1; n <= 4; ++n) ports_->addButton(com_[n - 1], n);

  BootChkBox = Place(new QCheckBox(QStringLiteral("ZTKBOOT"), this), "BootChkBox", 110, 27, 83, 17);
  Panel1 = Place(new QFrame(this), "Panel1", 112, 56, 89, 57);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  CGainLbl = Place(new QLabel(Panel1), "CGainLbl", 16, 8, 49, 41);
  CGainLbl->setAlignment(Qt::AlignCenter);
  CGainLbl->setWordWrap(true);
  CGainSpin = Place(new SpinButton(Panel1), "CGainSpin", 66, 8, 20, 41);

  OKBtn = Place(new QPushButton(QStringLiteral("OK"), this), "OKBtn", 24, 132, 77, 27);
  OKBtn->setDefault(true);
  CancelBtn = Place(new QPushButton(QStringLiteral("Cancel"), this), "CancelBtn", 116, 132, 77, 27);
  // Escape rejects a QDialog by itself; Cancel does the same with the mouse.
  // Below the board's settings: what the selected port is mapped to, and the devices found.
  MapLbl = Place(new QLabel(this), "MapLbl", 8, 172, 201, 17);
  // Keeps a device name that looks like markup from being shown as rich text.
  MapLbl->setTextFormat(Qt::PlainText);
  DeviceBox = Place(new QComboBox(this), "DeviceBox", 8, 194, 201, 24);
  DeviceBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // Changing the port toggles two buttons, one off and one on; reacting to the one going on
  // updates the label once.
  connect(ports_, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) ShowMapping();
  });
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(CGainSpin, &SpinButton::UpClick, this, &TSetupDlg::CGainSpinUpClick);
  connect(CGainSpin, &SpinButton::DownClick, this, &TSetupDlg::CGainSpinDownClick);
  ShowGain();
}

void TSetupDlg::SelectPortDigit(char digit) {
  // An exclusive group cannot be emptied by unchecking; lift the rule for a moment.
  ports_->setExclusive(false);
  // '2' checks COM2Button and clears the others; '0' or '7' clears all four.
  for (int n = 1; n <= 4; ++n) com_[n - 1]->setChecked(digit == char('0' + n));
  ports_->setExclusive(true);
  // When no button ends up checked, no toggle to on is signalled, so the label has to be cleared
  // from here.
  ShowMapping();
}

int TSetupDlg::SelectedPort() const {
  for (int n = 1; n <= 4; ++n)
    if (com_[n - 1]->isChecked()) return n;
  return 0;
}

// The step is stored as given. The limits are applied in the arrow clicks, so the caller passes 0
// to kMaxInputGain.
void TSetupDlg::SetSetupGain(std::int16_t gain) {
  setupGain_ = gain;
  ShowGain();
}

void TSetupDlg::CGainSpinUpClick() {
  // At the top step a held arrow keeps clicking without effect; the value neither wraps nor passes
  // the limit.
  if (setupGain_ < dsplink::kMaxInputGain) ++setupGain_;
  ShowGain();
}

void TSetupDlg::CGainSpinDownClick() {
  if (setupGain_ > 0) --setupGain_;
  ShowGain();
}

void TSetupDlg::ShowGain() {
  CGainLbl->setText(InputGainText(setupGain_));
}

void TSetupDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  CentreOnScreen(*this);
  // Done at each show, so the focus does not stay where the last use of the dialog left it.
  OKBtn->setFocus();
}

}  // namespace shell
