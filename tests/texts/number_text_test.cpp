/*
 * Checks number text in both directions: GeneralForm and FixedForm turn doubles into strings, and
 * ParseDecimal turns a string into a double or refuses it. Tables of cases pin the exact results,
 * and one further test calls all three under a locale with a decimal comma. That test changes the
 * process-wide locale, so it saves the old one first and restores it at its end.
 */
#include "number_text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace texts {
namespace {

TEST(GeneralForm, ShortestWithoutTrailingZeros) {
  struct Case {
    double v;
    const char* text;
  };
  // Fifteen significant digits absorb binary rounding: 0.1 + 0.2 is 0.30000000000000004 but must
  // print as 0.3. Negative zero must lose its sign.
  for (const Case& c :
       {Case{80, "80"}, Case{2.5, "2.5"}, Case{40.96, "40.96"}, Case{-60, "-60"}, Case{0, "0"},
        Case{-0.0, "0"}, Case{0.8 * 3.125, "2.5"}, Case{32 * 1.28, "40.96"}, Case{0.1 + 0.2, "0.3"},
        Case{123456789012345.0, "123456789012345"}, Case{1.0 / 3, "0.333333333333333"}})
    EXPECT_EQ(GeneralForm(c.v), c.text) << c.text;
}

TEST(FixedForm, TwoDecimalsWithExactHalvesAwayFromZero) {
  struct Case {
    double v;
    const char* text;
  };
  // An exact half such as 0.625 must give 0.63, where printf's usual half-to-even rounding gives
  // 0.62. Otherwise the stored value decides: 9.995 is held slightly below the half and gives
  // 9.99.
  for (const Case& c :
       {Case{1000, "1000.00"}, Case{-5, "-5.00"}, Case{1003.125, "1003.13"},
        Case{-1003.125, "-1003.13"}, Case{0.625, "0.63"}, Case{0.375, "0.38"}, Case{2.125, "2.13"},
        Case{-0.125, "-0.13"},
        // not exact halves in binary: 1001.955 is 1001.95500...04, 2.675 is 2.67499...98
        Case{1001.955, "1001.96"}, Case{2.675, "2.67"}, Case{0.005, "0.01"},
        Case{1001.953125, "1001.95"}, Case{3999.999, "4000.00"}, Case{9.995, "9.99"},
        Case{99.999, "100.00"}, Case{-9990, "-9990.00"}, Case{-0.001, "0.00"}, Case{0.0, "0.00"},
        Case{1e20, "100000000000000000000.00"}, Case{1e-300, "0.00"}})
    EXPECT_EQ(FixedForm(c.v), c.text) << c.text;
  EXPECT_EQ(FixedForm(std::nan("")), "NAN");
  EXPECT_EQ(FixedForm(-INFINITY), "-INF");
}

// Switches to a locale with a decimal comma: an installed one, or else one compiled from the
// system's locale sources into a directory of the test's own.
// `made` is set to the directory it compiles into, for the caller to remove.
bool UseDecimalCommaLocale(std::filesystem::path& made) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8")) return true;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qm_locale_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string command =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // Set before the command runs, so that the caller can remove the directory even when compiling
  // fails.
  made = dir;
  if (std::system(command.c_str()) != 0) return false;
  ::setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(NumberForms, UseAPointWhateverTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string behind the returned pointer.
  const std::string saved = previous ? previous : "C";
  std::filesystem::path made;
  if (!UseDecimalCommaLocale(made)) {
    std::filesystem::remove_all(made);
    GTEST_SKIP() << "no locale with a decimal comma can be made";
  }
  // Without this probe the checks below could pass under a locale that still prints a point.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5") << "the locale did not take";
  EXPECT_EQ(FixedForm(1234.5), "1234.50");
  EXPECT_EQ(GeneralForm(2.5), "2.5");
  EXPECT_EQ(ParseDecimal("1.5"), 1.5);
  std::setlocale(LC_ALL, saved.c_str());
  if (!made.empty()) {
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(made);
  }
}

TEST(ParseDecimal, AcceptsTheGrammar) {
  struct Case {
    const char* text;
    double v;
  };
  for (const Case& c :
       {Case{"1234.5", 1234.5}, Case{"   1500", 1500}, Case{"+1500", 1500}, Case{"1.5e3", 1500},
        Case{"15E+2", 1500}, Case{"150000e-2", 1500}, Case{"-10", -10}, Case{"1500.", 1500},
        Case{".5", 0.5}, Case{"0", 0}, Case{"007", 7}, Case{"3999.999", 3999.999}})
    EXPECT_EQ(ParseDecimal(c.text), c.v) << '"' << c.text << '"';
}

TEST(ParseDecimal, RefusesEverythingElse) {
  // Leading spaces are accepted, but a leading tab or a trailing space is not. 1e999 is well
  // formed but exceeds a double's range.
  for (const char* text :
       {"",    " ",   "abc",   "1,5",  "1500 ", "+",   "-",      ".",     "1e",    "1e+",  "e5",
        "--1", "+-1", "1.5.3", "0x10", "inf",   "nan", "\t1500", "1500x", "1 500", "1e999"})
    EXPECT_FALSE(ParseDecimal(text).has_value()) << '"' << text << '"';
}

}  // namespace
}  // namespace texts
