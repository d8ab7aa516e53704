// The main window's controls and menus, placed at fixed pixel positions on the client area.

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include "dopplergram.h"
#include "dopplergram_files.h"
#include "edit_box.h"
#include "fit_label.h"
#include "main_window.h"
#include "picture_box.h"
#include "spectrum_trace.h"
#include "spin_button.h"

namespace shell {

namespace {

constexpr int kClientWidth = 632;   // [px] below the menu bar: holds Image1 at 0, 198
// Image1's top at 198 leaves 435 - 198 = 237 rows for it.
constexpr int kClientHeight = 435;  // [px]
// Pixels rather than points, so that text keeps its proportion to the fixed pixel geometry
// whatever the screen's resolution setting.
constexpr int kFontPixels = 13;

// Names and places a new control and hands back the same pointer in its own type, so that
// creating, placing and storing fit in one expression. left and top count from the parent's
// corner, not the window's.
template <class W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

// align gives the horizontal side only; vertical centring is added here for each label.
QLabel* MakeLabel(QWidget* parent, const char* name, Qt::Alignment align, int left, int top,
                  int width, int height, const QString& text = {}) {
  auto* label = Place(new FitLabel(text, parent), name, left, top, width, height);
  label->setAlignment(align | Qt::AlignVCenter);
  return label;
}

QFont WindowFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  // If the named family is not installed, the hint steers Qt to another sans-serif font.
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixels);
  return font;
}

}  // namespace

// receiver_ must be set before this runs, because both picture boxes take their pictures from it.
// The controls get a parent as they are made, so Qt deletes them with the window.
void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Quenmark"));
  setFont(WindowFont());

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("Client"));
  client->setFixedSize(kClientWidth, kClientHeight);
  // Without tracking, Qt reports moves only while a button is held down.
  client->setMouseTracking(true);
  setCentralWidget(client);

  Label2 = MakeLabel(client, "Label2", Qt::AlignHCenter, 72, 17, 136, 16,
                     QStringLiteral("Centre Frequency Hz"));
  CfreqEdit = Place(new EditBox(client), "CfreqEdit", 217, 13, 73, 25);
  CfreqEdit->setText(QStringLiteral("1000.0"));
  CfreqEdit->setToolTip(QStringLiteral("ENTER key updates frequency"));
  CfreqEdit->SetAutoSelect(false);
  // Abuts the edit box: 217 + 73 = 290. The three spin buttons below share this left edge, and
  // their labels end at 281 (112 + 169, or 80 + 201), 9 pixels short of it.
  FreqSpin = Place(new SpinButton(client), "FreqSpin", 290, 13, 20, 25);
  FreqSpin->setToolTip(QStringLiteral("+/- ScanWidth/10"));
  Label3 = MakeLabel(client, "Label3", Qt::AlignRight, 112, 49, 169, 16);
  WidthSpin = Place(new SpinButton(client), "WidthSpin", 290, 45, 20, 25);
  Label4 = MakeLabel(client, "Label4", Qt::AlignRight, 112, 81, 169, 16);
  Gainspin = Place(new SpinButton(client), "Gainspin", 290, 77, 20, 25);
  Label1 = MakeLabel(client, "Label1", Qt::AlignRight, 80, 113, 201, 16);
  IntervalSpin = Place(new SpinButton(client), "IntervalSpin", 290, 109, 20, 25);

  LogBtn = Place(new QPushButton(QStringLiteral("Log Off"), client), "LogBtn", 8, 49, 89, 33);
  ClearBtn = Place(new QPushButton(QStringLiteral("Clear"), client), "ClearBtn", 8, 162, 89, 30);
  ClearBtn->setToolTip(QStringLiteral("Erase Dopplergram"));
  // Takes focus by click but not by Tab, so tabbing passes the button over.
  ClearBtn->setFocusPolicy(Qt::ClickFocus);
  PauseBtn = Place(new QPushButton(QStringLiteral("Pause"), client), "PauseBtn", 111, 162, 89, 30);
  PauseBtn->setToolTip(QStringLiteral("Pause/resume Dopplergram"));
  PauseBtn->setFocusPolicy(Qt::ClickFocus);

  using analysis::kImage1Height, analysis::kImage1Width;
  using analysis::kImage2Height, analysis::kImage2Width;
  // The box and its placing use the same width and height constants, so the two cannot disagree.
  Image2 = new PictureBox(receiver_->SpectrumPicture(), kImage2Width, kImage2Height, client);
  Place(Image2, "Image2", 322, 0, kImage2Width, kImage2Height);
  Image2->setToolTip(QStringLiteral("Click to Set CentreFreq"));

  // Ends at 244 + 77 = 321, one pixel before Edit1.
  Label5 =
      MakeLabel(client, "Label5", Qt::AlignRight, 244, 173, 77, 16, QStringLiteral("Comments"));
  Edit1 = Place(new EditBox(client), "Edit1", 322, 169, 290, 24);
  Edit1->setMaxLength(kCommentMaxLength);
  // Bold is set on a fresh copy, so the other controls keep the regular weight.
  QFont bold = WindowFont();
  bold.setBold(true);
  Edit1->setFont(bold);
  Edit1->setToolTip(QStringLiteral("Enter dopplergram title for File Save"));

  GroupBox1 = Place(new QGroupBox(QStringLiteral("Peak"), client), "GroupBox1", 539, 0, 82, 97);
  // A child of the box: 2, 20 count from GroupBox1, which puts the label at 541, 20 on the client
  // area.
  LevelLabel = MakeLabel(GroupBox1, "LevelLabel", Qt::AlignRight, 2, 20, 76, 16);
  LevelLabel->setToolTip(QStringLiteral("Peak signal level"));
  PkFreqLbl = MakeLabel(GroupBox1, "PkFreqLbl", Qt::AlignRight, 2, 40, 76, 16);
  PkFreqLbl->setToolTip(QStringLiteral("Peak signal freq"));
  PkFreqBtn =
      Place(new QPushButton(QStringLiteral("Centre"), GroupBox1), "PkFreqBtn", 16, 65, 52, 24);
  PkFreqBtn->setToolTip(QStringLiteral("Move peak to centre"));
  PkFreqBtn->setFocusPolicy(Qt::ClickFocus);

  CursorBox = Place(new QGroupBox(QStringLiteral("Cursor"), client), "CursorBox", 539, 98, 81, 67);
  Label7 = MakeLabel(CursorBox, "Label7", Qt::AlignRight, 2, 20, 76, 16);
  Label8 = MakeLabel(CursorBox, "Label8", Qt::AlignRight, 2, 40, 76, 16);
  // Stays hidden until ShowCursor gets a visible readout; its two labels are children and hide
  // with it.
  CursorBox->hide();

  Image1 = new PictureBox(receiver_->DopplergramPicture(), kImage1Width, kImage1Height, client);
  Place(Image1, "Image1", 0, 198, kImage1Width, kImage1Height);
  Image1->setToolTip(QStringLiteral("Click to Set CentreFreq"));

  // FormMouseMove belongs to the bare window and to these controls; any other control
  // keeps the moves over it to itself (it has no mouse tracking).
  for (QWidget* w : {client, static_cast<QWidget*>(Edit1), static_cast<QWidget*>(CfreqEdit),
                     static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(CursorBox)}) {
    w->setMouseTracking(true);
    // The window's filter gets each event before the control itself does.
    w->installEventFilter(this);
  }

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Only configured here: no tick comes until start() is called.
  Timer1->setInterval(kTimerInterval);

  CfreqEdit->setFocus();
}

