#pragma once
// The station core: one headless station. It owns the transmit path and its modem,
// the receivers (each with its own modem state, receive path and frame machine), the
// frame sender, the merger that keeps one frame per transmission, the station's flags
// and the delivery queue of its events. The program's threads, veskor-cli, the
// simulation and the benchmarks all make their station here; nothing else wires the
// chain.
//
// Threads (a headless user calls everything from one thread):
//  - receive side: Receive, EndCaptureStream, ApplySetup (the driver thread);
//  - link side: Tick, Close (the link thread);
//  - transmit side: GenerateTransmitAudio, AbandonTransmission (the playback thread);
//  - any thread: the send queue, SetTransmitLevel, the flags, the events.
// The receivers' modems belong to the receive side; a frame's context (mode, centre,
// receiver) is taken when the frame starts, from the receiver that opened it, so a
// retune meanwhile changes nothing of it.
//
// Failure: nothing throws after construction. A modem that cannot be set up hears
// nothing and ends a transmission at once (modem/modem.h).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/core_setup.h"
#include "core/event_hub.h"
#include "core/frame_merger.h"
#include "link/archive.h"
#include "link/frame_machine.h"
#include "link/frame_sender.h"
#include "modem/modem.h"
#include "modem/modem_parameters.h"
#include "station/link_flags.h"
#include "station/receive_path.h"
#include "station/rig_dial.h"
#include "station/send_queue.h"
#include "station/station_settings.h"
#include "station/transmit_path.h"

class StationCore final : private SendSink {
 public:
  // The receivers a station can run at its centre, in the order they are asked for
  // text. Beside them, unless the setup hears only its centre, one deep receiver per
  // mode of the catalogue listed in the setup's hearing, searching the whole band.
  static constexpr std::array<ReceiverKind, 2> kReceiverKinds = {ReceiverKind::Deep, ReceiverKind::Classic};

  explicit StationCore(const CoreSetup& setup = {}, StationClock clock = StationTimeNow);
  ~StationCore() override;
  StationCore(const StationCore&) = delete;
  StationCore& operator=(const StationCore&) = delete;

  // --- receive side ---
  // Every receiver of the setup hears `count` samples (kStationRate, full scale 1.0).
  void Receive(const double* samples, int count);
  // The captured audio broke off: each receiver delivers what it still holds, then a
  // break, so the frame machines never join the old stream to the next.
  void EndCaptureStream();
  // Takes `setup` when nothing is being sent or received (true), else later (false:
  // ask again). The transmitter follows a new mode or centre, the receivers a new
  // mode, centre or choice.
  bool ApplySetup(const CoreSetup& setup);
  // The setup applied (receive side).
  const CoreSetup& setup() const { return applied_; }
  // The same, as any thread may read it (the mode the catalogue made for its number).
  CoreSetup AppliedSetup() const;

  // --- link side ---
  // One pass: the sender, every frame machine, the merger; events out.
  void Tick();
  // The station closes (or the audio ended): what waits on the rings is taken, open
  // frames end (FrameEnd::Closing) and every frame held is delivered.
  void Close();
  // The audio has ended for good (a file): receivers' last blocks decided, frames
  // completed as far as they go, then Close. Headless use only (one thread).
  void Finish();

  // --- transmit side ---
  SendQueue& send_queue() { return send_queue_; }
  TransmitPath& transmit_path() { return *tx_; }
  void SetTransmitLevel(double level_db) { tx_level_db_.store(level_db); }
  // Playback thread: makes transmit audio until a block waits or the transmission ended.
  void GenerateTransmitAudio();
  // Playback thread: the transmission was cut short (its codes and audio are dropped).
  void AbandonTransmission();
  // Sends `codes` as they are (and the end code after them), not a framed message: for
  // the measuring tools that make odd streams. Headless use only, while idle.
  void TransmitCodes(const std::vector<std::int32_t>& codes);
  // Where the data of a transmission's audio lies (for tools that write it out).
  std::size_t MarkerSamples() const;
  int StagedSamples() const;

