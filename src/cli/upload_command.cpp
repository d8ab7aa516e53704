// quenmark upload: sends the station's queued days to the network now (or one day), with a
// progress bar on a terminal; --list shows the queue. The settings are the [upload] section
// of the station's ini file, each key also an option.

#include <filesystem>
#include <iomanip>
#include <sstream>
#include <system_error>

#include "console.h"
#include "local_dataset.h"
#include "option_words.h"
#include "program_files.h"
#include "sftp_session.h"
#include "subcommand.h"
#include "upload_config.h"
#include "upload_queue.h"
#include "uploader.h"

namespace cli {
namespace {

constexpr char kWho[] = "quenmark upload";

// The settings file used when no --config is given. It is located from the running binary's own
// folder, so the working directory does not matter unless the /proc link cannot be read; then ./
// takes its place.
std::string DefaultIni() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const platform::ProgramFiles files =
      platform::LocateProgramFiles(ec ? std::string("./") : self.parent_path().string() + "/");
  return platform::SettingsDir(files) + platform::kSettingsFileName;
}

std::string Help() {
  return "usage: quenmark upload [--config FILE] [--day YYYY-MM-DD] [--list] [OPTIONS]\n"
         "Sends the station's closed days that wait in its queue (in the output directory) to\n"
         "the network's SFTP server now, each once and whole, with its trigger directory.\n"
         "  --config FILE  the station's ini file ([upload], and [capture] output)\n"
         "  --day DATE     only that UTC day (queued first when its dataset is closed)\n"
         "  --list         show the queue and each day's state; send nothing\n"
         "  --output DIR   the station's output directory (default: [capture] output)\n"
         "Each key of [upload] is also an option that wins over the file:\n" +
         upload::UploadOptionsText("");
}

// Checks the shape only: dashes at 4 and 7, digits elsewhere, no calendar limits. The length is
// tested first, so the indexes used after it exist.
bool IsDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

std::string UtcText(platform::Micros utc) {
  // Zero stands for no time and prints as a dash. Otherwise the seconds are dropped: 90 s past the
  // epoch prints as 1970-01-01T00:01Z.
  if (utc == 0) return "-";
  const std::time_t seconds = static_cast<std::time_t>(utc / platform::kMicrosPerSecond);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%MZ", &tm);
  return text;
}

std::string ListText(const std::vector<upload::QueuedDay>& days) {
  std::ostringstream text;
  if (days.empty()) text << "the upload queue is empty\n";
  for (const upload::QueuedDay& d : days) {
    // setw holds for one field only and is set anew for each column, while left stays in force.
    text << std::left << std::setw(34) << d.dataset << " " << std::setw(7)
         << upload::DayStateName(d.state) << " closed " << UtcText(d.closedUtc);
    if (d.state == upload::DayState::Done) {
      text << "  uploaded " << UtcText(d.uploadedUtc) << ", " << d.bytes << " B in " << std::fixed
           << std::setprecision(1) << d.seconds << " s, " << d.trigger;
    } else if (d.attempts > 0) {
      text << "  " << d.attempts << " attempt" << (d.attempts == 1 ? "" : "s");
    }
    // The error is left out for a Done day, where one from an earlier attempt would read as its
    // result.
    if (!d.error.empty() && d.state != upload::DayState::Done) text << "  last: " << d.error;
    text << "\n";
  }
  return text.str();
}

}  // namespace