void TForm1::BuildMenus() {
  QMenuBar* bar = menuBar();
  File1 = bar->addMenu(QStringLiteral("File"));
  File1->setObjectName(QStringLiteral("File1"));
  Open1 = File1->addAction(QStringLiteral("Open"));
  Save1 = File1->addAction(QStringLiteral("Save"));
  Reboot1 = File1->addAction(QStringLiteral("Reboot EVM"));
  Quit1 = File1->addAction(QStringLiteral("Quit"));
  MEdit = bar->addMenu(QStringLiteral("Edit"));
  MEdit->setObjectName(QStringLiteral("MEdit"));
  Copy1 = MEdit->addAction(QStringLiteral("Copy"));
  Paste1 = MEdit->addAction(QStringLiteral("Paste"));
  // These three open no menu: they act when clicked on the bar.
  Setup1 = bar->addAction(QStringLiteral("Setup"));
  Help1 = bar->addAction(QStringLiteral("Help"));
  About1 = bar->addAction(QStringLiteral("&About"));
  Open1->setObjectName(QStringLiteral("Open1"));
  Save1->setObjectName(QStringLiteral("Save1"));
  Reboot1->setObjectName(QStringLiteral("Reboot1"));
  Quit1->setObjectName(QStringLiteral("Quit1"));
  Copy1->setObjectName(QStringLiteral("Copy1"));
  Paste1->setObjectName(QStringLiteral("Paste1"));
  Setup1->setObjectName(QStringLiteral("Setup1"));
  Help1->setObjectName(QStringLiteral("Help1"));
  About1->setObjectName(QStringLiteral("About1"));

  // Client size below the menu bar, at the top left of the screen. The controls sit at fixed
  // places, so the window keeps its size: a larger one would only show empty space.
  move(0, 0);
  // Has to follow the menu items, since the bar's height hint depends on what it holds. A hint of
  // 22, for example, gives a window 632 by 457.
  setFixedSize(kClientWidth, kClientHeight + bar->sizeHint().height());
}

}  // namespace shell
