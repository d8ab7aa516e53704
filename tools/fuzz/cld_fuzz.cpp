// libFuzzer target: any bytes as a load file, booted by both loader variants over a link
// that answers at once. The loader must end with a result code, close the file and never
// send more than the file can account for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "boot_loader.h"
#include "load_file.h"
#include "result_codes.h"

namespace {

// Answers every wait at once; time moves one tick a look, so every deadline passes.
class InstantLink final : public loader::BootLink {
 public:
  void SetBaud(std::uint16_t) override {}
  void SetLines(bool) override {}
  bool SendByte(std::uint8_t) override {
    ++sent;
    return true;
  }
  bool BreakArrived() override { return true; }
  bool ByteWaiting() override { return true; }
  void DiscardInput() override {}
  std::uint16_t Ticks() override { return ticks++; }
  void Idle() override {}

  std::uint64_t sent = 0;
  std::uint16_t ticks = 0;
};

struct TrackedFile final : loader::LoadFile {
  TrackedFile(std::vector<std::uint8_t> bytes, bool& open) : file(std::move(bytes)), open(open) {
    open = true;
  }
  ~TrackedFile() override { open = false; }
  std::int64_t Read(std::uint8_t* data, std::size_t count) override {
    return file.Read(data, count);
  }
  bool Seek(std::uint64_t offset) override { return file.Seek(offset); }
  loader::MemoryLoadFile file;
  bool& open;
};

void BootOnce(loader::Variant variant, const std::uint8_t* data, std::size_t size) {
  InstantLink link;
  loader::BootLoader boot(link, variant);
  bool open = false;
  boot.SetFileOpener([&](const std::string&) {
    return std::make_unique<TrackedFile>(std::vector<std::uint8_t>(data, data + size), open);
  });
  if (!boot.BootBoard("fuzz.cld", 57600, true)) std::abort();
  const std::int16_t code = boot.TakeBootResult();
  if (code < 0 || code > loader::kLastCode || open) std::abort();
  // Handshake 2 + start 3, and per section at most 65536 locations of 2 words in 8-word
  // blocks: 255 sections cannot send more than this.
  constexpr std::uint64_t kBound = 5 + 255ull * (65536 / 4 * 5 + 65536ull * 2 * 3);
  if (link.sent > kBound) std::abort();
  if (code == loader::kLoadOk && link.sent < 5 && variant == loader::Variant::Program) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BootOnce(loader::Variant::Program, data, size);
  BootOnce(loader::Variant::Console, data, size);
  return 0;
}
