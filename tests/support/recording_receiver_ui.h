#pragma once
// A ReceiverUi for tests: records everything the instrument reports.

#include <map>
#include <string>
#include <vector>

#include "receiver.h"

namespace quenmark::testing {

class RecordingReceiverUi : public instrument::ReceiverUi {
 public:
  std::string caption;
  std::map<instrument::Readout, std::string> readouts;  // the last text of each
  int spectrumPictures = 0;                             // PictureChanged counts
  int dopplergramPictures = 0;
  std::vector<std::string> errors;
  std::vector<instrument::ReceiverEvent> events;  // each Happened, in order
  int beeps = 0;
  std::vector<int> bootsEnded;  // the codes, in order
  int bootsStarted = 0;
  std::vector<bool> paused;   // each PausedChanged
  std::vector<bool> logging;  // each LoggingChanged
  int stopped = 0;
  // Called while an error would be shown (a user who leaves the box open for a while).
  std::function<void(const std::string&)> onError;

  void CaptionChanged(const std::string& text) override { caption = text; }
  void ReadoutChanged(instrument::Readout which, const std::string& text) override {
    readouts[which] = text;
  }
  void PictureChanged(instrument::Picture which) override {
    ++(which == instrument::Picture::Spectrum ? spectrumPictures : dopplergramPictures);
  }
  void Happened(const instrument::ReceiverEvent& event) override {
    events.push_back(event);
    ReceiverUi::Happened(event);
  }
  std::vector<instrument::EventKind> Kinds() const {
    std::vector<instrument::EventKind> kinds;
    for (const auto& e : events) kinds.push_back(e.kind);
    return kinds;
  }
  void ShowError(const std::string& text) override {
    errors.push_back(text);
    if (onError) onError(text);
  }
  void Beep() override { ++beeps; }
  void BootStarted() override { ++bootsStarted; }
  void BootEnded(int code) override { bootsEnded.push_back(code); }
  void PausedChanged(bool p) override { paused.push_back(p); }
  void LoggingChanged(bool l) override { logging.push_back(l); }
  void Stopped() override { ++stopped; }

  std::string Readout(instrument::Readout which) const {
    const auto it = readouts.find(which);
    return it == readouts.end() ? std::string() : it->second;
  }
  std::string Errors() const {
    std::string all;
    for (const auto& e : errors) all += (all.empty() ? "" : "|") + e;
    return all;
  }
};

}  // namespace quenmark::testing
