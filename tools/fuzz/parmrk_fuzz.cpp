// libFuzzer target: the break-mark parser on any byte stream, cut into reads anywhere, decoding
// in place as the serial device does.
//   - No read's output runs ahead of its input or past its end.
//   - The bytes out do not depend on where the reads were cut.
//   - A stream made by marking data and breaks (0xFF as FF FF, a break as FF 00 00)
//     decodes back to the data, a break as 0x00, and the break is reported.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "posix_serial_device.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
  Bytes bytes;
  bool breakSeen = false;
};

// Decodes `stream` in reads whose lengths come from `cuts` (the rest in one).
Decoded DecodeInReads(const Bytes& stream, fuzz::Input& cuts) {
  platform::ParmrkParser parser;
  Decoded out;
  std::size_t at = 0;
  constexpr std::uint8_t kGuard = 0xA5;
  while (at < stream.size()) {
    std::size_t n = 1 + cuts.Below(16);
    n = std::min(n, stream.size() - at);
    Bytes buffer(stream.begin() + at, stream.begin() + at + n);
    buffer.push_back(kGuard);
    const std::size_t got = parser.Parse(buffer.data(), n, buffer.data());
    fuzz::Require(got <= n);
    fuzz::Require(buffer[n] == kGuard);
    out.bytes.insert(out.bytes.end(), buffer.begin(), buffer.begin() + got);
    at += n;
    std::uint8_t held[4];
    const std::size_t h = parser.TakeHeld(held, cuts.Bool() ? sizeof held : 0);
    out.bytes.insert(out.bytes.end(), held, held + h);
  }
  std::uint8_t held[4];
  const std::size_t h = parser.TakeHeld(held, sizeof held);
  out.bytes.insert(out.bytes.end(), held, held + h);
  out.breakSeen = parser.TakeBreak();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const Bytes raw = in.Bytes(512);

  // Any stream: the cut does not matter.
  fuzz::Input cuts(data, size);
  const Decoded once = [&] {
    platform::ParmrkParser parser;
    Bytes buffer = raw;
    Decoded d;
    const std::size_t n = parser.Parse(buffer.data(), buffer.size(), buffer.data());
    fuzz::Require(n <= raw.size());
    d.bytes.assign(buffer.begin(), buffer.begin() + n);
    std::uint8_t held[4];
    d.bytes.insert(d.bytes.end(), held, held + parser.TakeHeld(held, sizeof held));
    d.breakSeen = parser.TakeBreak();
    return d;
  }();
  const Decoded split = DecodeInReads(raw, cuts);
  fuzz::Require(split.bytes == once.bytes);
  fuzz::Require(split.breakSeen == once.breakSeen);

  // A stream the line discipline makes: data bytes, 0xFF doubled, breaks as FF 00 00.
  Bytes marked;
  Bytes expected;
  bool anyBreak = false;
  for (const std::uint8_t b : raw) {
    if (b == 0xFE) {  // stands for a break here
      marked.insert(marked.end(), {0xFF, 0x00, 0x00});
      expected.push_back(0x00);
      anyBreak = true;
    } else {
      marked.push_back(b);
      if (b == 0xFF) marked.push_back(0xFF);
      expected.push_back(b);
    }
  }
  const Decoded back = DecodeInReads(marked, in);
  fuzz::Require(back.bytes == expected);
  fuzz::Require(back.breakSeen == anyBreak);
  return 0;
}
