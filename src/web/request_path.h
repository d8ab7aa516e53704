#pragma once
// What a request's path asks for, read from the path as the client sent it (never unescaped):
// only names the station itself makes pass, so that no request can reach a file the station did
// not write there (no "..", no escapes, no absolute or doubled slashes).

#include <string>
#include <vector>

namespace web {

enum class Resource {
  kNotFound,
  kPage,          // /
  kAsset,         // /app.js, /style.css
  kStation,       // /api/station.json
  kEvents,        // /events
  kLatest,        // /latest.png, /CH/latest.png
  kLivePicture,   // /CH/live.png
  kPeaks,         // /CH/peaks.json
  kArchive,       // /archive/, /archive/CH/, /archive/CH/DAY/, /archive/CH/DAY/FILE
};

struct Request {
  Resource resource = Resource::kNotFound;
  std::string channel;  // empty for the station's first channel
  std::string day;      // YYYY-MM-DD
  std::string file;     // a picture or CSV file name
  std::string asset;
};

// A channel's name as the station takes it: [A-Za-z0-9_-], 1..64 characters.
bool IsChannelName(const std::string& name);
// A day folder's name: YYYY-MM-DD.
bool IsDayName(const std::string& name);
// A file the archive serves: a name of the station's own form ending in .png or .csv.
bool IsArchiveFileName(const std::string& name);

// The resource named by `path` (the request target before any "?").
Request ParseRequestPath(const std::string& path);

}  // namespace web
