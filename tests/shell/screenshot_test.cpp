// Screenshots of a window for a run without a screen: a whole PNG each time, or a reason.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include "screenshot_writer.h"

namespace shell {
namespace {

// Shows a fixed-size widget filled with one known colour, has ScreenshotWriter save it into a
// temporary directory new to each test, and checks both the outcome and what the directory holds
// afterwards.
class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    window_.setFixedSize(120, 80);
    window_.setAutoFillBackground(true);
    QPalette pal = window_.palette();
    pal.setColor(QPalette::Window, QColor(200, 30, 40));
    window_.setPalette(pal);
    window_.show();
  }
  QTemporaryDir dir_;
  QWidget window_;
};

TEST_F(ScreenshotTest, WritesThePictureOfTheWindowAndReplacesItWhole) {
  const QString path = dir_.filePath(QStringLiteral("shot.png"));
  ScreenshotWriter writer(window_, path);
  // The second pass finds the first picture already at the path, so replacing a file is tested as
  // well as making one.
  for (int i = 0; i < 2; ++i) {
    QString error;
    ASSERT_TRUE(writer.WriteNow(error)) << error.toStdString();
    const QImage picture(path, "PNG");
    ASSERT_FALSE(picture.isNull());
    // The picture is in device pixels: at a ratio of 2 the 120 by 80 window gives 240 by 160.
    EXPECT_EQ(picture.size(), window_.size() * window_.devicePixelRatio());
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(200, 30, 40));
  }
  // Nothing is left beside it.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), QStringList{QStringLiteral("shot.png")});
}

TEST_F(ScreenshotTest, AFileThatCannotBeWrittenGivesAReason) {
  ScreenshotWriter writer(window_, dir_.filePath(QStringLiteral("missing/shot.png")));
  QString error;
  EXPECT_FALSE(writer.WriteNow(error));
  EXPECT_FALSE(error.isEmpty());
  // Directories are listed too, so the writer may not create the absent parent either.
  EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

}  // namespace
}  // namespace shell
