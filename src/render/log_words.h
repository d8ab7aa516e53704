#pragma once
// A raw log's words, three bytes each, high byte first, read in large blocks: the file is
// never loaded whole. A part word at the end is left out.

#include <cstdio>
#include <string>
#include <vector>

#include "recorded_words.h"

namespace cli {

class LogWords final : public WordSource {
 public:
  // Throws RenderError for a file that cannot be opened or is not a regular file.
  explicit LogWords(const std::string& path);
  ~LogWords() override;
  LogWords(const LogWords&) = delete;
  LogWords& operator=(const LogWords&) = delete;

  std::size_t Read(std::int32_t* out, std::size_t max) override;
  std::uint64_t TotalWords() const override { return words_; }
  // Bytes after the last whole word.
  unsigned PartWordBytes() const { return partBytes_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  std::uint64_t words_ = 0;
  std::uint64_t wordsRead_ = 0;
  unsigned partBytes_ = 0;
  std::vector<unsigned char> buffer_;
};

}  // namespace cli
