#pragma once
// Fixtures for the link tests: a scriptable serial device, a port map in a temporary
// program directory, and a driver wired to both.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "comm_port.h"
#include "device_factory.h"
#include "fake_serial_device.h"
#include "serial_device.h"

namespace dsplink::test {

using quenmark::testing::FakeDevice;
using quenmark::testing::FakeLine;

// A temporary program directory whose tirnak.ini maps ports; QUENMARK_COMn are cleared
// for the test so that nothing outside it decides where a port goes.
class PortMap {
 public:
  PortMap() {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("link-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_));
    std::filesystem::create_directories(dir_);
    for (int n = 1; n <= 4; ++n) {
      const std::string name = "QUENMARK_COM" + std::to_string(n);
      if (const char* v = std::getenv(name.c_str())) saved_[n - 1] = v;
      ::unsetenv(name.c_str());
    }
  }
  ~PortMap() {
    std::filesystem::remove_all(dir_);
    for (int n = 1; n <= 4; ++n) {
      const std::string name = "QUENMARK_COM" + std::to_string(n);
      if (saved_[n - 1]) ::setenv(name.c_str(), saved_[n - 1]->c_str(), 1);
    }
  }
  // Every port must be mapped: tests never reach the default /dev/ttyS*.
  void Map(const std::string& com1, const std::string& com2, const std::string& com3,
           const std::string& com4) {
    std::ofstream(dir_ / "tirnak.ini") << "[ports]\nCOM1=" << com1 << "\nCOM2=" << com2
                                       << "\nCOM3=" << com3 << "\nCOM4=" << com4 << "\n";
  }
  std::string AppDir() const { return dir_.string(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
  std::optional<std::string> saved_[4];
};

// A driver whose ports COM1 and COM2 are fake devices ("sim:a", "sim:b"), COM3 a path that
// does not exist and COM4 nothing.
class DriverFixture : public ::testing::Test {
 protected:
  DriverFixture()
      : factory_(clock_,
                 [this](const std::string& options, platform::Clock&,
                        std::string& error) -> std::unique_ptr<platform::SerialDevice> {
                   if (options == "refuse") {
                     error = "the fake board refused";
                     return nullptr;
                   }
                   auto line = std::make_shared<FakeLine>();
                   lines_[options] = line;
                   return std::make_unique<FakeDevice>(line);
                 }) {
    ports_.Map("sim:a", "sim:b", "/nonexistent/tty", "");
    driver_ = std::make_unique<CommDriver>(factory_, ports_.AppDir());
  }

  FakeLine& Line(const std::string& name = "a") { return *lines_.at(name); }
  static std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first = 0) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
    return v;
  }

  platform::VirtualClock clock_;
  PortMap ports_;
  platform::DeviceFactory factory_;
  std::map<std::string, std::shared_ptr<FakeLine>> lines_;
  std::unique_ptr<CommDriver> driver_;
};

// Notifications as they were delivered.
struct Notification {
  int id;
  std::uint16_t flags;
  bool operator==(const Notification&) const = default;
};

}  // namespace dsplink::test
