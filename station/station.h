#pragma once
// The shared state of one running station: the four rings, the flags that tie
// the window, the link controller, the modem and the sound threads together,
// the settings record and the device numbers.
//
// The program has exactly one Station; tests and the command-line tool may
// build more. Everything here is touched by several threads, so every word is
// an atomic, and the rings follow the release/acquire discipline of Ring.
//
// Nothing here fails: a ring read reports "empty" by false, and a writer that
// laps its reader overwrites (each ring's user bounds what it writes).
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "station/receiver_reading.h"
#include "station/ring.h"
#include "station/waterfall_rows.h"

class modem;

constexpr int kStationRate = 8000;     // samples per second of all the station's audio
constexpr int kSamplesPerBlock = 512;  // one sound block: 64 ms at kStationRate

// Full scale of a transmit sample on the sound card, and of a captured sample
// in the modem: x * kTransmitScale is played, s / kCaptureScale is heard.
constexpr double kTransmitScale = 20000.0;
constexpr double kCaptureScale = 32767.0;

// A transmit-audio ring value as the 16-bit sample played. Ring values lie
// within +-0.95, so the product always fits; the cast truncates toward zero.
inline int16_t PlaybackSample(double x) { return static_cast<int16_t>(x * kTransmitScale); }
// A captured 16-bit sample as the receive path's value.
inline double CaptureSample(int16_t s) { return s / kCaptureScale; }

using AudioBlock = std::array<double, kSamplesPerBlock>;     // within ±0.95
using CaptureBlock = std::array<int16_t, kSamplesPerBlock>;  // as the sound card gives it

// Settings record: two device command ids and the window placement.
constexpr int kSettingsCount = 8;
constexpr int32_t kDefaultWindowPos = INT32_MIN;  // "let the window system choose"

// Device command ids of the settings record and the device menus: the default
// device, then device k of the list at first + k.
constexpr int32_t kCmdInputDefault = 401;
constexpr int32_t kCmdInputFirstDevice = kCmdInputDefault + 1;
constexpr int32_t kCmdOutputDefault = 501;
constexpr int32_t kCmdOutputFirstDevice = kCmdOutputDefault + 1;

// States of a sound direction (Station::sound_in, sound_out).
constexpr int32_t kSoundStarting = 0;
constexpr int32_t kSoundUp = 1;
constexpr int32_t kSoundDown = 2;

struct Station {
  Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // --- character rings (codes are signed 32-bit) ---
  // Transmit codes: link controller -> modem transmit path (playback thread).
  Ring<int32_t, 10000> CBufer;
  std::atomic<int32_t>& Csave = CBufer.save;
  std::atomic<int32_t>& Cload = CBufer.load;
  // Received characters: modem receive path (driver thread) -> link controller.
  Ring<int32_t, 10000> Bufer_Olivia;
  std::atomic<int32_t>& save_Olivia = Bufer_Olivia.save;
  std::atomic<int32_t>& load_Olivia = Bufer_Olivia.load;

  // --- audio rings ---
  // Transmit audio: modem::ModulateXmtr (playback thread) -> playback thread.
  Ring<AudioBlock, 10000> PBuferG;
  std::atomic<int32_t>& Psave = PBuferG.save;
  std::atomic<int32_t>& Pload = PBuferG.load;
  // Staging block of ModulateXmtr; only the transmit path touches it.
  AudioBlock GLbuf{};
  int32_t markerGL = 0;  // samples waiting in GLbuf, 0..511
  // Captured audio: capture thread -> driver thread.
  Ring<CaptureBlock, 100> DTMFbuffer;
  std::atomic<int32_t>& DTMF_SAVE_uk = DTMFbuffer.save;
  std::atomic<int32_t>& DTMF_LOAD_uk = DTMFbuffer.load;

  // --- flags, 0 or 1 ---
  std::atomic<int32_t> STOP{0};       // the program is stopping
  std::atomic<int32_t> Ura{0};        // transmit request pending
  std::atomic<int32_t> PRD_R{0};      // transmitting (indicator and hold-off)
  std::atomic<int32_t> start_prd{0};  // the modem transmitter is running
  std::atomic<int32_t> PRM_R{0};      // a frame is being received
  std::atomic<int32_t> USPESHNO{0};   // the last frame passed its check

  // --- sound condition: written by the sound threads, shown by the driver thread ---
  // Each direction's line: kSoundStarting until its thread first tried, then kSoundUp
  // while a stream is open, kSoundDown while it waits to retry (no server, or the
  // stream ended).
  std::atomic<int32_t> sound_in{kSoundStarting};
  std::atomic<int32_t> sound_out{kSoundStarting};
  // Counters, raised by the sound threads: a chosen device missing from the server's
  // list (the default one opened instead), a transmission ended for lack of output.
  std::atomic<int32_t> sound_fallbacks{0};
  std::atomic<int32_t> tx_aborts{0};

  // --- stopping a transmission ---
  // The operator asked to end the running transmission ("Стоп", Esc): set by the
  // window while PRD_R is up; the playback thread cuts the transmission and clears
  // it; the link thread clears a request that found no transmission running.
  std::atomic<int32_t> stop_prd{0};
  // Transmissions that have ended, whatever ended them (their end, "Стоп", no
  // output); raised by the playback thread at its one end-of-transmission point.
  std::atomic<int32_t> tx_ends{0};

  // --- keying the transceiver: written by the playback thread ---
  std::atomic<int32_t> ptt_keyed{0};     // 1 while the rig has confirmed transmitting
  std::atomic<int32_t> ptt_failures{0};  // keyings or releases the rig refused or did not answer

  // --- settings and devices ---
  // [0] output command id (501 default, 502+k device k), [1] input command id
  // (401 default, 402+k), [2..3] window position, [4..7] window frame rectangle.
  std::array<std::atomic<int32_t>, kSettingsCount> move_v;
  std::atomic<int32_t> InDECSW{-1};   // capture device, -1 = default
  std::atomic<int32_t> OutDECSW{-1};  // playback device, -1 = default

  // --- the operator's modem choices (the second settings file); the driver thread
  // applies a change while it runs ---
  std::atomic<int32_t> olivia_mode{102};     // mode number of the Olivia mode table
  std::atomic<int32_t> centre_hz{1500};      // Hz, centre for sending and receiving
  std::atomic<int32_t> tx_level_cdb{-300};   // transmit level, hundredths of a dB (<= 0)
  std::atomic<int32_t> receiver_kind{1};     // 0 the classic receiver, 1 the deep one (the default)

  // Spectra of the captured audio for the window's waterfall: driver thread -> GUI thread.
  WaterfallRowRing waterfall_rows;

  // The receiver's frequency offset and signal-to-noise ratio at its latest
  // decision: written by the modem on the driver thread, read by the link thread.
  ReceiverReading rx_reading;

  std::string HomeDirect;  // start directory: home of init.ini and log.txt; set before threads start

  // The active modem, built by the driver thread; null until then.
  std::atomic<::modem*> active_modem{nullptr};
};
