#pragma once
// How a test's device factory opens serial paths: pseudo-terminals and the like as the
// programs do, but never /dev/ttyS* (the machine's own ports, one of them maybe its console).
// A test that gets there by a mistake (a port map it could not read falls back to COMn's
// default) fails at once with the path, instead of writing to that port or waiting on it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device_factory.h"
#include "posix_serial_device.h"

namespace quenmark::testing {

inline platform::SerialPathOpener TestSerialPaths() {
  return [](const std::string& path, platform::Clock& clock,
            std::string& error) -> std::unique_ptr<platform::SerialDevice> {
    if (path.rfind("/dev/ttyS", 0) == 0) {
      ADD_FAILURE() << "a test opened " << path;
      error = "tests open no /dev/ttyS* device";
      return nullptr;
    }
    return platform::PosixSerialDevice::Open(path, error, &clock);
  };
}

}  // namespace quenmark::testing
