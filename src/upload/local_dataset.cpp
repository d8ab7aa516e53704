#include "local_dataset.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "remote_files.h"

namespace upload {
namespace {

namespace fs = std::filesystem;

void Walk(const fs::path& root, const fs::path& relative, LocalDataset& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(root / relative, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  if (ec)
    throw UploadFailure(FailureKind::Local,
                        "cannot read " + (root / relative).string() + ": " + ec.message());
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  std::vector<fs::path> subdirectories;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("tmp.", 0) == 0) continue;  // still being written: readers skip it too
    const fs::path path = relative / name;
    const auto status = entry.symlink_status(ec);
    if (!ec && fs::is_directory(status)) {
      out.directories.push_back(path.string());
      subdirectories.push_back(path);
    } else if (!ec && fs::is_regular_file(status)) {
      const auto size = entry.file_size(ec);
      if (ec) break;
      out.files.push_back({path.string(), size});
      out.bytes += size;
    } else {
      throw UploadFailure(FailureKind::Local,
                          (root / path).string() + " is neither a file nor a directory");
    }
  }
  if (ec)
    throw UploadFailure(FailureKind::Local,
                        "cannot read " + (root / relative).string() + ": " + ec.message());
  for (const fs::path& sub : subdirectories) Walk(root, sub, out);
}

}  // namespace

LocalDataset ReadLocalDataset(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    throw UploadFailure(FailureKind::Local, "the dataset " + dir + " is not there");
  LocalDataset dataset;
  Walk(dir, {}, dataset);
  return dataset;
}

}  // namespace upload
