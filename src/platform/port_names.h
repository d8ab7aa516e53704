#pragma once
// The programs' port names, "COM1".."COM4": what a name stands for and how one is written.

#include <string>

namespace platform {

constexpr int kPortCount = 4;

// 1..4 for "COM1".."COM4" in any case, 0 for anything else.
int PortNumber(const std::string& portName);
// "COM" + n.
std::string ComPortName(int n);
// Setup's view of a name: its fourth character, '0' for an empty name, NUL for a shorter one.
char PortDigit(const std::string& portName);

}  // namespace platform
