// libFuzzer target: the sample stream decoder on any bytes, fed in batches cut anywhere, with
// the log on.
//   - Each I and Q word is the last four 6-bit groups received, sign-extended from 24 bits
//     (checked against a decoder written out plainly here), and the ring index steps once per
//     Q word; where the batches were cut does not matter.
//   - The log holds every word, I and Q in order, as three bytes, high byte first.

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "sample_stream.h"

namespace {

std::string LogPath() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/sample_stream_fuzz_" +
         std::to_string(::getpid()) + ".log";
}

std::int32_t Signed24(std::uint32_t u) {
  u &= 0xFFFFFF;
  return u & 0x800000 ? static_cast<std::int32_t>(u) - 0x1000000 : static_cast<std::int32_t>(u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::vector<std::uint8_t> stream = in.Bytes(2048);

  dsplink::SampleStream s;
  s.Reset();
  const std::string log = LogPath();
  fuzz::Require(!s.Log().Create(log));
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t n = std::min<std::size_t>(1 + in.Below(300), stream.size() - at);
    s.DecodeBytes(std::span<const std::uint8_t>(stream.data() + at, n));
    at += n;
  }
  fuzz::Require(!s.Log().Close());

  // The plain decoder.
  std::array<std::int32_t, dsplink::kRingSize> i{}, q{};
  std::size_t index = 0;
  std::uint32_t groups = 0;
  std::vector<std::uint8_t> words;
  for (const std::uint8_t b : stream) {
    groups = (groups << 6 | (b & 0x3F)) & 0xFFFFFF;
    const int marker = b >> 6;
    if (marker == 1 || marker == 2) {
      const std::int32_t w = Signed24(groups);
      (marker == 1 ? i : q)[index] = w;
      if (marker == 2) index = (index + 1) % dsplink::kRingSize;
      for (int shift : {16, 8, 0}) words.push_back(static_cast<std::uint8_t>(w >> shift));
    }
  }
  fuzz::Require(s.SampleI() == i && s.SampleQ() == q);
  fuzz::Require(s.SampleIndex() == index);
  fuzz::Require(s.RxAccumulator() == Signed24(groups));

  std::ifstream file(log, std::ios::binary);
  const std::vector<std::uint8_t> logged{std::istreambuf_iterator<char>(file), {}};
  fuzz::Require(logged == words);
  ::unlink(log.c_str());
  return 0;
}
