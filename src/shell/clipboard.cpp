/*
 * Moves pictures between the clipboard and the dopplergram, with FitPicture bringing a pasted one
 * to size and format.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QMimeData>
#include <utility>

#include "dopplergram_files.h"

namespace shell {

bool ClipboardHasPicture(const QClipboard& clipboard) {
  const QMimeData* data = clipboard.mimeData();
  return data != nullptr && data->hasImage();
}

void CopyPicture(const QImage& picture, QClipboard& clipboard) {
  clipboard.setImage(picture);
}

std::optional<QImage> PastedPicture(const QClipboard& clipboard, QImage::Format format) {
  if (!ClipboardHasPicture(clipboard)) return std::nullopt;
  const QImage image = clipboard.image();
  // An offered image format does not guarantee data that decodes, so the image itself is tested
  // too.
  if (image.isNull()) return std::nullopt;
  return FitPicture(image, format);
}

bool PasteDopplergram(const QClipboard& clipboard, QImage& picture) {
  auto pasted = PastedPicture(clipboard, picture.format());
  // On failure picture is left as it was.
  if (!pasted) return false;
  picture = std::move(*pasted);
  return true;
}

}  // namespace shell
