#pragma once
// The threads of one running station around its station core: the capture thread,
// the playback thread, the driver thread (which feeds the core's receivers) and the
// link thread (which ticks the core), with the start and stop operations the
// application and the driver call.
//
// What the threads hand each other is made here, once, and handed to exactly the
// threads that use it: the capture line (capture -> driver), the waterfall rows
// (driver -> window) and the sound lines (sound threads -> driver, window). The
// transmit path (link -> modem -> playback) and the receivers belong to the core; the
// program hands in the core and the settings board the window publishes on.
//
// Start-up order (application): StartCapture(device), StartPlayback(device),
// StartDriver(). Shutdown order: Stop(), StopPlayback(), StopCapture(), write the
// settings, Join(). Every thread is joined; the link thread closes the core's open
// frames on its way out.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "audio/tune_tone.h"
#include "core/station_core.h"
#include "station/capture_line.h"
#include "station/sound_lines.h"
#include "station/station_settings.h"
#include "station/transmit_path.h"
#include "station/waterfall_rows.h"

class TransmitKeying;
namespace platform {
class SoundStream;
}
namespace radio {
class Ptt;
}

// Control block of a sound thread (capture_control, playback_control).
struct SoundControl {
  std::atomic<int32_t> device{0};    // -1 default device, 0.. position in the device list
  // The chosen device's id (platform::SoundDevice::id), which wins over `device`; empty:
  // by position. Written only while no thread of the direction runs (before it starts).
  std::string device_id;
  std::atomic<int32_t> rate{0};      // samples per second, 8000
  std::atomic<int32_t> state{0};     // -1 starting, 1 a stream is open, 0 none (retrying, or ended)
  std::atomic<int32_t> channels{0};  // 1
  std::atomic<int32_t> run{0};       // 1 while the thread shall go on
  std::atomic<int32_t> running{0};   // 1 from the thread's start until it has let go of everything
};

class StationAudio {
 public:
  // `core` and `settings` outlive the station's threads.
  StationAudio(StationCore& core, const SettingsBoard& settings);
  ~StationAudio();  // sets stopping if needed, closes both directions and joins every thread
  StationAudio(const StationAudio&) = delete;
  StationAudio& operator=(const StationAudio&) = delete;

  // Start capture / playback on a device (the one with id `device_id` when it is
  // not empty, else position `device`, -1 the default) and wait at most 600 ms
  // for the thread to report; return the state then (1 open, 0 failed, -1 still
  // starting), or 0 at once when that direction already runs with a stream. A
  // thread of that direction that is still closing (playing out the tail of a
  // transmission) or waiting to retry is ended first.
  //
  // A sound thread never gives up on its own, and never opens another device
  // than the chosen one: while the server does not list it (kSoundMissing), no
  // stream can be opened, or after the stream ended (server gone or not
  // answering, the device removed) it retries after 0.5 s, 1 s, 2 s, 4 s, then
  // every 5 s, with the chosen device, reporting in SoundLines::input / output.
  // While playback has no stream, a transmission ends at once: the rest of the
  // frame is dropped from the transmit path, its running falls
  // (TransmitPath::aborts counts it) and nothing of it is played later.
  int32_t StartCapture(int32_t device, const std::string& device_id = std::string());
  int32_t StartPlayback(int32_t device, const std::string& device_id = std::string());
  // Stop capture / playback; 0 when no stream was open (a thread waiting to
  // retry is still told to stop), else 1 after at most 600 ms of waiting. Capture stops after its current 64 ms block; playback
  // first plays what waits on the transmit-audio ring and lets the server
  // play out, so the tail of a transmission is not cut.
  int32_t StopCapture();
  int32_t StopPlayback();

  // Starts the driver thread: it has the core follow the latest settings (a new mode,
  // centre or choice of receivers between transmissions and receptions), starts the
  // link thread, then feeds captured audio to the core's receivers and to the
  // waterfall rows (audio/waterfall.h), re-opens devices when the settings name others
  // and tells changes of the sound condition as the core's notices
  // (audio/sound_status.h), until Stop.
  void StartDriver();
  // Asks the driver and the link thread to end (they end within their poll).
  void Stop() { stopping_.store(true); }

  // Keys the transceiver around every transmission from the next one on
  // (nullptr: nothing keyed, as with VOX): keyed `lead_ms` before the first
  // sample, released after the last one has played out, and released as well
  // when a transmission ends early and when playback ends. Any thread.
  void SetPtt(std::unique_ptr<radio::Ptt> ptt, int lead_ms);

  // Waits for the driver, link and sound threads to end (call after Stop and the two
  // Stop calls of the directions). Whatever still runs is asked to stop first, so
  // Join never waits on a thread nobody stopped.
  void Join();

  // What the window and tests look at: the transmit path (the stop request, whether a
  // transmission runs), the sound lines, the waterfall rows; the core.
  TransmitPath& transmit_path() { return tx_; }
  SoundLines& sound_lines() { return sound_; }
  WaterfallRowRing& waterfall_rows() { return waterfall_; }
  StationCore& core() { return core_; }

  SoundControl capture_control;
  SoundControl playback_control;

 private:
  struct Threads;

  // Thread entries: the capture thread, the playback thread and the driver.
  void CaptureThread();
  void PlaybackThread();
  void DriverThread();
  void LinkThread();

  // Converts the oldest block of the transmit-audio ring into `pcm` and frees
  // it; false (pcm untouched) when the ring is empty.
  bool TakeTransmitBlock(int16_t* pcm);
  // Playback without a working output: ends a running transmission (see
  // StartPlayback). Playback thread only: it is the transmit path's one reader.
  void EndTransmissionWithoutOutput();
  // Drops the rest of a running transmission: its codes and audio, the modem's end
  // latch; the transmit path's running falls. False when none ran. Playback thread only.
  bool DropTransmission();
  // The operator's stop request (TransmitPath::stop_requested): cuts a running
  // transmission at the next block. Playback thread only.
  void StopIfAsked();
  // Watches the transmission on the playback side and calls TransmissionEnded
  // once when it is over (running down and its audio played), for any reason.
  void FollowTransmission();
  void TransmissionEnded();
  // Plays until told to stop (true) or until the stream fails (false).
  bool PlayOn(platform::SoundStream& stream);
  // A keyed transmission or tune carrier has nothing more to play (playback thread).
  bool TransmissionOver() const;

  // The tune carrier (TransmitPath::tune_requested), on the playback thread: taken up
  // when asked while nothing is being sent, keyed like a transmission, its tone played
  // in place of silence until the request falls or the tone has had its time.
  void StartTuneIfAsked();
  void PlayTune(int16_t* pcm);
  void EndTune();
  enum class TunePhase { Idle, Keying, Playing };
  TunePhase tune_phase_ = TunePhase::Idle;
  TuneTone tune_tone_;
  AudioBlock tune_block_{};

  // Handed in by the program.
  StationCore& core_;
  const SettingsBoard& settings_;
  TransmitPath& tx_;  // the core's
  LinkFlags& flags_;  // the core's
  // Made here, handed to the threads that use them.
  std::atomic<bool> stopping_{false};
  CaptureLine capture_;
  WaterfallRowRing waterfall_;
  SoundLines sound_;
  bool on_air_ = false;  // playback thread: a transmission was running at the last look
  std::unique_ptr<Threads> threads_;
  std::unique_ptr<TransmitKeying> keying_;  // used by the playback thread; released at the end
};
