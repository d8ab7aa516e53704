/*
 * Converts between a port's number and its written name, with 0 as the answer for names outside
 * the range.
 */
#include "port_names.h"

namespace platform {

int PortNumber(const std::string& portName) {
  if (portName.size() != 4) return 0;
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  if (upper(portName[0]) != 'C' || upper(portName[1]) != 'O' || upper(portName[2]) != 'M') return 0;
  // '9' gives 9 and '/' gives -1, so both bounds are tested.
  const int n = portName[3] - '0';
  return n >= 1 && n <= kPortCount ? n : 0;
}

std::string ComPortName(int n) {
  return "COM" + std::to_string(n);
}

char PortDigit(const std::string& portName) {
  if (portName.empty()) return '0';
  return portName.size() >= 4 ? portName[3] : '\0';
}

}  // namespace platform
