// Veskor: short texts over radio with the Olivia mode through the sound card.
#include <utility>

#include "app/archive_files.h"
#include "app/winmain.h"
#include "audio/station_audio.h"
#include "rig/ptt.h"
#include "station/station.h"

namespace {

class StationSound final : public SoundSide {
 public:
  explicit StationSound(Station& st) : audio_(st) {
    // Every archive entry whole and on the disk with its index record, or not at all
    // (the window says so).
    audio_.SetArchiveWriter(MakeStationArchiveWriter(st));
  }
  std::int32_t StartCapture(std::int32_t device) override { return audio_.StartCapture(device); }
  std::int32_t StartPlayback(std::int32_t device) override { return audio_.StartPlayback(device); }
  void StartDriver(LinkWindow& window) override { audio_.StartDriver(window); }
  std::int32_t StopPlayback() override { return audio_.StopPlayback(); }
  std::int32_t StopCapture() override { return audio_.StopCapture(); }
  void Join() override { audio_.Join(); }
  void SetPtt(const radio::PttConfig& config) override { audio_.SetPtt(radio::MakePtt(config), config.lead_ms); }
  void SetFrameListener(FrameListener listener) override { audio_.SetFrameListener(std::move(listener)); }

 private:
  StationAudio audio_;
};

}  // namespace

int main(int argc, char** argv) {
  // The one station of the program: rings and flags live for the whole run.
  static Station station;
  StationSound sound(station);
  return RunProgram(argc, argv, station, sound);
}
