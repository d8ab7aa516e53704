#pragma once
// The audio library's own debugging lines kept off the terminal. PortAudio's ALSA code prints
// "Expression '...' failed in '...', line: N" on standard error whenever a call of its own
// fails: three of them each time a sound server or card goes away, from its own thread,
// before any of its functions returns to us. The loss itself is told once by the audio source
// in our words, and the library gives no way to turn its printing off (its print hook is not
// exported by the shared library).
//
// So while an AudioLibraryLines lives, the C library's stderr stream (the one the audio
// library writes to) is replaced by one that passes everything through at once, unbuffered,
// to file descriptor 2, except lines of exactly that shape. Whatever writes to the descriptor
// itself (a crash report, a sanitizer) or through a stream bound earlier (std::cerr) goes
// straight out as before, and nothing is reordered: the filter is a function on the writer's
// own thread, not a process or a pipe.

#include <cstdio>
#include <string>
#include <string_view>

namespace board {

// Whether `line` (without its newline) is one of the audio library's "Expression ... failed"
// lines.
bool IsAudioLibraryDebugLine(std::string_view line);

// Takes the lines out of `text`, written in pieces: `held` keeps the start of a line that may
// still become one of them until its end comes. Returns what is to be written now.
std::string PassOtherLines(std::string& held, std::string_view text);

class AudioLibraryLines {
 public:
  // Call at the program's start, before any thread exists: stderr is a plain variable of the
  // C library, read by every writer at each write.
  AudioLibraryLines();
  // Puts the C library's own stderr back, after writing out what is held.
  ~AudioLibraryLines();
  AudioLibraryLines(const AudioLibraryLines&) = delete;
  AudioLibraryLines& operator=(const AudioLibraryLines&) = delete;

 private:
  static ssize_t Write(void* self, const char* data, std::size_t size);
  void WriteOut(const std::string& text) const;

  std::FILE* original_ = nullptr;
  std::FILE* filtered_ = nullptr;
  std::string held_;  // guarded by the stream's own lock, as every stdio call takes it
};

}  // namespace board
