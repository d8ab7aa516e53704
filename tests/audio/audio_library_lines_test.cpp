// The audio library's "Expression ... failed" lines taken out of what is written to standard
// error, however the writes cut the text; everything else passes at once and in order.

#include "audio_library_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds PassOtherLines a table of writes, carrying the held-back text from one write to the next,
// and compares the output after each write, so that late text fails as well as lost text.
constexpr const char* kLibraryLine =
    "Expression 'PaAlsaStream_WaitForFrames( stream, &framesAvail, &xrun )' failed in "
    "'src/hostapi/alsa/pa_linux_alsa.c', line: 4285\n";

struct Case {
  const char* name;
  std::vector<std::string> writes;
  // Needs an entry for each write, as the loop indexes it by the write's number; "" means nothing
  // may come out yet.
  std::vector<std::string> passed;  // after each write
};

TEST(AudioLibraryLines, OnlyTheLibrarysFailedCallLinesAreLeftOut) {
  const std::string library = kLibraryLine;
  const std::string ours = "audio input 'pulse' went away at 2027-01-03 09:03:56.936 UTC\n";
  const Case cases[] = {
      {"lines of both in one write", {library + library + ours + library}, {ours}},
      {"a library line cut anywhere", {"Expr", library.substr(4, 30), library.substr(34)}, {"", "", ""}},
      {"our line cut in two goes out at once", {"audio input 'pulse' ", "went away\n"},
       {"audio input 'pulse' ", "went away\n"}},
      {"a start that stops matching is let go", {"Expres", "sive\n"}, {"", "Expressive\n"}},
      {"the same words in another shape",
       {"Expression 'x' failed in 'y.c', line: 12 and more\n", "Expression 'x' failed\n"},
       {"Expression 'x' failed in 'y.c', line: 12 and more\n", "Expression 'x' failed\n"}},
      {"a line ending in the next write", {"audio\n" + library.substr(0, 20), library.substr(20) + "x"},
       {"audio\n", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case but kept across its writes: "Expres" waits here until "sive" rules out a
    // library line.
    std::string held;
    for (std::size_t k = 0; k < c.writes.size(); ++k) {
      EXPECT_EQ(board::PassOtherLines(held, c.writes[k]), c.passed[k]) << "write " << k;
    }
    // Each case ends with a finished line or an "x" that cannot start a library line, so nothing
    // may still be waiting.
    EXPECT_EQ(held, "");
  }
  // The predicate gets the line without its final newline.
  EXPECT_TRUE(board::IsAudioLibraryDebugLine(library.substr(0, library.size() - 1)));
}

}  // namespace
