#pragma once
// The title strip at the foot of a dopplergram picture: one line with the date and time, the
// centre frequency, the scan width and the user's comment, black on white.

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

namespace analysis {

inline constexpr int kTitleMaxLength = 255;    // [characters]
inline constexpr QPoint kTitleOrigin{3, 220};  // [px] top-left corner of the text

// Date and time (system short date, a blank, long time), "  Centre ", cfreqText, " Hz",
// "  Width ", 0.8 x sampleRate in general form, " Hz  ", comment; cut to 255 characters.
QString TitleLine(const QDateTime& when, const QString& cfreqText, double sampleRate,
                  const QString& comment);

// Fills strip with white and writes line from kTitleOrigin, black on white, in font.
void DrawTitle(QImage& picture, const QRect& strip, const QString& line, const QFont& font);

}  // namespace analysis
