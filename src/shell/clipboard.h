#pragma once
// The dopplergram on the clipboard, as a picture.

#include <QImage>
#include <optional>

class QClipboard;

namespace shell {

// Whether the clipboard holds a picture that Paste can take.
bool ClipboardHasPicture(const QClipboard& clipboard);

// Puts picture on the clipboard.
void CopyPicture(const QImage& picture, QClipboard& clipboard);

// The clipboard's picture fitted to the dopplergram (FitPicture), in format; no value when the
// clipboard holds none.
std::optional<QImage> PastedPicture(const QClipboard& clipboard, QImage::Format format);

// Edit > Paste: the clipboard's picture, fitted, replaces picture (in its format). Returns
// whether it did; the next column and the pause are the caller's and stay as they are.
bool PasteDopplergram(const QClipboard& clipboard, QImage& picture);

}  // namespace shell
