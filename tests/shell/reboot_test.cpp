// "Reboot EVM" as the window runs it: the menu item, its box, and what the window refuses
// while a boot runs (the reboot sequence itself is tested on the instrument).
#include <QAction>
#include <QLabel>
#include <QTimer>

#include "window_fixture.h"

namespace shell::testing {
namespace {

class RebootTest : public WindowTest {
 protected:
  long Count(const std::string& event) const {
    const auto events = TraceEvents();
    return std::count(events.begin(), events.end(), event);
  }
};

TEST_F(RebootTest, TheMenuItemRunsTheRebootAndItsBoxShows) {
  TForm1& form = Start();
  ui_.errors.clear();
  form.Reboot1->trigger();
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(ui_.errors[0], QStringLiteral("No COM port set"));
  EXPECT_FALSE(State().Booting());
}

TEST_F(RebootTest, WhileBootingTheWindowRefusesWhatWouldTouchThePort) {
  WriteBoardIni(/*boot=*/true);
  TForm1& form = Start();
  Run(100'000);
  bool ran = false, rebootEnabled = true, setupEnabled = true, dialogShown = false;
  ui_.onDialog = [&](QDialog&) {
    dialogShown = true;
    return int(QDialog::Rejected);
  };
  QTimer::singleShot(0, &form, [&] {
    ran = true;
    rebootEnabled = form.Reboot1->isEnabled();
    setupEnabled = form.Setup1->isEnabled();
    EXPECT_TRUE(form.BootRunning());
    form.Reboot1Click();
    form.Setup1Click();
    form.close();
    EXPECT_TRUE(form.Instrument().Link().IsOpen()) << "closed during the boot";
  });
  form.Reboot1->trigger();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(rebootEnabled);
  EXPECT_FALSE(setupEnabled);
  EXPECT_FALSE(dialogShown);
  EXPECT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join(QLatin1Char('|')).toStdString();
  Run(100'000);
  EXPECT_EQ(Count("board state running"), 2) << "start-up and this reboot, nothing else";
  EXPECT_EQ(Count("board state loading"), 2);
  // The close asked for during the boot goes ahead once it has returned.
  QCoreApplication::processEvents();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(State().Link().IsOpen());
  EXPECT_TRUE(form.Reboot1->isEnabled());
}

}  // namespace
}  // namespace shell::testing
