/*
 * Writes times and dates in the given locale's own formats; the caption takes its time part from
 * LongTime.
 */
#include "local_time_text.h"

namespace texts {

QString LongTime(const QLocale& locale, const QTime& time) {
  QString format = locale.timeFormat(QLocale::LongFormat);
  // Qt marks the time zone with t; the blank left beside it is trimmed below.
  format.remove(QLatin1Char('t'));
  return locale.toString(time, format.trimmed());
}

QString CaptionText(const QLocale& locale, const QDateTime& now) {
  return locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral("  Quenmark  ") +
         LongTime(locale, now.time());
}

}  // namespace texts
