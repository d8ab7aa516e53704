#pragma once
// A pseudo-terminal for serial tests: the test holds the master side, the code under test
// opens the slave side by its name. Empty (master() < 0, no slave name) when one cannot be
// had, which tests assert on.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class PtyPair {
 public:
  // `flags` are added to O_RDWR | O_NOCTTY for the master side.
  explicit PtyPair(int flags = O_NONBLOCK) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | flags);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) == 0) slave_ = name;
  }
  ~PtyPair() { CloseMaster(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int master() const { return master_; }
  const std::string& slave() const { return slave_; }
  bool ok() const { return master_ >= 0 && !slave_.empty(); }
  // The far end hangs up.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  // Reads from the master until `count` bytes came or the line stays quiet for a while.
  std::vector<std::uint8_t> ReadMaster(std::size_t count) {
    std::vector<std::uint8_t> got;
    while (got.size() < count) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      std::uint8_t buffer[512];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      got.insert(got.end(), buffer, buffer + n);
    }
    return got;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

}  // namespace testsupport