  // --- any thread ---
  LinkFlags& flags() { return flags_; }
  EventHub& events() { return events_; }
  // The rig's dial as the keying reads it: every frame and state carries the latest
  // reading; each frame's start asks for a fresh one.
  RigDial& rig_dial() { return dial_; }
  // Seconds of audio heard so far.
  double AudioSeconds() const;
  // How long after a transmission's end the slowest receiver of the setup has
  // delivered its last characters.
  double DecisionDelaySeconds() const;
  // Frames that two receivers both completed and were kept once, and failing frames
  // replaced by a better one of the same transmission (link side).
  std::uint64_t duplicate_frames() const { return merger_.duplicates(); }
  std::uint64_t replaced_frames() const { return merger_.replaced(); }

 private:
  struct Channel;
  class ChannelSink;

  static bool Runs(ReceiverChoice choice, ReceiverKind kind);
  bool RunsBand(const Channel& c) const;
  void BuildTransmitter();
  void PublishApplied();  // the setup applied, for any thread
  void BuildReceiver(Channel& c);
  void BuildBandReceiver(Channel& c);
  // Link side: the channel whose open frame is heard where `c`'s is, -1 none.
  int SameSignalOpen(const Channel& c) const;
  // Link side: whether a signal of another mode whose band overlaps `c`'s open frame
  // is told already.
  bool OtherModeOpen(const Channel& c) const;
  // Link side: whether a frame heard in `mode` at `heard_hz` is at the station's own
  // centre and mode (within its centre receivers' search).
  bool AtCentre(unsigned mode, double heard_hz) const;
  void StartTransmitter();
  void Deliver();
  void PublishStateIfChanged();
  double HoldSeconds() const;
  double BlockSeconds() const;

  // SendSink
  void TransmitStarted(const OutgoingMessage& message, int characters) override;
  void TransmitProgress(std::uint64_t id, int characters_left) override;
  void TransmitEnded(std::uint64_t id) override;

  StationClock clock_;
  CoreSetup applied_;
  LinkFlags flags_;
  EventHub events_;
  RigDial dial_;
  SendQueue send_queue_;
  ModemParameters parameters_;
  std::unique_ptr<TransmitPath> tx_;  // its audio ring is large: on the heap
  std::unique_ptr<ReceivePath> tx_side_rx_;  // the transmitting modem's receive side, never run
  std::unique_ptr<Modem> tx_modem_;
  std::atomic<Modem*> active_tx_modem_{nullptr};
  std::atomic<int32_t> swapping_{0};  // 1 while the receive side replaces a modem
  std::atomic<double> tx_level_db_{-3.0};
  // The centre receivers (kReceiverKinds), then a band receiver per catalogue mode.
  std::vector<std::unique_ptr<Channel>> channels_;
  std::atomic<std::int64_t> samples_heard_{0};
  std::int64_t deep_followed_at_ = -(std::int64_t{1} << 40);  // receive side: the deep receiver last followed a transmission
  std::unique_ptr<FrameSender> sender_;
  FrameMerger merger_;
  // Link side.
  int lead_ = -1;  // the centre channel whose open frame's text is told, -1 none
  std::uint64_t signals_ = 0;  // signal numbers given so far
  // The frames ended last: by which channel, their signal, where they began and were
  // heard; a receiver that opens the same frame later (it hears later) only follows on.
  struct Ended {
    int by = -1;
    std::uint64_t signal = 0;
    double start_s = 0;
    unsigned mode = 0;
    double heard_hz = 0;
    bool centre_receiver = true;
    bool at_centre = true;
  };
  std::array<Ended, 16> ended_{};
  std::size_t ended_next_ = 0;
  std::int64_t samples_at_tick_ = -1;
  int ticks_without_audio_ = 0;
  std::optional<StationState> state_told_;
  // The setup applied, for any thread (the state events, AppliedSetup).
  std::atomic<unsigned> applied_mode_{0};
  std::atomic<double> applied_centre_{0};
  std::atomic<int> applied_receivers_{0};
  std::atomic<double> centre_search_hz_{0};  // the centre receivers' search each side, Hz
  std::atomic<bool> applied_only_centre_{false};
  std::atomic<double> applied_low_hz_{0};
  std::atomic<double> applied_high_hz_{0};
  std::atomic<std::uint32_t> applied_modes_{0};  // bit i: the catalogue's i-th mode heard
};
