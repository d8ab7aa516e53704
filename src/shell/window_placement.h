#pragma once
// Where the program's own windows open.

class QWidget;

namespace shell {

// Puts window's client area in the middle of its screen's free area. The client rectangle
// is used, not the frame: before a window is first mapped its frame is not known yet, and
// centring a frame that is known on one show and not on another moves the window each time.
void CentreOnScreen(QWidget& window);

}  // namespace shell
