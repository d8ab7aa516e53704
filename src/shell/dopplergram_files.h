#pragma once
// Dopplergram files: the picture written as a 24-bit Windows bitmap with a title strip at its
// foot, and bitmaps read back into the picture; and the rule that keeps the comment within
// the strip.

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

namespace analysis {
class Dopplergram;
}

namespace shell {

class Ui;

constexpr int kPictureWidth = 632;   // [px] Image1
constexpr int kPictureHeight = 237;  // [px]
// Rows 220..236, columns 0..630: the last column stays as the lines left it.
constexpr QRect kTitleStrip{QPoint(0, 220), QPoint(630, 236)};
constexpr QPoint kTitleOrigin{3, 220};  // [px] top-left corner of the text
constexpr int kTitleMaxLength = 255;    // [characters]
constexpr int kCommentMaxLength = 80;   // [characters]
constexpr int kCommentMaxWidth = 280;   // [px] in the picture's font

// Date and time (system short date, a blank, long time), "  Centre ", cfreqText, " Hz",
// "  Width ", 0.8 x sampleRate in general form, " Hz  ", comment; cut to 255 characters.
QString TitleLine(const QDateTime& now, const QString& cfreqText, double sampleRate,
                  const QString& comment);

// Fills the title strip with white and writes line into it, black on white, in font.
void DrawTitle(QImage& picture, const QString& line, const QFont& font);

// Writes picture as a 24-bit Windows bitmap under fileName, as it stands (no extension is
// added). On failure returns false with the reason in error.
bool WriteDopplergram(const QImage& picture, const QString& fileName, QString& error);

// Reads a Windows bitmap and fits it to the picture (FitPicture). No value, and the reason
// in error, for a file that cannot be read, is no bitmap or is beyond the reader's limit.
std::optional<QImage> ReadDopplergram(const QString& fileName, QImage::Format format,
                                      QString& error);

// A loaded or pasted image as the picture: a copy of a 632 x 237 one, otherwise placed at the
// top left of a white picture and cut to its size, so that new columns land inside it.
QImage FitPicture(const QImage& source, QImage::Format format);

// Whether a character typed into the comment goes in: control characters always do,
// printable ones only while text is at most kCommentMaxWidth wide in font.
bool CommentAccepts(const QString& text, QChar key, const QFont& font);

// File > Open ("Load Dopplergram", *.bmp): after the dialog the display is paused, then the
// bitmap is read in the live picture's format; it replaces the picture, and the next line
// scrolls it from its right edge. A file that cannot be loaded is reported and nothing is
// returned (the picture stays as it is).
std::optional<QImage> OpenDopplergram(Ui& ui, QImage::Format format,
                                      const std::function<void(bool)>& SetPaused);

// File > Save ("Save Dopplergram", *.bmp): titleLine is asked for once the name is chosen and
// drawn into a copy of the live picture (as it is then), which `keep` makes the live picture;
// then it is written under the name as given. Returns whether the picture changed (the title
// is drawn even when the write fails).
bool SaveDopplergram(Ui& ui, const QImage& live, const std::function<QString()>& titleLine,
                     const std::function<void(const QImage&)>& keep);

// Edit1's key press: a printable character that would overflow the strip is swallowed
// (key set to 0) with a beep.
void CommentKeyPress(Ui& ui, const QString& text, QChar& key);

}  // namespace shell
