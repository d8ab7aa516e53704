#pragma once
// The raw log: every decoded word as three bytes, bits 23-16, 15-8, 7-0. Words are
// gathered in memory and written out after each batch of received bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dsplink {

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Creates (or truncates) the file and starts logging. The error text when it cannot be
  // created or is not a regular file (refused without blocking); logging then stays off.
  std::optional<std::string> Create(const std::string& path);
  // Writes out what is gathered and stops logging. The error text if that fails.
  std::optional<std::string> Close();
  bool Logging() const { return fd_ >= 0; }
  // Words written to the file since it was created.
  std::uint64_t WordsLogged() const { return written_; }
  const std::string& Path() const { return path_; }

  // Gathers the low 24 bits of w, high byte first. Nothing while logging is off.
  void LogWord(std::int32_t w) {
    if (fd_ < 0) return;
    const auto u = static_cast<std::uint32_t>(w);
    pending_.push_back(static_cast<std::uint8_t>(u >> 16));
    pending_.push_back(static_cast<std::uint8_t>(u >> 8));
    pending_.push_back(static_cast<std::uint8_t>(u));
  }
  // Writes out what is gathered. A write that fails (disk full, file gone) cuts the file back
  // to its last whole word, closes it, stops logging and keeps the error for TakeError().
  void Flush();
  // The error of a failed write, once; nullopt when there is none.
  std::optional<std::string> TakeError();

 private:
  bool WritePending(std::string& error);

  static constexpr std::size_t kBytesPerWord = 3;

  int fd_ = -1;
  std::string path_;
  std::size_t fileBytes_ = 0;  // [bytes] whole words known to be in the file
  std::vector<std::uint8_t> pending_;
  std::uint64_t written_ = 0;  // [words]
  std::optional<std::string> error_;
};

}  // namespace dsplink
