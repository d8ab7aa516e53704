// quenmark render on a Digital RF channel: one subchannel into a dopplergram, or every
// subchannel stacked into one picture, each band with its title strip naming the channel.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "channel_reader.h"
#include "column_renderer.h"
#include "digital_rf_words.h"
#include "metadata_writer.h"
#include "number_text.h"
#include "peak_csv.h"
#include "picture_files.h"
#include "render.h"

namespace cli {
namespace {
namespace fs = std::filesystem;

// The span the 10 per second data fills best: 10 Hz, 12.5 samples/s.
constexpr std::uint8_t kDefaultScanWidthCode = 3;
// [complex samples] held for one render: 512 MB, nearly six days of 13 subchannels.
constexpr std::int64_t kMaxHeldSamples = 64'000'000;

// The error_code overload turns a missing folder or a refused access into false instead of an
// exception, so FindChannel can probe paths freely.
bool IsChannel(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path / digitalrf::kPropertiesFile, error);
}

// The channel in a channel's folder, in a dataset's folder (ch0, or its only channel).
fs::path FindChannel(const std::string& input) {
  const fs::path path(input);
  // The order decides: the folder itself wins, then ch0, even where other channels lie beside it.
  // Only without both are the direct subfolders searched, one level deep, and then a single match
  // is needed.
  if (IsChannel(path)) return path;
  if (IsChannel(path / "ch0")) return path / "ch0";
  std::vector<fs::path> channels;
  std::error_code error;
  // A folder that cannot be opened gives an empty loop here, and so ends in the "not a Digital RF
  // channel" error below.
  for (const auto& entry : fs::directory_iterator(path, error))
    if (entry.is_directory() && IsChannel(entry.path())) channels.push_back(entry.path());
  if (channels.size() == 1) return channels.front();
  if (channels.empty()) throw RenderError(input + " is not a Digital RF channel (no " + digitalrf::kPropertiesFile + ")");
  throw RenderError(input + " holds several Digital RF channels: give one of them");
}

struct ChannelNames {
  std::vector<std::string> names;     // one per subchannel
  std::vector<double> carriersHz;     // one per subchannel, 0 when unknown
};

// From the latest metadata record, where there is one; numbers otherwise.
ChannelNames NamesOf(const fs::path& channel, int subchannels) {
  ChannelNames result;
  // Both lists get one entry per subchannel whatever the metadata holds, so callers may index them
  // by subchannel number.
  result.names.resize(static_cast<std::size_t>(subchannels));
  result.carriersHz.assign(static_cast<std::size_t>(subchannels), 0.0);
  try {
    const auto records = digitalrf::ReadMetadata((channel / "metadata").string());
    if (!records.empty()) {
      const digitalrf::MetadataRecord& r = records.rbegin()->second;
      // The metadata holds MHz, the result Hz: 14.1 becomes 14100000. A field of another type is
      // passed over, surplus entries are dropped, and subchannels beyond a short list keep their
      // 0.
      if (auto it = r.find("center_frequencies"); it != r.end())
        if (const auto* mhz = std::get_if<std::vector<double>>(&it->second))
          for (std::size_t k = 0; k < mhz->size() && k < result.carriersHz.size(); ++k) result.carriersHz[k] = (*mhz)[k] * 1e6;
      if (auto it = r.find("channel_names"); it != r.end())
        if (const auto* names = std::get_if<std::vector<std::string>>(&it->second))
          for (std::size_t k = 0; k < names->size() && k < result.names.size(); ++k) result.names[k] = (*names)[k];
    }
  } catch (const digitalrf::Error&) {
    // A channel without metadata: numbers and no carriers.
  }
  // Fills the names still empty, after the carriers are known: a carrier of 14100000 Hz gives
  // "14.1 MHz", while the third subchannel without a carrier becomes "2".
  for (std::size_t k = 0; k < result.names.size(); ++k) {
    if (!result.names[k].empty()) continue;
    result.names[k] = result.carriersHz[k] > 0 ? texts::GeneralForm(result.carriersHz[k] / 1e6) + " MHz" : std::to_string(k);
  }
  return result;
}

// The casts matter: std::tolower is undefined for negative values, which a plain char can hold for
// bytes beyond ASCII.
bool SameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Resolves the user's text to a 0-based index: empty means the first subchannel, digits alone are
// taken as a number and not compared with the names, and anything else must equal a name apart
// from case. With duplicate names the first one wins.
int ChooseSubchannel(const std::string& wanted, const ChannelNames& names) {
  const int n = static_cast<int>(names.names.size());
  if (wanted.empty()) return 0;
  if (std::all_of(wanted.begin(), wanted.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    // Nine digits are at most 999999999, which fits even a 32-bit long, so std::stol cannot throw
    // for a long run of digits.
    const long k = std::stol(wanted.substr(0, 9));
    if (k < n) return static_cast<int>(k);
    throw RenderError("--subchannel " + wanted + ": the dataset has " + std::to_string(n) + " (0.." +
                      std::to_string(n - 1) + ")");
  }
  for (int k = 0; k < n; ++k)
    if (SameNoCase(names.names[static_cast<std::size_t>(k)], wanted)) return k;
  std::string list;
  for (const auto& name : names.names) list += (list.empty() ? "" : ", ") + name;
  throw RenderError("--subchannel " + wanted + ": no such subchannel (" + list + ")");
}

// Describes the whole recording as one stretch with a single tuning from position 0 and time marks
// in UTC. The start is in microseconds and is moved back by the delay that words reports, so the
// words must be built first.
Timeline TimelineOf(const digitalrf::ChannelReader& reader, const DigitalRfWords& words, double centre, int code) {
  Timeline timeline;
  timeline.StartUtc = digitalrf::SampleToMs(reader.StartSample(), reader.properties().rate) * 1000 +
                      (reader.StartSample() == 0 ? 0 : 0) - words.DelayMicros();
  timeline.OffsetMinutes = 0;
  dsplink::LogTuning tuning;
  tuning.CentreFreq = centre;
  tuning.ScanWidthCode = static_cast<std::uint8_t>(code);
  tuning.InputGain = 0;
  timeline.Tunings = {{0, tuning}};
  timeline.CentreDelay = DigitalRfCentreDelay;
  return timeline;
}

}  // namespace

// Every folder counts here; whether it holds a channel is settled later by FindChannel, which has
// the error texts.
bool IsDigitalRfInput(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

RenderReport RenderDigitalRf(const RenderJob& job, RenderListener* listener) {
  // Options that make no sense for this input are refused, not ignored, and before anything is
  // opened.
  if (job.Recording.InputGain || job.Recording.Channel)
    throw RenderError("--input-gain and --channel are for a WAV file");
  if (job.Recording.StartUtc) throw RenderError("--start is for a recording without its own time: a Digital RF channel has it");
  const fs::path channel = FindChannel(job.Input);
  std::unique_ptr<digitalrf::ChannelReader> reader;
  try {
    reader = std::make_unique<digitalrf::ChannelReader>(channel.string());
  } catch (const digitalrf::Error& e) {
    throw RenderError(e.what());
  }
  // Checked before the start and end samples are asked for below.
  if (reader->blocks().empty()) throw RenderError(channel.string() + " holds no samples");
  const int subchannels = reader->properties().subchannels;
  const ChannelNames names = NamesOf(channel, subchannels);
  const int code = job.Recording.ScanWidthCode.value_or(kDefaultScanWidthCode);
  const std::int64_t start = reader->StartSample(), end = reader->EndSample();
  RenderReport report;
  if (job.AllChannels) {
    if (job.Picture.split != Split::None) throw RenderError("--split is not for --channels all: the stack is one picture");
    if (!job.PeaksCsv.empty()) throw RenderError("--peaks is for one subchannel (--subchannel N)");
    if (!job.Subchannel.empty()) throw RenderError("--subchannel and --channels all: one or the other");
  }
  // -1 stands for all subchannels and makes the loop below select every one.
  const int chosen = job.AllChannels ? -1 : ChooseSubchannel(job.Subchannel, names);
  std::vector<int> wanted;
  for (int k = 0; k < subchannels; ++k)
    if (chosen < 0 || k == chosen) wanted.push_back(k);
  // The samples are held whole for the render: a span no memory holds is refused up front.
  const double held = static_cast<double>(end - start) * static_cast<double>(wanted.size());
  // The product is formed in double, so a huge span cannot overflow it. At 10 samples/s a day is
  // 864000 samples: one subchannel fits up to about 74 days, 13 together up to about 5.7.
  if (held > static_cast<double>(kMaxHeldSamples)) {
    char days[32];
    std::snprintf(days, sizeof days, "%.1f", static_cast<double>(end - start) / reader->properties().rate.Hz() / 86400.0);
    throw RenderError(channel.string() + " spans " + days + " days: more than " + std::to_string(kMaxHeldSamples / 1'000'000) +
                      " million samples for one render; render one subchannel (--subchannel) or a shorter dataset");
  }
  std::vector<std::vector<std::complex<float>>> samples;
  // Library errors are turned into RenderError here and in renderOne, since that is the one
  // exception Render promises its callers.
  try {
    samples = LoadSubchannels(*reader, start, end, wanted);
  } catch (const digitalrf::Error& e) {
    throw RenderError(e.what());
  }

  // Renders subchannel k into its own picture and returns the files written. It looks samples up
  // by subchannel number, not by position in wanted. Ticks and columns are added to the report, so
  // for a stack they are sums over the bands.
  auto renderOne = [&](int k, const std::string& output, const PictureSettings& settings, PeakCsv* peaks) {
    // A centre frequency given by the user replaces the metadata's carrier, in a stack for every
    // band alike.
    const double centre = job.Recording.CentreFreq.value_or(names.carriersHz[static_cast<std::size_t>(k)]);
    try {
      DigitalRfWords words(samples[static_cast<std::size_t>(k)], reader->properties().rate.Hz(), code);
      const Timeline timeline = TimelineOf(*reader, words, centre, code);
      PictureFiles pictures(output, settings, 0);
      const RenderCounts counts = RenderColumns(timeline, words, settings, pictures, peaks, nullptr);
      // Tested before Finish, so a picture without columns is not completed.
      if (counts.Columns == 0) throw RenderError(channel.string() + " is too short for one column");
      report.Ticks += counts.Ticks;
      report.Columns += counts.Columns;
      return pictures.Finish();
    } catch (const digitalrf::Error& e) {
      throw RenderError(e.what());
    }
  };

  if (!job.AllChannels) {
    const int k = chosen;
    std::unique_ptr<PeakCsv> peaks;
    if (!job.PeaksCsv.empty()) peaks = std::make_unique<PeakCsv>(job.PeaksCsv);
    report.Outputs = renderOne(k, job.Output, job.Picture, peaks.get());
    if (peaks) {
      // Committed only after the picture is done: if renderOne throws, this line is not reached.
      peaks->Commit();
      report.Outputs.push_back(job.PeaksCsv);
    }
    if (listener) listener->Progress(1.0);
    return report;
  }

  // Each band is rendered as a picture of its own, then the bands go one under the other, the
  // first subchannel on top; each keeps its time strip (the UTC axis) and its title strip.
  QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/quenmark-stack-XXXXXX"));
  // The scratch folder and its bands are deleted when scratch goes out of scope, also when a later
  // step throws.
  if (!scratch.isValid()) throw RenderError("cannot make a scratch folder in " + QDir::tempPath().toStdString());
  std::vector<QImage> bands;
  for (int k = 0; k < subchannels; ++k) {
    PictureSettings settings = job.Picture;
    const double carrier = names.carriersHz[static_cast<std::size_t>(k)];
    // The name "WWV" with a 10 MHz carrier and the comment "test" gives "WWV  10 MHz  test". A
    // name that already contains "MHz" does not get the frequency a second time.
    settings.Comment = names.names[static_cast<std::size_t>(k)] +
                       (carrier > 0 && names.names[static_cast<std::size_t>(k)].find("MHz") == std::string::npos
                            ? "  " + texts::GeneralForm(carrier / 1e6) + " MHz" : "") +
                       (job.Picture.Comment.empty() ? "" : "  " + job.Picture.Comment);
    // Splitting was refused above, so renderOne writes under exactly this name and the band can be
    // read back from it. Its returned list is dropped, which keeps scratch files out of the
    // report.
    const std::string band = scratch.filePath(QStringLiteral("band%1.bmp").arg(k)).toStdString();
    renderOne(k, band, settings, nullptr);
    QImage image(QString::fromStdString(band));
    if (image.isNull()) throw RenderError("cannot read back the band of subchannel " + std::to_string(k));
    // One format for all bands, at three bytes a pixel, which the row copy below counts on.
    bands.push_back(image.convertToFormat(QImage::Format_RGB888));
    if (listener) listener->Progress(static_cast<double>(k + 1) / subchannels);
  }
  // The stack is as wide as the widest band and as high as all together; narrower bands leave
  // white at their right.
  int width = 0, height = 0;
  for (const QImage& b : bands) {
    width = std::max(width, b.width());
    height += b.height();
  }
  QImage stack(width, height, QImage::Format_RGB888);
  stack.fill(Qt::white);
  int y = 0;
  for (const QImage& b : bands) {
    // Copied row by row because QImage pads its lines to four bytes: 101 pixels are 303 bytes in a
    // line of 304, and two images of different width have different line lengths.
    for (int row = 0; row < b.height(); ++row)
      std::copy_n(b.constScanLine(row), b.width() * 3, stack.scanLine(y + row));
    y += b.height();
  }
  WritePicture(stack, job.Output, FormatOf(job.Output));
  report.Outputs = {job.Output};
  return report;
}

}  // namespace cli
