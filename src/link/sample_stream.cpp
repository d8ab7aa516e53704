#include "sample_stream.h"

namespace dsplink {
namespace {

constexpr std::uint8_t kGroupMask = 0x3F;
constexpr std::uint8_t kMarkerMask = 0xC0;
constexpr std::uint8_t kEndOfI = 0x40;
constexpr std::uint8_t kEndOfQ = 0x80;
constexpr std::uint32_t kWordMask = 0xFFFFFF;
constexpr std::uint32_t kSignBit = 0x800000;

// The low 24 bits of u as a signed value.
constexpr std::int32_t SignExtend24(std::uint32_t u) {
  return static_cast<std::int32_t>((u & kWordMask) ^ kSignBit) -
         static_cast<std::int32_t>(kSignBit);
}

}  // namespace

// One pass over the bytes with the state in locals; kLog chosen once per batch so the
// common case (logging off) has no test for it in the loop.
template <bool kLog>
void SampleStream::DecodeInto(std::span<const std::uint8_t> bytes) {
  SampleStream& s = *this;
  std::uint32_t acc = static_cast<std::uint32_t>(s.rxAccumulator_) & kWordMask;
  std::uint16_t index = s.sampleIndex_ % kRingSize;
  bool iWaiting = s.iWordWaiting_;
  std::uint64_t stored = s.samplesStored_;
  for (const std::uint8_t b : bytes) {
    acc = ((acc << 6) | (b & kGroupMask)) & kWordMask;
    const std::uint8_t marker = b & kMarkerMask;
    if (marker == kEndOfI) {
      if constexpr (kLog) s.LogWord(SignExtend24(acc));
      s.sampleI_[index] = SignExtend24(acc);
      iWaiting = true;
    } else if (marker == kEndOfQ) {
      if constexpr (kLog) s.LogWord(SignExtend24(acc));
      s.sampleQ_[index] = SignExtend24(acc);
      index = NextIndex(index);
      ++stored;
      iWaiting = false;
    }
  }
  s.rxAccumulator_ = SignExtend24(acc);
  s.sampleIndex_ = index;
  s.iWordWaiting_ = iWaiting;
  s.samplesStored_ = stored;
}


void SampleStream::Reset() {
  rxAccumulator_ = 0;
  sampleI_.fill(0);
  sampleQ_.fill(0);
  sampleIndex_ = 0;
  iWordWaiting_ = false;
}

void SampleStream::DecodeBytes(std::span<const std::uint8_t> bytes) {
  if (log_.Logging()) {
    DecodeInto<true>(bytes);
    log_.Flush();
  } else {
    DecodeInto<false>(bytes);
  }
}

int SampleStream::ReceiveSamples(CommDriver& driver, int commId) {
  std::uint8_t buffer[kQueueSize];
  const int n = driver.ReadComm(commId, buffer, kQueueSize);
  if (n > 0) DecodeBytes(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
  return n;
}

}  // namespace dsplink
