/*
 * Reads a raw log in order and hands out its words as signed 32-bit numbers. The constructor fixes
 * the count of whole words from the file's size, and Read stops at that count, so bytes appended
 * later are not read. A file that shrinks meanwhile makes Read throw.
 */
#include "log_words.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "render.h"

namespace cli {
namespace {
constexpr std::size_t kBytesPerWord = 3;
constexpr std::size_t kBlockWords = 1 << 16;
}  // namespace

LogWords::LogWords(const std::string& path) : path_(path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw RenderError("cannot read " + path + ": " + std::strerror(errno));
  // Checked before opening: fopen on a named pipe would wait for a writer.
  if (!S_ISREG(st.st_mode)) throw RenderError(path + " is not a regular file");
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) throw RenderError("cannot read " + path + ": " + std::strerror(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  words_ = size / kBytesPerWord;
  partBytes_ = static_cast<unsigned>(size % kBytesPerWord);
  buffer_.resize(kBlockWords * kBytesPerWord);
}

LogWords::~LogWords() {
  if (file_) std::fclose(file_);
}

std::size_t LogWords::Read(std::int32_t* out, std::size_t max) {
  // The kBlockWords limit keeps the read within buffer_, however large max is.
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>({max, kBlockWords, words_ - wordsRead_}));
  if (n == 0) return 0;
  if (std::fread(buffer_.data(), kBytesPerWord, n, file_) != n)
    throw RenderError("cannot read " + path_ + ": " +
                      (std::ferror(file_) ? std::strerror(errno) : "it became shorter"));
  const unsigned char* b = buffer_.data();
  for (std::size_t i = 0; i < n; ++i, b += kBytesPerWord) {
    const std::uint32_t u = (std::uint32_t{b[0]} << 16) | (std::uint32_t{b[1]} << 8) | b[2];
    // Flipping bit 23 and subtracting its value extends the sign: 0xFFFFFF becomes 0x7FFFFF, then
    // -1.
    out[i] = static_cast<std::int32_t>(u ^ 0x800000u) - 0x800000;  // sign of bit 23
  }
  wordsRead_ += n;
  return n;
}

}  // namespace cli
