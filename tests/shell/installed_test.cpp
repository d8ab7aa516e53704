// An installed program: nothing beside it, the load file, the manual and a default
// tirnak.ini in the installed data directory, and the user's settings in a directory of
// their own, made by Setup.
#include <QAction>
#include <QDir>
#include <QFile>
#include <algorithm>

#include "help_window.h"
#include "setup_dialog.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

class InstalledTest : public WindowTest {
 protected:
  void SetUp() override {
    // The base must go first: it sets up the program's directory with the load file that is moved
    // below.
    WindowTest::SetUp();
    ASSERT_TRUE(QDir(AppDir()).mkpath(QStringLiteral("data")));
    // Moved and not copied: a load file left beside the program could be found there and hide a
    // failure to look in data.
    ASSERT_TRUE(QFile::rename(AppDir() + "tirnak.cld", AppDir() + "data/tirnak.cld"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("QM_BIN_DIR") + "/tirnak.html",
                            AppDir() + "data/tirnak.html"));
    // Kept as a member so that a test can later compare the installed file with it byte for byte.
    // The port map names the trace file, from which Ran() learns whether the board has started.
    defaultIni_ = "; the installed default\n[tirnak]\ncomport=COM1\nztkboot=TRUE\ngain=2\n\n"
                  "[ports]\nCOM1=sim:trace=" + TracePath() + "\n";
    std::ofstream(AppPath("data/tirnak.ini")) << defaultIni_;
  }
  static std::string Read(const std::string& path) {
    // A file that is missing reads as an empty text, so a search in it simply finds nothing.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Ran() const {
    const auto events = TraceEvents();
    return std::find(events.begin(), events.end(), "board state running") != events.end();
  }
  std::string UserIni() const { return AppPath("config/tirnak.ini"); }
  std::string defaultIni_;
};

TEST_F(InstalledTest, StartsFromTheInstalledDefaultAndItsLoadFile) {
  TForm1& form = Start();
  Run(200'000);
  EXPECT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(Ran()) << "booted with data/tirnak.cld through the default's port map";
  EXPECT_EQ(State().Tuning().InputGain(), 2);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(UserIni()))) << "nothing written yet";

  form.Help1->trigger();
  EXPECT_TRUE(ui_.errors.isEmpty()) << "the installed manual is shown";
  EXPECT_TRUE(form.findChild<HelpWindow*>()->isVisible());
}

TEST_F(InstalledTest, SetupWritesTheUsersOwnFileStartingFromTheDefault) {
  TForm1& form = Start();
  Run(200'000);
  // Plays the user: one click raises the gain from the default's 2 to 3, and Accepted is the OK
  // that makes Setup write. The cast relies on Setup1Click() running no dialog but TSetupDlg.
  ui_.onDialog = [](QDialog& d) {
    static_cast<TSetupDlg&>(d).CGainSpinUpClick();
    return int(QDialog::Accepted);
  };
  form.Setup1Click();
  const std::string user = Read(UserIni());
  EXPECT_NE(user.find("comport=COM1\nztkboot=TRUE\ngain=3\n"), std::string::npos) << user;
  EXPECT_NE(user.find("[ports]\nCOM1=sim:trace="), std::string::npos) << "the port map carried";
  EXPECT_NE(user.find("; the installed default"), std::string::npos) << user;
  EXPECT_EQ(Read(AppPath("data/tirnak.ini")), defaultIni_) << "the default stays as installed";

  // The next start reads the user's file, not the default.
  form_.reset();
  ui_.errors.clear();
  Start();
  EXPECT_EQ(State().Tuning().InputGain(), 3);
}

TEST_F(InstalledTest, ASettingsFileBesideTheProgramWinsAndIsTheOneWritten) {
  WriteBoardIni(/*boot=*/false, /*gain=*/7);
  ASSERT_TRUE(QDir(AppDir()).mkpath(QStringLiteral("config")));
  // Each file has a gain of its own, 7 beside the program and 1 in config, so the value read tells
  // which one was used. OK without a change still writes, and must leave this one as it is.
  std::ofstream(AppPath("config/tirnak.ini")) << "[tirnak]\ngain=1\n";
  TForm1& form = Start();
  EXPECT_EQ(State().Tuning().InputGain(), 7);
  ui_.onDialog = [](QDialog&) { return int(QDialog::Accepted); };
  form.Setup1Click();
  EXPECT_NE(Read(AppPath("tirnak.ini")).find("gain=7"), std::string::npos);
  EXPECT_EQ(Read(UserIni()), "[tirnak]\ngain=1\n");
}

}  // namespace
}  // namespace shell::testing
