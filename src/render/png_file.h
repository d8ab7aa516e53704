#pragma once
// A grey picture as an 8-bit greyscale PNG, written with libpng directly: a day's picture is
// 69,120 columns wide, and the general writer's search for the best filter of every row costs
// more than the whole analysis.

#include <QIODevice>
#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

namespace cli {

// Fills row y (0 at the top) of a grey picture: width bytes.
using GreyRows = std::function<void(int y, std::uint8_t* row)>;

// The PNG library's own limit on a picture's width and height, which its readers keep to.
inline constexpr std::uint32_t kPngMaxSide = 1'000'000;

// A grey picture of width x height, its rows asked for top to bottom as they are written.
// False with the reason in error when the write fails.
bool WriteGreyPngRows(int width, int height, const GreyRows& rows, QIODevice& out, std::string& error);

// image must be Format_Grayscale8. False with the reason in error when the write fails.
bool WriteGreyPng(const QImage& image, QIODevice& out, std::string& error);

}  // namespace cli
