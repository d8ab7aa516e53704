#pragma once
// The station's files as the web page serves them: opened one folder at a time below the output
// directory, never through a symbolic link, and only when they are what their name says
// (a folder or a regular file).

#include <optional>
#include <string>
#include <vector>

namespace web {

// An open file descriptor, closed when it goes.
class FileHandle {
 public:
  explicit FileHandle(int fd = -1) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();
  int Fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release();

 private:
  int fd_;
};

// The regular file root/parts[0]/…/parts[n−1] opened for reading, each part a plain name
// that is not a link; no handle when there is none such.
FileHandle OpenRegularUnder(const std::string& root, const std::vector<std::string>& parts,
                            long long& size);
// The names in the folder root/parts… that pass `keep` and are folders (wantFolders) or
// regular files, sorted; nothing when the folder is not there.
std::optional<std::vector<std::string>> ListUnder(const std::string& root,
                                                   const std::vector<std::string>& parts,
                                                   bool (*keep)(const std::string&),
                                                   bool wantFolders);

}  // namespace web
