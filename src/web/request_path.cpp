/*
 * Turns a raw request path into a Request by matching its segments against fixed names and name
 * patterns. Split cuts the path, the name checks pass or refuse the variable parts, and
 * ParseRequestPath fills in just the fields the path names. What fits no form stays kNotFound. The
 * day and file checks also filter the folder entries in the archive's listings.
 */
#include "request_path.h"

#include <algorithm>
#include <cctype>

namespace web {
namespace {

bool IsNameChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; }

// The path's segments between slashes; false when it does not start with one.
bool Split(const std::string& path, std::vector<std::string>& segments, bool& trailingSlash) {
  if (path.empty() || path[0] != '/') return false;
  segments.clear();
  std::size_t start = 1;
  // With <= a final slash yields one last empty segment, which marks it: "/a/" gives "a" and "".
  // "/" gives just "", so no segments are left after the pop.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  trailingSlash = !segments.empty() && segments.back().empty();
  if (trailingSlash) segments.pop_back();
  // An empty segment inside the path is a doubled slash.
  return std::none_of(segments.begin(), segments.end(), [](const auto& s) { return s.empty(); });
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool IsChannelName(const std::string& name) {
  return !name.empty() && name.size() <= 64 &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return IsNameChar(c); });
}

// Checks the form and not the calendar: 2024-13-45 passes, and is found only if such a folder
// exists.
bool IsDayName(const std::string& name) {
  if (name.size() != 10 || name[4] != '-' || name[7] != '-') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i != 4 && i != 7 && !std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

bool IsArchiveFileName(const std::string& name) {
  if (name.size() > 128 || !(EndsWith(name, ".png") || EndsWith(name, ".csv"))) return false;
  // The ending checked above guarantees at least four characters, so name[0] exists; ".png" alone
  // fails here.
  if (!IsNameChar(static_cast<unsigned char>(name[0]))) return false;
  // Dots only between name characters (a rotated "DAY.csv.1" is not served; ".." never is).
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = name[i];
    if (c == '.') {
      if (i + 1 >= name.size() || name[i + 1] == '.') return false;
    } else if (!IsNameChar(c)) {
      return false;
    }
  }
  return true;
}

Request ParseRequestPath(const std::string& path) {
  std::vector<std::string> s;
  bool slash = false;
  Request r;
  if (!Split(path, s, slash)) return r;
  const std::size_t n = s.size();
  if (n == 0) {
    r.resource = Resource::kPage;
  } else if (n == 1 && !slash && (s[0] == "app.js" || s[0] == "style.css")) {
    r.resource = Resource::kAsset;
    r.asset = s[0];
  } else if (n == 1 && !slash && s[0] == "events") {
    r.resource = Resource::kEvents;
  } else if (n == 1 && !slash && s[0] == "latest.png") {
    r.resource = Resource::kLatest;
  } else if (n == 2 && !slash && s[0] == "api" && s[1] == "station.json") {
    // "archive" and "api" also fit a channel's name and are kept out, so "/archive/latest.png" is
    // not taken for a channel's picture.
    r.resource = Resource::kStation;
  } else if (n == 2 && !slash && IsChannelName(s[0]) && s[0] != "archive" && s[0] != "api") {
    if (s[1] == "latest.png") r.resource = Resource::kLatest;
    if (s[1] == "live.png") r.resource = Resource::kLivePicture;
    if (s[1] == "peaks.json") r.resource = Resource::kPeaks;
    if (r.resource != Resource::kNotFound) r.channel = s[0];
  } else if (s[0] == "archive" && n <= 4) {
    // A folder needs its closing slash and a file must have none, since the listings link by
    // relative names: from "/archive/CH/" the link "2024-05-01/" leads to
    // "/archive/CH/2024-05-01/".
    const bool ok = (n == 1 && slash) || (n >= 2 && IsChannelName(s[1]) && n == 2 && slash) ||
                    (n >= 3 && IsChannelName(s[1]) && IsDayName(s[2]) &&
                     ((n == 3 && slash) || (n == 4 && !slash && IsArchiveFileName(s[3]))));
    if (ok) {
      r.resource = Resource::kArchive;
      if (n >= 2) r.channel = s[1];
      if (n >= 3) r.day = s[2];
      if (n >= 4) r.file = s[3];
    }
  }
  return r;
}

}  // namespace web
