/*
 * Composes the title text in the system locale and paints it into the picture. TitleLine needs no
 * picture, so its text can be measured before DrawTitle clears the strip and writes.
 */
#include "title_strip.h"

#include <QLocale>
#include <QPainter>

#include "local_time_text.h"
#include "number_text.h"

namespace analysis {

QString TitleLine(const QDateTime& when, const QString& cfreqText, double sampleRate,
                  const QString& comment) {
  const QLocale locale = QLocale::system();
  const QString line =
      locale.toString(when.date(), QLocale::ShortFormat) + ' ' + texts::LongTime(locale, when.time()) +
      "  Centre " + cfreqText + " Hz" + "  Width " +
      QString::fromStdString(texts::ShownWidthText(sampleRate)) + " Hz  " +
      comment;
  // The comment stands last, so an overlong line loses the comment's end first.
  return line.left(kTitleMaxLength);
}

void DrawTitle(QImage& picture, const QRect& strip, const QString& line, const QFont& font) {
  QPainter painter(&picture);
  painter.fillRect(strip, Qt::white);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.setBackgroundMode(Qt::OpaqueMode);
  painter.setBackground(Qt::white);
  // A QRect made from two points includes both, hence the - 1.
  const QRect area(kTitleOrigin, QPoint(picture.width() - 1, picture.height() - 1));
  painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
}

}  // namespace analysis
