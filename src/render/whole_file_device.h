#pragma once
// platform::WholeFileWriter as a QIODevice, for the encoders that write to one: the file is
// replaced whole when Commit is called, and left as it was otherwise.

#include <QIODevice>
#include <optional>
#include <string>
#include <string_view>

#include "whole_file.h"

namespace cli {

class WholeFileDevice final : public QIODevice {
 public:
  explicit WholeFileDevice(const std::string& path) : writer_(path) {
    if (!writer_.Error()) open(QIODevice::WriteOnly);
  }
  // The reason in words when the file could not be written, nothing when it was.
  std::optional<std::string> Commit() {
    if (isOpen()) close();
    return writer_.Commit();
  }
  const std::optional<std::string>& Error() const { return writer_.Error(); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    return writer_.Write(std::string_view(data, static_cast<std::size_t>(size))) ? size : -1;
  }

 private:
  platform::WholeFileWriter writer_;
};

}  // namespace cli
