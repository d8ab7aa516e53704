#pragma once
// The peak log file: the header, then one CSV row per tick, each written out at once so that a
// reader can follow the file while it grows.

#include <sys/types.h>

#include <optional>
#include <string>

#include "peak_row.h"

namespace peaklog {

class PeakLog {
 public:
  PeakLog() = default;
  ~PeakLog();
  PeakLog(const PeakLog&) = delete;
  PeakLog& operator=(const PeakLog&) = delete;

  // Creates (or truncates) the file, writes the header and starts logging. The error text when
  // the file cannot be created, is not a regular file or takes no header; logging then stays
  // off.
  std::optional<std::string> Create(const std::string& path);
  // Stops logging. The error text if closing fails.
  std::optional<std::string> Close();
  bool Logging() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // Writes one row; a row that is no measurement (not Valid) is left out. A write that fails (disk full, file gone) cuts the file back to its last
  // whole row, closes it, stops logging and keeps the error for TakeError(). Nothing while
  // logging is off.
  void Write(const PeakRow& row);
  // The error of a failed write, once; nullopt when there is none.
  std::optional<std::string> TakeError();

 private:
  // Writes the whole text, or cuts the file back to `whole_` and gives the error text.
  std::optional<std::string> WriteAll(const std::string& text);

  int fd_ = -1;
  std::string path_;
  off_t whole_ = 0;  // [byte] length of the file up to its last whole line
  std::optional<std::string> error_;
};

}  // namespace peaklog
