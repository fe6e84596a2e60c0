#pragma once
// The modem seam: what the station's threads ask of a mode, whatever the mode is.
//
// A modem is made by the mode catalogue (modem/mode_catalogue.h) for a mode, a centre
// and a receiver, and is wired to the two paths it serves: it takes transmit codes
// from TransmitPath::codes and publishes transmit audio on TransmitPath::audio, and
// puts received characters on ReceivePath::codes with the receiver's reading.
//
// Threads: Start runs on the link thread before it raises TransmitPath::running;
// TransmitStep and AbandonTransmission on the playback thread; Receive,
// and EndReceiverStream on the driver thread. The transmit and receive
// halves share nothing but the modem's parameters record.
//
// Failure: nothing throws. A modem whose chains cannot be set up (a mode or centre
// they cannot use, no storage) stays harmless: Receive hears nothing, and
// TransmitStep ends the transmission at once (running falls, -1) instead of leaving
// the station transmitting.
#include <cstddef>
#include <cstdint>

#include "modem/modem_parameters.h"
#include "station/audio_format.h"
#include "station/receive_path.h"
#include "station/station_settings.h"
#include "station/transmit_path.h"

// What a modem is made for: a mode of the catalogue, the centre of the signal for both
// directions, and the receiver that hears (all fixed for the modem's life). A deep
// receiver acquires transmissions on their opening blocks: a message's start marker, or
// with `confirmations` a confirmation frame's marker (frame/frame_format.h) instead.
struct ModemSetup {
  unsigned mode = 102;  // 8 tones in 1000 Hz
  double centre_hz = 1500.0;
  ReceiverKind receiver = ReceiverKind::Deep;
  bool confirmations = false;
  // The deep receiver: how far each side of the centre it looks for a transmission's
  // centre, Hz (0: the parameters' search margin), and how many it follows at once
  // (0: its default).
  double search_hz = 0.0;
  unsigned transmissions = 0;
};

class Modem {
 public:
  Modem(const ModemSetup& setup, TransmitPath& tx, ReceivePath& rx, ModemParameters& parameters);
  Modem(const Modem&) = delete;
  Modem& operator=(const Modem&) = delete;
  virtual ~Modem();

  // Begins a transmission of the frame (and its end code) already on the transmit
  // codes, at `level_db` relative to the modem's full output.
  virtual void Start(double level_db) = 0;
  // Makes the next piece of transmit audio; 0 while the transmission goes on, -1 once
  // it has ended (running lowered).
  virtual int TransmitStep() = 0;
  // Forgets a transmission the playback side cut short (it drops the codes and audio).
  virtual void AbandonTransmission() = 0;

  // Hears `count` captured samples.
  virtual void Receive(const double* samples, int count) = 0;
  // The captured audio broke off: the receiver delivers what it still holds, then
  // starts afresh, so nothing of the old stream is joined to the next.
  virtual void EndReceiverStream() = 0;
  // The receiver it was made with (ModemSetup::receiver).
  virtual ReceiverKind receiver_kind() const = 0;
  // Whether the receiver measures its own signal report (from the next Receive on):
  // a station whose other receiver measures the same signal may spare the cost (for
  // the classic receiver, about as much again as the receiver). Without it the
  // reading gives the receiver's coarse offset and no SNR. Driver thread.
  virtual void MeasureSignal(bool measured) { (void)measured; }

  // The receiver's signal-to-noise ratio (its own measure, ReceiverState::snr) as dB
  // in a 2500 Hz noise bandwidth; NaN when it says nothing.
  virtual double SnrDb(double ratio) const = 0;
  // How long after the end of a transmission the receiver has delivered its last
  // characters, at most (it decides a block some blocks after the block was on the air).
  virtual double ReceiverDelaySeconds() const = 0;
  // How long after a block was on the air its characters come out, as the receiver
  // usually decides (for telling which frames of two receivers are one transmission).
  virtual double ReceiverLatencySeconds() const = 0;
  // One block of the mode on the air, seconds.
  virtual double BlockSeconds() const = 0;
  // Samples of marker tones that open a transmission (and, followed by one block of
  // silence, close it): where the data part of a transmission's audio lies.
  virtual std::size_t MarkerSamples() const = 0;
  // Transmit samples waiting in the staging block for a whole block.
  int staged_samples() const { return staging_count_; }

  // The mode, centre and first receiver the modem was made for.
  const ModemSetup& setup() const { return setup_; }

  // Highest magnitude of a transmit sample (full scale is 1.0).
  static constexpr double kMaxLevel = 0.95;

 protected:
  // Scales samples in place by the transmission's level (at most kMaxLevel), clips them
  // to +-kMaxLevel and appends them to the staging block; every full block of 512 is
  // published on the transmit audio. Never waits, never refuses.
  void QueueTransmitSamples(double* samples, int count);
  // The transmission's level, from Start.
  void SetLevel(double level_db);
  // The staging block: its first staged_samples() samples wait for a whole block.
  const AudioBlock& staged() const { return staging_; }
  // Drops a partial block waiting in the staging block (a transmission cut short).
  void DropStagedSamples() { staging_count_ = 0; }
  // Next transmit code, or -1 when none waits.
  int NextTransmitCode();
  // The transmission is over: running falls (release), after the last block published.
  void EndTransmission();

  const ModemSetup setup_;
  TransmitPath& tx_;
  ReceivePath& rx_;
  ModemParameters& parameters_;

 private:
  double gain_ = 0.0;
  AudioBlock staging_{};  // the transmit path's partial block
  int staging_count_ = 0;
};
