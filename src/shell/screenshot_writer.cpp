/*
 * Grabs the window as a PNG into one file, first after kFirstDelay and then from a single-shot
 * timer that Tick starts again once its write is over. Only the first timed failure is printed;
 * later ones are retried in silence.
 */
#include "screenshot_writer.h"

#include <QPixmap>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace shell {

ScreenshotWriter::ScreenshotWriter(QWidget& window, QString path)
    : QObject(&window), window_(window), path_(std::move(path)), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &ScreenshotWriter::Tick);
  timer_->start(kFirstDelay);
}

bool ScreenshotWriter::WriteNow(QString& error) {
  // Written beside the file and renamed over it, so that a reader never sees half a picture.
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  if (!window_.grab().save(&file, "PNG")) {
    error = QStringLiteral("the picture could not be encoded");
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

void ScreenshotWriter::Tick() {
  QString error;
  if (!WriteNow(error) && !failed_) {
    failed_ = true;
    std::fprintf(stderr, "tirnak: cannot write the screenshot %s: %s\n", qPrintable(path_),
                 qPrintable(error));
  }
  // Started again after a failure too, so that a full disk costs pictures only until there is room
  // again.
  timer_->start(kInterval);
}

}  // namespace shell
