// Veskor: short texts over radio through the sound card.
#include <string>
#include <utility>

#include "app/winmain.h"
#include "audio/station_audio.h"
#include "rig/ptt.h"

namespace {

class StationSound final : public SoundSide {
 public:
  StationSound(StationCore& core, const SettingsBoard& settings) : audio_(core, settings) {}
  std::int32_t StartCapture(std::int32_t device, const std::string& device_id) override {
    return audio_.StartCapture(device, device_id);
  }
  std::int32_t StartPlayback(std::int32_t device, const std::string& device_id) override {
    return audio_.StartPlayback(device, device_id);
  }
  void StartDriver(MainWindow&) override { audio_.StartDriver(); }
  void Stop() override { audio_.Stop(); }
  std::int32_t StopPlayback() override { return audio_.StopPlayback(); }
  std::int32_t StopCapture() override { return audio_.StopCapture(); }
  void Join() override { audio_.Join(); }
  void SetPtt(const radio::PttConfig& config) override { audio_.SetPtt(radio::MakePtt(config), config.lead_ms); }
  const SoundLines& sound_lines() override { return audio_.sound_lines(); }
  WaterfallRowRing& waterfall_rows() override { return audio_.waterfall_rows(); }

 private:
  StationAudio audio_;
};

}  // namespace

int main(int argc, char** argv) {
  // The station, the settings the window publishes and the threads around the station:
  // made once, for the whole run.
  static StationCore core;
  static SettingsBoard settings;
  static StationSound sound(core, settings);
  return RunProgram(argc, argv, core, sound, settings);
}
