#pragma once
// A day's dataset on the station's disk, as it is sent: its directories and files under the
// day's directory, in name order, without the files a writer has not closed (tmp.*).

#include <cstdint>
#include <string>
#include <vector>

namespace upload {

struct LocalDataset {
  std::vector<std::string> directories;  // relative paths, parents before children
  struct File {
    std::string path;        // relative to the day's directory
    std::uint64_t size = 0;  // [B]
  };
  std::vector<File> files;
  std::uint64_t bytes = 0;  // [B] all files together
};

// Reads the tree under `dir`; throws UploadFailure (Local) when it cannot be read whole, or
// holds anything but directories and regular files.
LocalDataset ReadLocalDataset(const std::string& dir);

}  // namespace upload
