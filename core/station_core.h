#pragma once
// The station core: one headless station. It owns the transmit path and its modem,
// the receivers (each with its own modem state, receive path and frame machine), the
// frame sender, the merger that keeps one frame per transmission, the delivery keeper
// (confirmations asked, given and waited for; listening before talking,
// core/delivery_keeper.h), the station's flags and the delivery queue of its events. The program's threads, veskor-cli, the
// simulation and the benchmarks all make their station here; nothing else wires the
// chain.
//
// Threads (a headless user calls everything from one thread):
//  - receive side: Receive, EndCaptureStream, ApplySetup (the driver thread);
//  - link side: Tick, Close (the link thread);
//  - transmit side: GenerateTransmitAudio, AbandonTransmission (the playback thread);
//  - any thread: the send queue, SetTransmitLevel, SetDelivery, CancelWaiting, the
//    flags, the events.
// Besides the receivers of messages, a station whose receivers include the deep one
// runs a deep receiver that acquires confirmation frames (their own marker); the
// classic receiver hears both.
// The receivers' modems belong to the receive side; a frame's context (mode, centre,
// receiver) is taken when the frame starts, from the receiver that opened it, so a
// retune meanwhile changes nothing of it.
//
// Failure: nothing throws after construction. A modem that cannot be set up hears
// nothing and ends a transmission at once (modem/modem.h).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/core_setup.h"
#include "core/delivery_keeper.h"
#include "core/event_hub.h"
#include "core/frame_merger.h"
#include "core/marker_listener.h"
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

// The notice when a confirmation owed could not go out: the channel stayed busy
// (Windows-1251).
extern const char* const kConfirmationGivenUpText;

class StationCore final : private SendSink {
 public:
  // The receivers a station can run at its centre, in the order they are asked for
  // text; the last one hears confirmation frames alone. Beside them, unless the setup
  // hears only its centre, one deep receiver per mode of the catalogue listed in the
  // setup's hearing, searching the whole band.
  static constexpr std::array<ReceiverKind, 3> kReceiverKinds = {ReceiverKind::Deep, ReceiverKind::Classic,
                                                                 ReceiverKind::Deep};
  static constexpr std::size_t kConfirmationChannel = 2;
  // Seconds of a steady clock, for the waits of delivery; a simulation gives its own.
  using SecondsClock = std::function<double()>;

  explicit StationCore(const CoreSetup& setup = {}, StationClock clock = StationTimeNow, SecondsClock seconds = {});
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
  // Whether messages heard are confirmed and how often one of this station's goes again
  // unconfirmed; taken at the next tick.
  void SetDelivery(const DeliverySettings& settings);
  // Ends the waiting of every message for its confirmation (the operator's Esc); at the
  // next tick.
  void CancelWaiting() { flags_.cancel_waiting.store(1); }
  // The number the next message that asks for a confirmation carries (headless use, a
  // tool that numbers its own), and the one the last such message carried (-1 none).
  void SetNextNumber(std::uint16_t number) { keeper_.SetNextNumber(number); }
  int LastNumber() const { return last_number_; }
  void SetTransmitLevel(double level_db) { tx_level_db_.store(level_db); }
  // Playback thread: makes transmit audio until a block waits or the transmission ended.
  void GenerateTransmitAudio();
  // Playback thread: the transmission was cut short (its codes and audio are dropped).
  void AbandonTransmission();
  // Sends `codes` as they are (and the end code after them), not a framed message: for
  // the measuring tools that make odd streams (with `whole_first_block` the first block
  // carries a whole block of them, as a confirmation's does). Headless use only, while idle.
  void TransmitCodes(const std::vector<std::int32_t>& codes, bool whole_first_block = false);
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
  // Delivery (link side): the keeper's settings and timing, the channel heard, what to
  // send next, and the frames and confirmations heard.
  void FollowDelivery(double now_s);
  bool ChannelBusyNow(double now_s);
  bool MarkersHoldChannel(bool deep_runs) const;
  void SendNext(double now_s);
  void PublishDelivery(const DeliveryReport& r);
  void OnConfirmation(ConfirmationReport& report, std::uint8_t heard_by);
  void PublishApplied();  // the setup applied, for any thread
  void BuildReceiver(Channel& c);
  void BuildBandReceiver(Channel& c);
  // Link side: the channel whose open frame is heard where `c`'s is, -1 none.
  int SameSignalOpen(const Channel& c) const;
  // Link side: whether a signal of another mode whose band overlaps `c`'s open frame
  // is told already.
  bool OtherModeOpen(const Channel& c) const;
  // Whether a passing frame waits for its trailer; the band's failing frames held
  // meanwhile go to the merger once none does.
  bool TrailerAwaited() const;
  void AddDeferred();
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
  SecondsClock seconds_;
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
  // Receive side: the marker tones of a transmission heard, for listening before talking
  // (the samples heard when they last were; -1 never).
  MarkerListener markers_;
  std::atomic<std::int64_t> marker_heard_at_{-1};
  std::atomic<std::int64_t> markers_began_at_{-1};  // the first of the latest stretch of them
  void TuneMarkers();
  std::unique_ptr<FrameSender> sender_;
  FrameMerger merger_;
  DeliveryKeeper keeper_;
  std::atomic<bool> confirm_received_{true};
  std::atomic<int> repeats_{2};
  std::uint16_t last_confirmed_crc_ = 0;  // of the last confirmation heard (one told once)
  std::uint16_t last_confirmed_number_ = 0xFFFF;
  double last_confirmation_s_ = -1e9;
  double last_deep_signal_s_ = -1e9;  // a deep receiver last heard a signal
  double last_deep_signal_audio_s_ = -1e9;  // the same, in seconds of audio
  int last_number_ = -1;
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
  TransmitReport transmit_told_;  // of the transmission on the air
  // The setup applied, for any thread (the state events, AppliedSetup).
  std::atomic<unsigned> applied_mode_{0};
  std::atomic<double> applied_centre_{0};
  std::atomic<double> tx_block_s_{0.512};   // the transmitter's block, s
  std::atomic<double> tx_marker_s_{1.024};  // its marker tones, s
  std::atomic<int> applied_receivers_{0};
  std::atomic<double> centre_search_hz_{0};  // the centre receivers' search each side, Hz
  std::atomic<bool> applied_only_centre_{false};
  std::atomic<double> applied_low_hz_{0};
  std::atomic<double> applied_high_hz_{0};
  std::atomic<std::uint32_t> applied_modes_{0};  // bit i: the catalogue's i-th mode heard
};
