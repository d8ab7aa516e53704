/*
 * Centres a window in the screen area that panels leave free, falling back to the primary screen
 * and doing nothing without one.
 */
#include "window_placement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace shell {

void CentreOnScreen(QWidget& window) {
  const QScreen* screen = window.screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect client(QPoint(0, 0), window.size());
  client.moveCenter(screen->availableGeometry().center());
  window.setGeometry(client);
}

}  // namespace shell
