#pragma once
// Fonts and text need a QGuiApplication; the tests make one, offscreen, on first use.

#include <QGuiApplication>
#include <memory>

namespace analysis::testing {

inline void EnsureGuiApp() {
  if (QGuiApplication::instance()) return;
  static int argc = 1;
  static char name[] = "analysis_tests";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static auto app = std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace analysis::testing
