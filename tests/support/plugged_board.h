/*
 * Wraps another serial device and consults a shared Plug, so setting `pulled` takes effect at the
 * next call. While it is set, reads, writes and line settings stop short of the inner device,
 * which is neither closed nor told; clearing it lets them through again.
 */
#pragma once
// The simulated board behind a plug: pulled, the device hangs up and cannot be opened again
// until it is put back (a USB adapter pulled and plugged in again).

#include <memory>
#include <optional>
#include <utility>

#include "serial_device.h"

namespace station {

class Plug {
 public:
  bool pulled = false;
  int opens = 0;
};

class PluggedBoard final : public platform::SerialDevice {
 public:
  // Owns `inner` but keeps only a reference to `plug`, which must outlive this object.
  PluggedBoard(std::unique_ptr<platform::SerialDevice> inner, Plug& plug)
      : inner_(std::move(inner)), plug_(plug) {}
  bool SetLineRate(std::uint32_t r) override { return Dead() || inner_->SetLineRate(r); }
  std::uint32_t LineRate() const override { return inner_->LineRate(); }
  bool SetDtrRts(bool a) override { return Dead() || inner_->SetDtrRts(a); }
  std::size_t Read(std::uint8_t* d, std::size_t m) override {
    return Dead() ? 0 : inner_->Read(d, m);
  }
  std::size_t Write(const std::uint8_t* d, std::size_t n) override {
    // Pulled, the bytes are dropped yet reported as taken: 5 offered gives 5, leaving the caller
    // no remainder to retry.
    return Dead() ? n : inner_->Write(d, n);
  }
  std::size_t OutputPending() override { return Dead() ? 0 : inner_->OutputPending(); }
  void DiscardInput() override { inner_->DiscardInput(); }
  void DiscardOutput() override { inner_->DiscardOutput(); }
  bool TakeBreak() override { return !Dead() && inner_->TakeBreak(); }
  std::optional<platform::Micros> NextEventTime() override {
    return Dead() ? std::nullopt : inner_->NextEventTime();
  }
  void WaitForInput(platform::Micros t) override { inner_->WaitForInput(t); }
  bool HungUp() const override { return plug_.pulled; }
  // The && leaves reported_ alone until the plug is pulled; the first call then returns true,
  // later ones false, as nothing resets it.
  bool TakeHangUp() override { return Dead() && !std::exchange(reported_, true); }
  bool IsOpen() const override { return !plug_.pulled && inner_->IsOpen(); }
  void Close() override { inner_->Close(); }

 private:
  bool Dead() const { return plug_.pulled; }
  std::unique_ptr<platform::SerialDevice> inner_;
  Plug& plug_;
  bool reported_ = false;
};

}  // namespace station
