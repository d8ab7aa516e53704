#pragma once
// Local date and time as the user's regional settings write them: the window's caption clock
// and the title line of a saved dopplergram read the same.

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace texts {

// The system's long time format, without a time zone.
QString LongTime(const QLocale& locale, const QTime& time);
// The window's caption: short date, "  Quenmark  ", long time.
QString CaptionText(const QLocale& locale, const QDateTime& now);

}  // namespace texts
