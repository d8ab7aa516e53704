/*
 * Checks how ParseCommandLine turns arguments into a load rate, port, start address and file
 * names, and which inputs it refuses. A table of cases covers accepted lines and their defaults;
 * separate tests cover help requests, long names, limits and error text. ParseHex, which reads
 * start addresses, and UsageText are tested directly. A result carries either an error or a filled
 * Line, so the tests check Ok before they rely on the parsed values.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace dosloader {
namespace {

using Args = std::vector<std::string>;

// One accepted command line with everything it must parse to. Cases spell out the defaults too:
// 57600 bit/s, port 1, no start, address 0xF000.
struct ParseCase {
  Args args;
  std::uint16_t rate;  // [bit/s]
  int port;
  bool start;
  std::uint16_t address;
  std::vector<std::string> files;
};

// Test names show the arguments.
void PrintTo(const ParseCase& c, std::ostream* os) {
  // GoogleTest finds this function by argument-dependent lookup, so it must stay in the same
  // namespace as ParseCase.
  for (const std::string& a : c.args) *os << a << ' ';
}

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, ReadsOptionsAndNames) {
  const ParseCase& c = GetParam();
  const ParseResult r = ParseCommandLine(c.args);
  // Stops here on a refused line, so the report shows the parser's error instead of a string of
  // mismatched fields.
  ASSERT_TRUE(r.Ok()) << r.Error;
  EXPECT_FALSE(r.Line.ShowUsage);
  EXPECT_EQ(r.Line.LoadRate, c.rate);
  EXPECT_EQ(r.Line.PortNumber, c.port);
  EXPECT_EQ(r.Line.StartRequested, c.start);
  EXPECT_EQ(r.Line.StartAddress, c.address);
  EXPECT_EQ(r.Line.FileNames, c.files);
}

// Some results need a closer look. In "/go12345" the "o" is skipped and five digits shift through
// 16 bits, leaving 0x2345. "/p4x" reads as port 4 despite its tail. A "$" marks a hexadecimal
// rate: $4B00 is 19200. A dot anywhere in a name, even in a directory as in "../dir.d/prog", keeps
// ".cld" from being added.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(ParseCase{{"prog"}, 57600, 1, false, 0xF000, {"prog.cld"}},
                      ParseCase{{"a", "b", "/go"}, 57600, 1, true, 0xF000, {"a.cld", "b.cld"}},
                      // Options anywhere, either prefix, either case; names kept as typed.
                      ParseCase{
                          {"-B19200", "-P2", "prog.CLD"}, 19200, 2, false, 0xF000, {"prog.CLD"}},
                      ParseCase{{"Prog", "/b19200", "/p2"}, 19200, 2, false, 0xF000, {"Prog.cld"}},
                      ParseCase{{"/go12345"}, 57600, 1, true, 0x2345, {}},
                      ParseCase{{"/go1fff"}, 57600, 1, true, 0x1FFF, {}},
                      ParseCase{{"/G"}, 57600, 1, true, 0xF000, {}},
                      ParseCase{{"/goF000"}, 57600, 1, true, 0xF000, {}},
                      ParseCase{{"-g0"}, 57600, 1, true, 0x0000, {}},
                      // A later option of the same letter wins.
                      ParseCase{{"/b19200", "/b9600"}, 9600, 1, false, 0xF000, {}},
                      // Only the last rate has to load, or fit in 16 bits.
                      ParseCase{{"/b50000", "/b9600"}, 9600, 1, false, 0xF000, {}},
                      ParseCase{{"/b70000", "/b19200"}, 19200, 1, false, 0xF000, {}},
                      ParseCase{{"/p3", "/p4x"}, 57600, 4, false, 0xF000, {}},
                      ParseCase{{"/b$4B00"}, 19200, 1, false, 0xF000, {}},
                      ParseCase{{"/b$e100"}, 57600, 1, false, 0xF000, {}},
                      // A malformed rate, another letter, a lone prefix: no effect.
                      ParseCase{{"/b", "/b19k2", "/b$", "/b 9600", "/x", "/", "-", "/b12.5"},
                                57600,
                                1,
                                false,
                                0xF000,
                                {}},
                      ParseCase{{"..\\prog"}, 57600, 1, false, 0xF000, {"..\\prog"}},
                      ParseCase{{"../dir.d/prog"}, 57600, 1, false, 0xF000, {"../dir.d/prog"}},
                      ParseCase{{"sub/prog"}, 57600, 1, false, 0xF000, {"sub/prog.cld"}},
                      // An absolute path is a name, not an option of the letter after its "/".
                      ParseCase{{"/tmp/prog", "/go"}, 57600, 1, true, 0xF000, {"/tmp/prog.cld"}},
                      ParseCase{{"/b19200/x.cld"}, 57600, 1, false, 0xF000, {"/b19200/x.cld"}}));

TEST(ParseCommandLine, NoArgumentsOrAHelpRequestAsksForTheUsage) {
  // The last case pairs "-h" with "/b9", a rate refused on its own: a help request takes
  // precedence over the error.
  for (const Args& args : std::vector<Args>{
           {}, {"--help"}, {"-h"}, {"/H"}, {"/?"}, {"-?"}, {"/b9", "prog", "-h"}}) {
    const ParseResult r = ParseCommandLine(args);
    EXPECT_TRUE(r.Ok()) << r.Error;
    EXPECT_TRUE(r.Line.ShowUsage) << (args.empty() ? "(none)" : args.back());
  }
  // A letter h with more after it is an ignored option, as any other letter.
  for (const Args& args : std::vector<Args>{{"/hx", "prog"}, {"-help", "prog"}}) {
    // Here "prog" is left as the file to load, so the ignored option must not bring up the usage.
    const ParseResult r = ParseCommandLine(args);
    EXPECT_TRUE(r.Ok()) << r.Error;
    EXPECT_FALSE(r.Line.ShowUsage) << args.front();
  }
}

TEST(ParseCommandLine, LongNamesAreKeptWhole) {
  // Cutting at 64 characters could name another file; the name stays as given.
  const std::string dir(70, 'd');
  const ParseResult r = ParseCommandLine({dir + "/prog"});
  ASSERT_TRUE(r.Ok());
  EXPECT_EQ(r.Line.FileNames, (std::vector<std::string>{dir + "/prog.cld"}));
}

TEST(ParseCommandLine, RefusesWhatHasNoMeaning) {
  // The port's rate is 115200 over a whole divisor, cut down rather than rounded, and the board
  // has its own steps; a rate passes only if the two results lie within 3 % of each other. Other
  // entries sit just past a limit: ports 1 to 4, rates from 10 up to 16 bits ($10000 is 65536),
  // ten files. "/b9600" before "/b50000" fails because the last rate counts, the reverse of the
  // accepted pair in the table above.
  const std::vector<Args> refused = {
      {"/p0", "prog"},
      {"/p5"},
      {"/p"},
      {"/pA"},
      {"-p9"},
      {"/b9"},
      {"/b0"},
      {"/b-5"},
      {"/b65536"},
      {"/b$10000"},
      {"/b-0"},
      {"/b99999999999999999999999"},
      {"/b50000"},  // the UART at 57600 bit/s, the board at 48077
      {"/b65535"},  // 115200 against 62500
      {"/b30000"},  // 38400 against 29762
      {"/b37874"},  // 38400 against 36765: 4.4 %, just past the tolerance
      {"/b40000"},  // the divisor truncates to 2 (57600) against 39063; rounded, 3 would pass
      {"/b9600", "/b50000"},
      {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11"},
  };
  for (const Args& args : refused) {
    const ParseResult r = ParseCommandLine(args);
    EXPECT_FALSE(r.Ok()) << args.front();
    // The message has to stay on a single line.
    EXPECT_EQ(r.Error.find('\n'), std::string::npos);
  }
  // The limits themselves are accepted.
  for (const Args& args :
       std::vector<Args>{{"/b10"},
                         {"/b57600"},
                         {"/b54348"},  // 57600 against 56818
                         {"/b28800"},
                         {"/b16229"},  // 16457 against 16026: 2.7 %, just inside
                         {"/p1"},
                         {"/p4"},
                         {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10"}}) {
    EXPECT_TRUE(ParseCommandLine(args).Ok()) << args.front();
  }
}

TEST(ParseCommandLine, ARateThatCannotLoadSaysWhy) {
  // 115200 / 50000 is 2.3, cut to a divisor of 2, so the port would run at 57600, about 20 % above
  // the board's 48077.
  const ParseResult r = ParseCommandLine({"/b50000", "prog"});
  EXPECT_EQ(r.Error,
            "baud rate 50000 cannot load: the port would run at 57600 bit/s and the board at 48077 "
            "bit/s, more than 3% apart");
}

// ParseHex gets the text after the option letter, so "/go1FFF" arrives with its "o" still in
// front.
TEST(ParseHex, ShiftsInDigitsAndSkipsTheRest) {
  struct Case {
    const char* text;
    std::uint16_t value;
  };
  // 0xF000 stands only while no hex digit has been seen, which is why "O" gives 0xF000 but "O0"
  // gives 0. Other characters are passed over without ending the number: "O1G2" gives 0x12. A
  // fifth digit pushes out the first, so 0x1234 followed by 5 becomes 0x2345.
  for (const Case c : {Case{"", 0xF000}, Case{"O", 0xF000}, Case{"O1FFF", 0x1FFF},
                       Case{"O12345", 0x2345}, Case{" 1FFF", 0x1FFF}, Case{"OA", 0x000A},
                       Case{"O1G2", 0x0012}, Case{"OF000", 0xF000}, Case{"O0", 0x0000}}) {
    EXPECT_EQ(ParseHex(c.text), c.value) << c.text;
  }
}

TEST(UsageText, HasTheEightLinesAndTheirColumns) {
  const std::string expected =
      "MORSTEL [options] <filename> [<filename>...]  [/go]\n"
      "Filenames default extension .CLD\n"
      "\n"
      "Commandline options:\n"
      "/b<baudrate>  : set baudrate, eg /b19200       default 57600\n"
      "/p<comport>   : set comport,  eg /p2           default COM1\n"
      "/go[<hex>]    : start EVM at hex address,  eg /g 1FFF\n"
      "/go           : start EVM running at the start address of the last file\n";
  // The text is compared whole, so any change in wording or spacing has to be made here as well.
  EXPECT_EQ(UsageText(), expected);
  std::istringstream in(UsageText());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // The closing newline adds no ninth entry, because getline yields nothing after it. The
  // assertion also guards the indexing below.
  ASSERT_EQ(lines.size(), 8u);
  // Columns count from 0: "/b<baudrate>" takes 12 characters and two spaces follow, which puts the
  // colon at 14.
  for (int i = 4; i < 8; ++i) EXPECT_EQ(lines[i].find(':'), 14u) << "line " << i + 1;
  // Only the baud rate and port lines have a "default" column; the two /go lines have none.
  for (int i = 4; i < 6; ++i) EXPECT_EQ(lines[i].find("default"), 47u) << "line " << i + 1;
}

}  // namespace
}  // namespace dosloader
