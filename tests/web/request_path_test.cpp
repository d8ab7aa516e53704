/*
 * Runs ParseRequestPath over a table of request paths and compares each field of the parsed
 * Request with the expected one. The first rows are paths that name something to serve; the rest
 * must come back as kNotFound. The test creates no files and no server, so the accepted archive
 * rows pass on the form of their text alone.
 */
#include "request_path.h"

#include <gtest/gtest.h>

namespace web {
namespace {

struct PathCase {
  const char* path;
  Resource resource;
  // A row may stop after the resource. The fields it leaves out keep these defaults and are still
  // compared, so a refused path is checked for leftovers of a partial parse too.
  const char* channel = "";
  const char* day = "";
  const char* file = "";
};

class RequestPaths : public ::testing::TestWithParam<PathCase> {};

// EXPECT rather than ASSERT lets one row report each field that differs. The streamed path
// identifies the row, since the generated test names carry just its index.
TEST_P(RequestPaths, NameOnlyWhatTheStationMakes) {
  const PathCase& c = GetParam();
  const Request r = ParseRequestPath(c.path);
  EXPECT_EQ(r.resource, c.resource) << c.path;
  EXPECT_EQ(r.channel, c.channel) << c.path;
  EXPECT_EQ(r.day, c.day) << c.path;
  EXPECT_EQ(r.file, c.file) << c.path;
}

// Slashes count: "/archive/" is accepted but "/archive" is refused, while "/events" is accepted
// and "/events/" is not. An archive path splits by position, so
// "/archive/main/2027-01-03/20270103T0010Z.png" gives channel main, day 2027-01-03 and the
// picture's name as file. Paths with percent escapes are refused rather than decoded.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestPaths,
    ::testing::Values(
        PathCase{"/", Resource::kPage}, PathCase{"/app.js", Resource::kAsset},
        PathCase{"/events", Resource::kEvents}, PathCase{"/latest.png", Resource::kLatest},
        PathCase{"/api/station.json", Resource::kStation},
        PathCase{"/WWV10/latest.png", Resource::kLatest, "WWV10"},
        PathCase{"/WWV10/live.png", Resource::kLivePicture, "WWV10"},
        PathCase{"/WWV10/peaks.json", Resource::kPeaks, "WWV10"},
        PathCase{"/archive/", Resource::kArchive},
        PathCase{"/archive/main/", Resource::kArchive, "main"},
        PathCase{"/archive/main/2027-01-03/", Resource::kArchive, "main", "2027-01-03"},
        PathCase{"/archive/main/2027-01-03/20270103T0010Z.png", Resource::kArchive, "main",
                 "2027-01-03", "20270103T0010Z.png"},
        PathCase{"/archive/main/2027-01-03/2027-01-03-2.csv", Resource::kArchive, "main",
                 "2027-01-03", "2027-01-03-2.csv"},
        // Everything that could leave the tree, or name what the station does not serve.
        PathCase{"", Resource::kNotFound}, PathCase{"app.js", Resource::kNotFound},
        PathCase{"//etc/passwd", Resource::kNotFound},
        PathCase{"/archive/main/2027-01-03/../../../etc/passwd", Resource::kNotFound},
        PathCase{"/archive/main/../2027-01-03/", Resource::kNotFound},
        PathCase{"/archive/main/2027-01-03/..", Resource::kNotFound},
        PathCase{"/archive/main/2027-01-03/%2e%2e%2fx.png", Resource::kNotFound},
        PathCase{"/archive/main%2F..%2F/2027-01-03/", Resource::kNotFound},
        PathCase{"/archive/main/2027-01-03/a..png", Resource::kNotFound},
        PathCase{"/archive/main/2027-01-03/.hidden.png", Resource::kNotFound},
        PathCase{"/archive/main/2027-01-03/2027-01-03.log", Resource::kNotFound},
        PathCase{"/archive/main/2027-01-03/2027-01-03.csv.1", Resource::kNotFound},
        PathCase{"/archive/main/27-01-03/", Resource::kNotFound},
        PathCase{"/archive/main//2027-01-03/", Resource::kNotFound},
        PathCase{"/archive/main/2027-01-03/x.png/", Resource::kNotFound},
        PathCase{"/archive/main/2027-01-03/x\\..png", Resource::kNotFound},
        PathCase{"/archive", Resource::kNotFound}, PathCase{"/events/", Resource::kNotFound},
        PathCase{"/a b/latest.png", Resource::kNotFound},
        PathCase{"/WWV10/tirnak.ini", Resource::kNotFound}));

}  // namespace
}  // namespace web