// Words are taken in two passes: PickOptions picks upload's own options and leaves the others in
// rest, ReadUploadConfig takes the [upload] keys from those, and whatever is still left is an
// unknown argument. The exit code is 0 for success, help, a list or nothing to do, and 1
// otherwise.
int RunUpload(const Args& args, Console& console, const ProgramParts& /*parts*/) {
  std::string ini = DefaultIni();
  bool configGiven = false, list = false;
  std::string day;
  static const std::vector<options::OptionSpec> kSpecs = {
      {"--config", true, {}}, {"--day", true, {}}, {"--list", false, {}}, {"--help", false, "-h"}};
  options::PickedWords picked;
  try {
    picked = options::PickOptions(args, kSpecs);
  } catch (const options::OptionError& e) {
    console.Error(kWho, e.what());
    return 1;
  }
  for (const options::OptionWord& o : picked.options) {
    if (o.spec->name == "--help") {
      console.Out(Help());
      return 0;
    }
    if (o.spec->name == "--list") list = true;
    if (o.spec->name == "--day") day = o.value;
    if (o.spec->name == "--config") {
      ini = o.value;
      configGiven = true;
    }
  }
  const Args& rest = picked.rest;
  std::error_code ec;
  // Only a file named by --config must exist here; the default path goes to ReadUploadConfig
  // unchecked.
  if (configGiven && !std::filesystem::is_regular_file(ini, ec)) {
    console.Error(kWho, "--config " + ini + ": no such file");
    return 1;
  }
  if (!day.empty() && !IsDate(day)) {
    console.Error(kWho, "--day " + day + ": takes a UTC date, YYYY-MM-DD");
    return 1;
  }
  const upload::UploadConfigResult read = upload::ReadUploadConfig(rest, ini, "");
  if (!read.Ok()) {
    console.Error(kWho, read.error);
    return 1;
  }
  if (!read.rest.empty()) {
    console.Error(kWho,
                  "unknown argument '" + read.rest.front() + "' (see quenmark upload --help)");
    return 1;
  }
  const upload::UploadConfig& config = read.config;
  upload::UploadQueue queue(config.output);
  platform::SteadyClock clock;

  // Queuing comes before the Load below, so that a day added here is among the days checked and
  // sent. With --list it is skipped, as that only shows the queue.
  if (!day.empty() && !list) {
    // A closed day that never entered the queue (a station that ran without [upload]).
    const std::string root = config.output + "/" + upload::kDatasetRoot;
    for (const std::string& dataset :
         upload::ClosedDatasetsOfDay(root, day, upload::UtcDate(clock.Utc())))
      if (const std::string error = queue.Add(dataset, clock.Utc()); !error.empty()) {
        console.Error(kWho, error);
        return 1;
      }
  }
  std::string error;
  std::vector<upload::QueuedDay> days = queue.Load(error);
  if (!error.empty()) {
    console.Error(kWho, error);
    return 1;
  }
  // Answered before the server check, so the queue can be listed with no host set.
  if (list) {
    std::vector<upload::QueuedDay> shown;
    for (const upload::QueuedDay& d : days)
      if (day.empty() || upload::DatasetDay(d.dataset) == day) shown.push_back(d);
    console.Out(ListText(shown));
    return 0;
  }
  if (!config.Enabled()) {
    console.Error(kWho,
                  "no server: set host (and user, key, known_hosts, instrument_id) in "
                  "[upload] of " +
                      ini + ", or give --host");
    return 1;
  }
  // any tells whether a day of the selection is in the queue at all, waiting whether one of them
  // is not Done yet. Without --day, nothing waiting ends as a success; a named day goes on to
  // SendNow even when it is Done.
  bool any = false, waiting = false;
  for (const upload::QueuedDay& d : days)
    if (day.empty() || upload::DatasetDay(d.dataset) == day) {
      any = true;
      waiting = waiting || d.state != upload::DayState::Done;
    }
  if (!day.empty() && !any) {
    console.Error(kWho, "no closed dataset of " + day + " in " + config.output);
    return 1;
  }
  if (day.empty() && !waiting) {
    console.Out("nothing waits in the upload queue of " + config.output + "\n");
    return 0;
  }

  // The callbacks hold references to config and console, which both outlive the uploader. The
  // progress display is ended before a message is printed, so the two do not mix.
  upload::Uploader uploader(
      config, queue, [&config] { return upload::OpenSftpSession(config); }, clock,
      [&console](const std::string& line) {
        console.ProgressDone();
        console.Out(line + "\n");
      },
      [&console](const std::string& line) { console.Error(kWho, line); });
  uploader.SetProgress([&console](const std::string& dataset, std::uint64_t sent,
                                  std::uint64_t total) {
    // A total of 0 counts as complete, which avoids dividing by zero; 512 of 2048 gives 0.25.
    console.Progress(dataset, total ? static_cast<double>(sent) / static_cast<double>(total) : 1.0);
  });
  const bool sent = uploader.SendNow(day);
  console.ProgressDone();
  if (sent && !day.empty()) {
    // Loaded again because days was read before the send and still holds the old states and
    // triggers.
    for (const upload::QueuedDay& d : queue.Load(error))
      if (upload::DatasetDay(d.dataset) == day && d.state == upload::DayState::Done)
        console.Out(d.dataset + " is on the server, trigger " + d.trigger + "\n");
  }
  return sent ? 0 : 1;
}

}  // namespace cli
