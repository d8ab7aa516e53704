#pragma once
// Writing a whole file as one change: the bytes go into a temporary file beside it, which is
// flushed to the disk (fsync) and then renamed over the old one. A reader sees the old file or
// the new one, never part of either; a write that fails (a full disk, a quota) leaves the old
// file whole and says why in words. A symbolic link stays and its target is replaced; an
// existing file keeps its permission bits, a new one gets 0666 less the umask; a target that
// is not a regular file is refused untouched.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What a symbolic link at the file's own name means. ReplaceTarget: the file it points to is
// replaced and the link stays (a user's link to where a file is kept). ReplaceLink: the link
// itself is replaced by the new file, and what it pointed to is not touched (a directory
// written unattended, where a link planted by somebody else must not choose what is written
// over).
enum class LinkAtName { ReplaceTarget, ReplaceLink };

// For a file written in pieces (rows as they come). Nothing reaches `path` until Commit.
class WholeFileWriter {
 public:
  explicit WholeFileWriter(std::string path, LinkAtName link = LinkAtName::ReplaceTarget);
  ~WholeFileWriter();  // a file not committed is dropped: the old one stays
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;

  // False once anything failed (the first reason is kept).
  bool Write(std::string_view data);
  // Flushes, closes and renames into place. The reason in words when the file could not be
  // written ("No space left on device"), nothing when it was.
  std::optional<std::string> Commit();
  // The first failure so far.
  const std::optional<std::string>& Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  void Fail(std::string reason);
  void Drop();

  std::string path_;    // as given
  std::string target_;  // what is replaced (a link's target)
  std::string temp_;
  int fd_ = -1;
  std::optional<std::string> error_;
  bool done_ = false;
};

// The whole of `data` as the file `path`; the reason in words when it could not be written.
std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view data,
                                          LinkAtName link = LinkAtName::ReplaceTarget);

}  // namespace platform
