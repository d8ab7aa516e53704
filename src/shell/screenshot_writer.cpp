/*
 * Grabs a widget as a PNG in memory and hands the bytes to a whole-file write, first after a delay
 * and then again and again, driven by a one-shot timer that its own tick restarts.
 */
#include "screenshot_writer.h"

#include <QBuffer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string_view>

#include "whole_file.h"

namespace shell {

ScreenshotWriter::ScreenshotWriter(QWidget& window, QString path)
    : QObject(&window), window_(window), path_(std::move(path)), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &ScreenshotWriter::Tick);
  timer_->start(kFirstDelay);
}

bool ScreenshotWriter::WriteNow(QString& error) {
  // Replaced whole, so that a reader never sees half a picture.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!window_.grab().save(&buffer, "PNG")) {
    error = QStringLiteral("the picture could not be encoded");
    return false;
  }
  if (const auto why = platform::WriteWholeFile(
          path_.toStdString(),
          std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
    error = QString::fromStdString(*why);
    return false;
  }
  return true;
}

void ScreenshotWriter::Tick() {
  QString error;
  if (!WriteNow(error) && !failed_) {
    // Never reset, so later failures stay silent while the attempts go on.
    failed_ = true;
    std::fprintf(stderr, "tirnak: cannot write the screenshot %s: %s\n", qPrintable(path_),
                 qPrintable(error));
  }
  // Restarted after the write, so the interval counts from its end and a slow write cannot make
  // ticks pile up.
  timer_->start(kInterval);
}

}  // namespace shell
