#pragma once
// The station's day pictures made by `quenmark render` in a process of its own, so that the
// station's samples keep flowing meanwhile: one at a time, each child reaped when it ends and
// its exit status told.

#include <sys/types.h>

#include <string>
#include <vector>

#include "station.h"

namespace cli {

// The render options of a station's day pictures: its display gain and column interval, and
// for a channel of a station of several its title comment (call sign, channel, carrier), as
// its grabs show it. A one-channel station's day picture keeps render's own title.
std::vector<std::string> DayRenderOptions(const station::CaptureConfig& config);

class DayRenderProcess final : public station::DayRenderer {
 public:
  // program: the quenmark executable; options: the render options that come before the
  // paths (display gain, interval, ...).
  DayRenderProcess(std::string program, std::vector<std::string> options);
  ~DayRenderProcess() override;
  DayRenderProcess(const DayRenderProcess&) = delete;
  DayRenderProcess& operator=(const DayRenderProcess&) = delete;

  station::FileError Start(const std::string& log, const std::string& picture) override;
  std::optional<station::FileError> Finished() override;

  // The words of the render's command line (without the program name's own word).
  std::vector<std::string> Words(const std::string& log, const std::string& picture) const;

 private:
  std::string program_;
  std::vector<std::string> options_;
  pid_t child_ = -1;
  std::string log_;
};

}  // namespace cli
