#pragma once
// A grey picture as an 8-bit greyscale PNG, written with libpng directly: a day's picture is
// 69,120 columns wide, and the general writer's search for the best filter of every row costs
// more than the whole analysis.

#include <QIODevice>
#include <QImage>
#include <string>

namespace cli {

// image must be Format_Grayscale8. False with the reason in error when the write fails.
bool WriteGreyPng(const QImage& image, QIODevice& out, std::string& error);

}  // namespace cli
