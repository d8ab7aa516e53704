/*
 * Checks how text is made fit for display: control characters and bytes that are not valid UTF-8
 * come out as \xNN, and the rest stays as it was.
 */
#include "printable_text.h"

#include <gtest/gtest.h>

namespace texts {
namespace {

TEST(PrintableText, EscapesWhatIsNotPrintableUtf8AndKeepsTheRest) {
  struct Case {
    const char* text;
    const char* shown;
    bool unprintable;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0", false},
      {"a\nb", "a\\x0Ab", true},
      {"\x1b[31mred", "\\x1B[31mred", true},
      {"..\\prog", "..\\prog", false},        // a DOS-style name as typed
      {"caf\xc3\xa9", "caf\xc3\xa9", false},  // UTF-8 stays
      {"\xc2\x85", "\\xC2\\x85", true},       // a C1 control (NEL)
      {"\xff\xfe", "\\xFF\\xFE", true},       // no UTF-8
      {"del\x7f", "del\\x7F", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintableText(c.text), c.shown) << c.text;
    EXPECT_EQ(HasUnprintable(c.text), c.unprintable) << c.text;
  }
  // PrintableText leaves a backslash alone, so a typed \x0A and an escaped newline look the same;
  // UnambiguousText escapes the backslash too.
  EXPECT_EQ(UnambiguousText("..\\p\n"), "..\\x5Cp\\x0A");
}

}  // namespace
}  // namespace texts
