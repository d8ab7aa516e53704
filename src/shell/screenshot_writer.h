#pragma once
// Pictures of a window written to a file now and then, so that the window can be seen at
// work on a machine without a screen (under Xvfb).

#include <QObject>
#include <QString>

class QTimer;
class QWidget;

namespace shell {

class ScreenshotWriter : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFirstDelay = 5'000;  // [ms] long enough for the boot and a column
  static constexpr int kInterval = 60'000;   // [ms]

  // Starts writing window to path (PNG), kFirstDelay after now and every kInterval after.
  ScreenshotWriter(QWidget& window, QString path);

  // Writes the picture now, replacing the last one whole. False, with error, when the file
  // cannot be written.
  bool WriteNow(QString& error);

 private:
  void Tick();

  QWidget& window_;
  QString path_;
  QTimer* timer_;
  bool failed_ = false;  // the failure was said once
};

}  // namespace shell
