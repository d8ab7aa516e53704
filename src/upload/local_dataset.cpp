/*
 * Turns directories on the station's disk into lists to upload from. One part reads a single
 * dataset's tree into relative paths and a byte total, and throws when the tree cannot be read
 * whole. The other scans the dataset root for observation directories whose day lies before today
 * and which hold no unclosed file. Dates are compared as strings, which works because YYYY-MM-DD
 * text sorts in calendar order.
 */
#include "local_dataset.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "remote_files.h"
#include "upload_queue.h"

namespace upload {
namespace {

namespace fs = std::filesystem;

// Finishes one directory level before it goes down, so a parent reaches out.directories before its
// children. The paths stored are relative to root; only reading and messages use the joined path.
void Walk(const fs::path& root, const fs::path& relative, LocalDataset& out) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(root / relative, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  if (ec)
    throw UploadFailure(FailureKind::Local,
                        "cannot read " + (root / relative).string() + ": " + ec.message());
  // Directory iteration has no defined order; sorting makes two reads of the same tree give the
  // same list.
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  std::vector<fs::path> subdirectories;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("tmp.", 0) == 0) continue;  // still being written: readers skip it too
    const fs::path path = relative / name;
    // symlink_status does not follow links, so a symbolic link is neither kind here and ends in
    // the throw below.
    const auto status = entry.symlink_status(ec);
    if (!ec && fs::is_directory(status)) {
      out.directories.push_back(path.string());
      subdirectories.push_back(path);
    } else if (!ec && fs::is_regular_file(status)) {
      const auto size = entry.file_size(ec);
      // ec stays set on leaving the loop, and the check after it turns that into the exception.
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

namespace {

// A file still being written, or a tree that cannot be read through: not a closed day.
bool HasUnclosedFile(const fs::path& dir) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind("tmp.", 0) == 0) return true;
  return bool(ec);
}

}  // namespace

std::vector<std::string> ClosedDatasetsOfDay(const std::string& datasetRoot,
                                             const std::string& date, const std::string& today) {
  std::vector<std::string> found;
  // A day equal to today is not over yet, so it gives an empty list without a look at the disk.
  if (date >= today) return found;
  std::error_code ec;
  for (fs::directory_iterator it(datasetRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path obs = it->path() / ("OBS" + date + "T00-00");
    std::error_code isDir;
    if (fs::is_directory(obs, isDir) && !HasUnclosedFile(obs))
      found.push_back(it->path().filename().string() + "/" + obs.filename().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> ClosedDatasetsFrom(const std::string& datasetRoot,
                                            const std::string& firstDate, const std::string& today,
                                            const std::set<std::string>& known) {
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator station(datasetRoot, ec), end; !ec && station != end;
       station.increment(ec)) {
    std::error_code inner;
    for (fs::directory_iterator obs(station->path(), inner); !inner && obs != end;
         obs.increment(inner)) {
      const std::string dataset =
          station->path().filename().string() + "/" + obs->path().filename().string();
      if (!ValidDatasetName(dataset) || known.count(dataset)) continue;
      const std::string date = DatasetDay(dataset);
      std::error_code isDir;
      // The string comparisons come first, so that the walk through the whole tree is made only
      // for days in range.
      if (date >= firstDate && date < today && fs::is_directory(obs->path(), isDir) &&
          !HasUnclosedFile(obs->path()))
        found.push_back(dataset);
    }
  }
  // Plain name order would group by station. By day, B/OBS2026-01-01T00-00 comes before
  // A/OBS2026-01-02T00-00; the name decides only within one day.
  std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
    return DatasetDay(a) != DatasetDay(b) ? DatasetDay(a) < DatasetDay(b) : a < b;
  });
  return found;
}

std::string UtcDate(std::int64_t utcMicros) {
  // The division drops the fraction of a second: 86'400'000'000 µs become 86400 s, which prints as
  // 1970-01-02.
  const std::time_t seconds = static_cast<std::time_t>(utcMicros / 1'000'000);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

}  // namespace upload
