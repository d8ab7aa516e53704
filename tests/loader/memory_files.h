#pragma once
// Load files for tests, built in memory, and an opener that hands them to the loader while
// counting what the loader does with them.

#include <memory>
#include <vector>

#include "cld_writer.h"
#include "load_file.h"

namespace loader::test {

struct FileUse {
  int opens = 0;
  int seeks = 0;
  std::size_t bytesRead = 0;
  bool open = false;  // a file handed out and not yet released
};

class CountingFile final : public LoadFile {
 public:
  CountingFile(std::vector<std::uint8_t> bytes, std::shared_ptr<FileUse> use)
      : file_(std::move(bytes)), use_(std::move(use)) {
    ++use_->opens;
    use_->open = true;
  }
  ~CountingFile() override { use_->open = false; }
  std::int64_t Read(std::uint8_t* data, std::size_t count) override {
    const auto n = file_.Read(data, count);
    use_->bytesRead += static_cast<std::size_t>(n);
    return n;
  }
  bool Seek(std::uint64_t offset) override {
    ++use_->seeks;
    return file_.Seek(offset);
  }

 private:
  MemoryLoadFile file_;
  std::shared_ptr<FileUse> use_;
};

// An opener for one in-memory file (any name), or none (nullopt: "cannot be opened").
inline LoadFileOpener OpenerFor(std::optional<std::vector<std::uint8_t>> bytes,
                                std::shared_ptr<FileUse> use = std::make_shared<FileUse>()) {
  return [bytes = std::move(bytes), use](const std::string&) -> std::unique_ptr<LoadFile> {
    if (!bytes) return nullptr;
    return std::make_unique<CountingFile>(*bytes, use);
  };
}

inline mkcld::Section Plain(std::int32_t space, std::int32_t address,
                            std::vector<std::uint32_t> words) {
  mkcld::Section s;
  s.name = ".data";
  s.memorySpace = space;
  s.loadAddress = address;
  s.words = std::move(words);
  return s;
}

inline mkcld::Section Repeat(std::int32_t space, std::int32_t address, std::int32_t count,
                             std::vector<std::uint32_t> words) {
  mkcld::Section s = Plain(space, address, std::move(words));
  s.repeatBlock = true;
  s.repeatCount = count;
  return s;
}

// Words 1, 2, 3, ... n (distinct, so that order shows).
inline std::vector<std::uint32_t> Counting(std::size_t n, std::uint32_t first = 1) {
  std::vector<std::uint32_t> w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = first + static_cast<std::uint32_t>(i);
  return w;
}

}  // namespace loader::test
