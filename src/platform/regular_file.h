#pragma once
// Opening the files the programs read and write. Only regular files are taken: a FIFO, a
// device or a directory is refused with a message, and the check opens without blocking
// first, so a FIFO with nobody at its other end cannot hold the program in open(). A file
// opened for writing is never reached through a symbolic link at its own name (another user
// who can plant one in a shared directory must not choose what the program writes over).
// Whole files written at once: whole_file.h.

#include <string>
#include <string_view>

namespace platform {

// A descriptor that closes itself.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over; this object is empty afterwards.
  int release();

 private:
  int fd_ = -1;
};

// Opens an existing regular file for reading (blocking reads from then on). An empty
// descriptor with the reason in `error` otherwise; `missing` tells a file that is not
// there from one that cannot be had.
FileDescriptor OpenRegularForReading(const std::string& path, std::string& error,
                                     bool* missing = nullptr);

// Opens a regular file for writing, creating it (mode 0666 less the umask) when missing
// and emptying it when `truncate` is set. An existing file that is not regular, or a
// symbolic link at `path`, is refused untouched.
FileDescriptor OpenRegularForWriting(const std::string& path, bool truncate, std::string& error);

// The same for adding at the end (O_APPEND): every write lands at the file's end.
FileDescriptor OpenRegularForAppending(const std::string& path, std::string& error);


// Reads a whole regular file of at most `maxBytes` bytes into `text`. False with the reason
// in `error` when it cannot be read or is larger.
bool ReadWholeFile(int fd, std::size_t maxBytes, std::string& text, std::string& error);

// Writes all of `data`, going on after short writes and signals; false (errno set, ENOSPC
// for a write that took nothing) when a write fails. `written` [bytes], when given, is how
// much went through, so that a caller can cut a half record off again.
bool WriteAll(int fd, const void* data, std::size_t size, std::size_t* written = nullptr);

}  // namespace platform
