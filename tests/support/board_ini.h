#pragma once
// tirnak.ini as the fixtures write it: COM1 with the simulated board behind it, its trace at
// `tracePath`, and further options after "sim:" when given.

#include <string>

namespace quenmark::testing {

inline std::string BoardIni(const std::string& tracePath, bool boot, int gain,
                            const std::string& options) {
  std::string sim = "sim:trace=" + tracePath;
  if (!options.empty()) sim += "," + options;
  return "[tirnak]\ncomport=COM1\nztkboot=" + std::string(boot ? "TRUE" : "FALSE") +
         "\ngain=" + std::to_string(gain) + "\n\n[ports]\nCOM1=" + sim + "\n";
}

}  // namespace quenmark::testing
