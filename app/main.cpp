// Veskor: short texts over radio through the sound card.
#include <string>
#include <utility>

#include "app/winmain.h"
#include "audio/station_audio.h"
#include "rig/ptt.h"

namespace {

class StationSound final : public SoundSide {
 public:
  StationSound(LinkFlags& flags, SendSlot& send, const SettingsBoard& settings) : audio_(flags, send, settings) {}
  std::int32_t StartCapture(std::int32_t device, const std::string& device_id) override {
    return audio_.StartCapture(device, device_id);
  }
  std::int32_t StartPlayback(std::int32_t device, const std::string& device_id) override {
    return audio_.StartPlayback(device, device_id);
  }
  void StartDriver(LinkWindow& window) override { audio_.StartDriver(window); }
  void Stop() override { audio_.Stop(); }
  std::int32_t StopPlayback() override { return audio_.StopPlayback(); }
  std::int32_t StopCapture() override { return audio_.StopCapture(); }
  void Join() override { audio_.Join(); }
  void SetPtt(const radio::PttConfig& config) override { audio_.SetPtt(radio::MakePtt(config), config.lead_ms); }
  void SetFrameListener(FrameListener listener) override { audio_.SetFrameListener(std::move(listener)); }
  void SetArchiveWriter(ArchiveWriter writer) override { audio_.SetArchiveWriter(std::move(writer)); }
  TransmitPath& transmit_path() override { return audio_.transmit_path(); }
  const SoundLines& sound_lines() override { return audio_.sound_lines(); }
  WaterfallRowRing& waterfall_rows() override { return audio_.waterfall_rows(); }

 private:
  StationAudio audio_;
};

}  // namespace

int main(int argc, char** argv) {
  // What the window shares with the station's threads, and the sound side that owns the
  // rest: made once, for the whole run.
  static LinkFlags flags;
  static SendSlot send;
  static SettingsBoard settings;
  static StationSound sound(flags, send, settings);
  return RunProgram(argc, argv, sound, flags, send, settings);
}
