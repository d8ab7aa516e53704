// A one-channel station's Digital RF days through the whole instrument on the virtual clock:
// the simulated board's input tapped into the recorder, across UTC midnight, with the port
// pulled for half a minute and the station started again in the day; read back through h5py.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <sstream>

#include "capture_config.h"
#include "device_factory.h"
#include "digital_rf_recorder.h"
#include "drf_dump.h"
#include "plugged_board.h"
#include "receiver_instrument.h"
#include "simulated_board.h"
#include "station.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using platform::Micros;
constexpr Micros kSecond = platform::kMicrosPerSecond;
constexpr Micros kMinute = 60 * kSecond;
// 2026-01-01T23:55:00Z (date -u -d 2026-01-01T23:55:00Z +%s = 1767311700)
constexpr Micros kStart = 1'767'311'700 * kSecond;
constexpr std::int64_t kMidnight = 1'767'312'000;  // [s] 2026-01-02T00:00:00Z

class CaptureDigitalRfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    app_ = dir_.path().toStdString() + "/app/";
    fs::create_directories(app_);
    const char* bin = std::getenv("QM_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    fs::copy_file(std::string(bin) + "/tirnak.cld", app_ + "tirnak.cld");
    clock_.SetUtc(kStart);
    config_.output = dir_.path().toStdString() + "/out";
    config_.port = "sim";
    config_.centre = 1000.0;
    config_.scanWidthCode = 3;  // 10 Hz: the Digital RF stream does not depend on it
  }

  DigitalRfRecorderOptions Options(const std::string& uuid) {
    DigitalRfRecorderOptions o;
    o.dataset.root = config_.output + "/drf";
    o.dataset.station.callsign = "N0CALL";
    o.dataset.station.grid = "EM38ww";
    o.dataset.carriersHz = {9999000.0 + config_.centre};
    o.dataset.names = {"ch0"};
    o.dataset.uuid = uuid;
    o.dataset.onClosed = [this](const digitalrf::ClosedDay& day) { closed_.push_back(day.obsName); };
    o.audioCentresHz = {config_.centre};
    return o;
  }

  // Runs a station from now for `run`, the port pulled from `pullAt` for `pullFor` after the start.
  void RunStation(const std::string& uuid, Micros run, Micros pullAt = 0, Micros pullFor = 0) {
    DigitalRfRecorder recorder(Options(uuid));
    BoardAudioTap tap(recorder, clock_);
    platform::DeviceFactory devices(
        clock_, [&](const std::string& options, platform::Clock& clock,
                    std::string& error) -> std::unique_ptr<platform::SerialDevice> {
          if (plug_.pulled) {
            error = "no such device";
            return nullptr;
          }
          auto board = board::MakeSimulatedBoard(options, clock, error,
                                                 [&tap](Micros t, const double* x, std::size_t n) { tap(t, x, n); });
          if (!board) return nullptr;
          return std::make_unique<PluggedBoard>(std::move(board), plug_);
        });
    ReceiverInstrument instrument(
        devices, ReceiverSettingsOf(config_, "sim:signal=tone:1000.25:-20", app_ + "tirnak.cld"), "quenmark test",
        [](const std::string&) {});
    Station station(config_, instrument, files_, out_, err_);
    ASSERT_TRUE(station.Start()) << err_.str();
    const Micros end = clock_.Now() + run;
    if (pullFor > 0) {
      station.RunUntil(clock_.Now() + pullAt, flags_);
      plug_.pulled = true;
      station.RunUntil(clock_.Now() + pullFor, flags_);
      plug_.pulled = false;
    }
    station.RunUntil(end, flags_);
    station.Shutdown();
  }

  std::string Channel(const char* obs) const { return config_.output + "/drf/N0CALL_EM38ww/" + obs + "/ch0"; }

  QTemporaryDir dir_;
  std::string app_;
  platform::VirtualClock clock_{0};
  Plug plug_;
  CaptureConfig config_;
  PosixFileSystem files_;
  std::ostringstream out_, err_;
  StationSignals flags_;
  std::vector<std::string> closed_;
};

TEST_F(CaptureDigitalRfTest, MidnightAPulledPortAndARestartAreDaysAndGaps) {
  // 23:55 to 00:03, the port away from 23:57 for half a minute; then a new run from 00:04.
  RunStation("run-1", 8 * kMinute, 2 * kMinute, 30 * kSecond);
  clock_.SleepUntil(clock_.Now() + kMinute);
  RunStation("run-2", 2 * kMinute);
  EXPECT_EQ(closed_, std::vector<std::string>{"OBS2026-01-01T00-00"});

  const QJsonObject first = DumpChannel(Channel("OBS2026-01-01T00-00"), {0.25});
  const QJsonArray firstBlocks = first["blocks"].toArray();
  ASSERT_EQ(firstBlocks.size(), 2) << QJsonDocument(firstBlocks).toJson().toStdString();
  // The gap: the port's half minute and more (the board boots again), never zeros.
  const double gapStart = (firstBlocks[0].toArray()[0].toDouble() + firstBlocks[0].toArray()[1].toDouble()) / 10;
  const double gapEnd = firstBlocks[1].toArray()[0].toDouble() / 10;
  EXPECT_GT(gapEnd - gapStart, 30.0);
  EXPECT_LT(gapEnd - gapStart, 60.0);
  EXPECT_NEAR(gapStart, kMidnight - 180, 10.0);
  // On through midnight: the day's last sample is 23:59:59.9.
  EXPECT_EQ(firstBlocks[1].toArray()[0].toDouble() + firstBlocks[1].toArray()[1].toDouble(), kMidnight * 10.0);
  EXPECT_NEAR(first["frequency_hz"].toArray()[0].toDouble(), 0.25, 1e-3);

  const QJsonObject second = DumpChannel(Channel("OBS2026-01-02T00-00"), {0.25});
  const QJsonArray secondBlocks = second["blocks"].toArray();
  ASSERT_EQ(secondBlocks.size(), 2);
  EXPECT_EQ(secondBlocks[0].toArray()[0].toDouble(), kMidnight * 10.0);
  EXPECT_EQ(second["metadata"].toObject().size(), 2);  // the second run's own record
  EXPECT_NEAR(second["frequency_hz"].toArray()[0].toDouble(), 0.25, 1e-3);
  for (const char* obs : {"OBS2026-01-01T00-00", "OBS2026-01-02T00-00"})
    for (const auto& e : fs::recursive_directory_iterator(Channel(obs)))
      EXPECT_NE(e.path().filename().string().rfind("tmp.", 0), 0u) << e.path();
}

}  // namespace
}  // namespace station
