#pragma once
// The sound side of one running station: the capture thread, the playback
// thread and the modem driver thread (which builds the Olivia modem and starts
// the link thread), with the start and stop operations the application and the
// driver call.
//
// Start-up order (application): StartCapture(input_device), StartPlayback(output_device),
// StartDriver(window). Shutdown order: stopping = 1, StopPlayback(), StopCapture(),
// write the settings, Join(). Every thread is joined; the modem is destroyed
// by the driver thread only after the playback and link threads have ended.
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "link/frame_report.h"
#include "station/station.h"

class LinkWindow;
class TransmitKeying;
class olivia;
struct OliviaSetup;
namespace platform {
class SoundStream;
}
namespace radio {
class Ptt;
}

// Control block of a sound thread (capture_control, playback_control).
struct SoundControl {
  std::atomic<int32_t> device{0};    // -1 default device, 0.. position in the device list
  std::atomic<int32_t> rate{0};      // samples per second, 8000
  std::atomic<int32_t> state{0};     // -1 starting, 1 a stream is open, 0 none (retrying, or ended)
  std::atomic<int32_t> channels{0};  // 1
  std::atomic<int32_t> run{0};       // 1 while the thread shall go on
  std::atomic<int32_t> running{0};   // 1 from the thread's start until it has let go of everything
};

class StationAudio {
 public:
  explicit StationAudio(Station& station);
  ~StationAudio();  // sets stopping if needed, closes both directions and joins every thread
  StationAudio(const StationAudio&) = delete;
  StationAudio& operator=(const StationAudio&) = delete;

  // Start capture / playback on a device (-1 default) and wait at most 600 ms
  // for the thread to report; return the state then (1 open, 0 failed, -1 still
  // starting), or 0 at once when that direction already runs with a stream. A
  // thread of that direction that is still closing (playing out the tail of a
  // transmission) or waiting to retry is ended first.
  //
  // A sound thread never gives up on its own: a device position the server does
  // not list opens the default device instead (Station::sound_fallbacks), and
  // while no stream can be opened or after the stream ended (server gone or not
  // answering) it retries after 0.5 s, 1 s, 2 s, 4 s, then every 5 s, with the
  // chosen device, reporting in Station::sound_in / sound_out. While playback has
  // no stream, a transmission ends at once: the rest of the frame is dropped from
  // transmit_codes and transmit_audio, transmitter_running falls (Station::tx_aborts counts it) and
  // nothing of it is played later.
  int32_t StartCapture(int32_t device);
  int32_t StartPlayback(int32_t device);
  // Stop capture / playback; 0 when no stream was open (a thread waiting to
  // retry is still told to stop), else 1 after at most 600 ms of waiting. Capture stops after its current 64 ms block; playback
  // first plays what waits on the transmit-audio ring and lets the server
  // play out, so the tail of a transmission is not cut.
  int32_t StopCapture();
  int32_t StopPlayback();

  // Starts the driver thread Play: it builds the modem (Station::mode_number and
  // centre_hz, rebuilt between transmissions when they change; the waterfall rows from
  // the captured audio, audio/waterfall.h),
  // starts the link thread RunLinkThread with `window`, then feeds captured audio to the
  // modem, re-opens devices when input_device / output_device change and shows changes of
  // the sound condition in the status bar (audio/sound_status.h), until stopping.
  void StartDriver(LinkWindow& window);

  // Whoever wants each completed received frame as a record (set before
  // StartDriver; called on the link thread).
  void SetFrameListener(FrameListener listener) { frame_listener_ = std::move(listener); }
  // Where the link thread stores archive entries (set before StartDriver;
  // called on the link thread); without one, log.txt through the link layer's
  // own WriteArchiveEntry.
  void SetArchiveWriter(ArchiveWriter writer) { archive_writer_ = std::move(writer); }

  // Keys the transceiver around every transmission from the next one on
  // (nullptr: nothing keyed, as with VOX): keyed `lead_ms` before the first
  // sample, released after the last one has played out, and released as well
  // when a transmission ends early and when playback ends. Any thread.
  void SetPtt(std::unique_ptr<radio::Ptt> ptt, int lead_ms);

  // Waits for the driver, link and sound threads to end (call after stopping and
  // the two Close calls). Whatever still runs is asked to stop first (stopping
  // once the driver was started, run = 0 for both directions), so Join never
  // waits on a thread nobody stopped.
  void Join();

  SoundControl capture_control;
  SoundControl playback_control;

 private:
  struct Threads;

  // Thread entries: the capture thread, the playback thread and the driver.
  void CaptureThread();
  void PlaybackThread();
  void Play(LinkWindow& window);

  // Converts the oldest block of the transmit-audio ring into `pcm` and frees
  // it; false (pcm untouched) when the ring is empty.
  bool TakeTransmitBlock(int16_t* pcm);
  // Playback without a working output: ends a running transmission (see
  // StartPlayback). Playback thread only: it is the transmit path's one reader.
  void EndTransmissionWithoutOutput();
  // Drops the rest of a running transmission: the codes on transmit_codes, the audio on
  // transmit_audio, the modem's end latch; transmitter_running falls. False when none ran.
  // Playback thread only.
  bool DropTransmission();
  // The operator's stop request (Station::stop_requested): cuts a running
  // transmission at the next block. Playback thread only.
  void StopIfAsked();
  // Watches the transmission on the playback side and calls TransmissionEnded
  // once when it is over (transmitter_running down and transmit_audio played), for any reason.
  void FollowTransmission();
  void TransmissionEnded();
  // Plays until told to stop (true) or until the stream fails (false).
  bool PlayOn(platform::SoundStream& stream);
  // A keyed transmission has nothing more to play (playback thread).
  bool TransmissionOver() const;

  // Modem changes while running (driver.cpp): the link thread's way to start the
  // transmitter, and the driver's swap to a modem built for `setup`, done only while
  // no transmission is under way (false: not now, try again later).
  void StartTransmitter();
  bool SwapModemIfIdle(std::unique_ptr<olivia>& m, const OliviaSetup& setup);
  std::atomic<int32_t> modem_swap_{0};  // 1 while the driver swaps the modem
  void EndCaptureStream(olivia& m);

  Station& st_;
  bool on_air_ = false;  // playback thread: a transmission was running at the last look
  FrameListener frame_listener_;
  ArchiveWriter archive_writer_;
  std::unique_ptr<Threads> threads_;
  std::unique_ptr<TransmitKeying> keying_;  // used by the playback thread; released at the end
};
