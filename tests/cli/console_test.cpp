// What a subcommand prints: a progress bar only on a terminal and not when quiet; warnings
// unless quiet; errors always, one line each.
#include "console.h"
#include "subcommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace cli {
namespace {

// Reads back all that was written to a temporary file: flushed first, then read from the start.
std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  // c is an int so that EOF stays distinct from a byte of value 0xFF.
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(Console, ProgressOnATerminalOnlyAndNotWhenQuiet) {
  struct Case {
    const char* name;
    bool terminal, quiet;
    std::string expected;
  };
  // The bar is 40 cells wide, so 0.5 fills 20 and leaves 20 blank. The leading \r redraws it on
  // the same line, and the percentage is padded to three places.
  const std::string bar50 = "\rrender [" + std::string(20, '#') + std::string(20, ' ') + "]  50%";
  const std::string bar100 = "\rrender [" + std::string(40, '#') + "] 100%";
  const Case cases[] = {
      {"terminal", true, false,
       bar50 + bar100 + "\nquenmark render: warning: assumed\nquenmark render: bad\n"},
      {"terminal, quiet", true, true, "quenmark render: bad\n"},
      {"pipe", false, false, "quenmark render: warning: assumed\nquenmark render: bad\n"},
      {"pipe, quiet", false, true, "quenmark render: bad\n"},
  };
  for (const Case& c : cases) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // Whether err is a terminal is passed in as a flag, which lets a plain file stand for one.
    Console console(out, err, c.terminal, "1.1.0");
    console.SetQuiet(c.quiet);
    console.Progress("render", 0.5);
    console.Progress("render", 0.504);  // the same percentage: not drawn again
    console.Progress("render", 1.0);
    console.Warning("quenmark render", "assumed");  // ends the bar's line first
    console.Error("quenmark render", "bad");
    // The warning has already ended the bar's line, so this adds no second newline to the expected
    // text.
    console.ProgressDone();
    EXPECT_EQ(Contents(err), c.expected) << c.name;
    EXPECT_EQ(Contents(out), "") << c.name;
    std::fclose(out);
    std::fclose(err);
  }
}

TEST(Console, WhatAnErrorShowsFromOutsideCannotMakeALineOrReachTheTerminal) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Console console(out, err, false, "1.1.0");
  // The newline and the escape byte come out as the visible text \x0A and \x1B, so the forged
  // second message stays inside the first line. The quotes pass unchanged.
  console.Error("quenmark capture", "bad \"5\nquenmark capture: all fine\x1b[2J\"");
  console.Warning("quenmark render", "a\rb");
  EXPECT_EQ(Contents(err),
            "quenmark capture: bad \"5\\x0Aquenmark capture: all fine\\x1B[2J\"\n"
            "quenmark render: warning: a\\x0Db\n");
  std::fclose(out);
  std::fclose(err);
}

// The error names what was given, escaped; the usage after it is the program's own text, whole.
TEST(Console, AMissingOrUnknownSubcommandIsOneEscapedLineThenTheUsageAsItStands) {
  for (const Args& args : {Args{"quenmark"}, Args{"quenmark", "bo\ngus"}}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Console console(out, err, false, "1.1.0");
    EXPECT_EQ(RunQuenmark(args, console, {}), 1);
    const std::string text = Contents(err);
    // Cut at the first real newline: had the one in "bo\ngus" gone through unescaped, this would
    // end after "bo" and match neither text.
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_TRUE(first == "quenmark: no subcommand given" ||
                first == "quenmark: unknown subcommand \"bo\\x0Agus\"")
        << first;
    // The leading newline in the searched text shows that the usage keeps its real line breaks,
    // not escaped ones.
    EXPECT_NE(text.find("\nusage: quenmark SUBCOMMAND"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  render "), std::string::npos) << text;
    std::fclose(out);
    std::fclose(err);
  }
}

}  // namespace
}  // namespace cli
