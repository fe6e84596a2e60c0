#pragma once
// The receiver benchmarks' input: a transmission of a fixed text for the mode,
// centred on 1500 Hz with half a second of silence around it, through white
// noise at -6 dB SNR (2500 Hz), and a receiver set up for the mode.
#include <cstdint>
#include <vector>

#include "sim/channel_model.h"
#include "sim/olivia_audio.h"

struct ReceiverBenchInput {
  std::vector<double> Samples;  // kStationRate samples per second
  bool Ready = false;           // the receiver's Preset succeeded
};

inline ReceiverBenchInput MakeReceiverBenchInput(MFSK_Receiver<double>& Receiver, uint32_t Tones, uint32_t Bandwidth) {
  ReceiverBenchInput in;
  const OliviaAudio audio =
      MakeOliviaAudio("Throughput test de R1ABC 0123456789", Tones, Bandwidth, 1500.0, 4000, 4000);
  ChannelModel channel;
  channel.SetSnr(-6.0, audio.DataPower);
  channel.Preset();
  channel.Process(audio.Samples.data(), audio.Samples.size(), in.Samples);
  in.Ready = PresetOliviaReceiver(Receiver, Tones, Bandwidth, 1500.0) >= 0;
  return in;
}
