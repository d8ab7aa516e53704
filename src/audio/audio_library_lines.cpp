#include "audio_library_lines.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace board {

namespace {

// PortAudio's failed-call line: "Expression '" EXPR "' failed in '" FILE "', line: " N.
constexpr std::string_view kStart = "Expression '";
constexpr std::string_view kFailedIn = "' failed in '";
constexpr std::string_view kLineNumber = "', line: ";

// The start of a line that, with more to come, may still be one of them.
bool MayBecomeDebugLine(std::string_view start) {
  return start.size() < kStart.size() ? kStart.starts_with(start) : start.starts_with(kStart);
}

}  // namespace

bool IsAudioLibraryDebugLine(std::string_view line) {
  if (!line.starts_with(kStart)) return false;
  const std::size_t failed = line.find(kFailedIn, kStart.size());
  if (failed == std::string_view::npos) return false;
  const std::size_t at = line.rfind(kLineNumber);
  if (at == std::string_view::npos || at < failed + kFailedIn.size()) return false;
  const std::string_view number = line.substr(at + kLineNumber.size());
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

std::string PassOtherLines(std::string& held, std::string_view text) {
  std::string pending = std::move(held);
  held.clear();
  pending.append(text);
  std::string out;
  std::size_t start = 0;
  while (start < pending.size()) {
    const std::size_t end = pending.find('\n', start);
    const std::string_view line(pending.data() + start,
                                (end == std::string::npos ? pending.size() : end) - start);
    if (end == std::string::npos) {
      // A line not ended yet: kept back only while it may still be one to leave out.
      if (MayBecomeDebugLine(line)) {
        held.assign(line);
      } else {
        out.append(line);
      }
      break;
    }
    if (!IsAudioLibraryDebugLine(line)) {
      out.append(line);
      out.push_back('\n');
    }
    start = end + 1;
  }
  return out;
}

AudioLibraryLines::AudioLibraryLines() {
  const cookie_io_functions_t functions{nullptr, &AudioLibraryLines::Write, nullptr, nullptr};
  filtered_ = fopencookie(this, "w", functions);
  if (filtered_ == nullptr) return;  // then the lines show, and nothing else changes
  std::setvbuf(filtered_, nullptr, _IONBF, 0);
  original_ = stderr;
  stderr = filtered_;
}

AudioLibraryLines::~AudioLibraryLines() {
  if (filtered_ == nullptr) return;
  stderr = original_;
  std::fclose(filtered_);
  WriteOut(held_);
}

ssize_t AudioLibraryLines::Write(void* self, const char* data, std::size_t size) {
  auto* filter = static_cast<AudioLibraryLines*>(self);
  filter->WriteOut(PassOtherLines(filter->held_, std::string_view(data, size)));
  return static_cast<ssize_t>(size);
}

void AudioLibraryLines::WriteOut(const std::string& text) const {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // as the C library's own stream: a write that fails is dropped
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace board
