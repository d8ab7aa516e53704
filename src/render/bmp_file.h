#pragma once
// A grey picture as a 24-bit Windows bitmap, as File > Save writes one, its rows asked for as
// they are written (bottom to top, the format's order): a long picture is never held whole.

#include <QIODevice>
#include <cstdint>
#include <string>

#include "png_file.h"

namespace cli {

// The bitmap's file size for a picture of width x height [bytes]; the format holds up to
// 2^32 - 1.
std::uint64_t BmpFileSize(std::uint64_t width, std::uint64_t height);

// False with the reason in error when the write fails.
bool WriteGreyBmpRows(int width, int height, const GreyRows& rows, QIODevice& out, std::string& error);

}  // namespace cli
