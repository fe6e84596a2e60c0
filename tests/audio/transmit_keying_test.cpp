// The playback thread's keying steps with a scripted rig: when audio may go
// out, what is counted as a failure, where the release happens, and when a new
// keying takes over.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "audio/transmit_keying.h"
#include "rig/ptt.h"

namespace {

// What the scripted rig was asked and how it answers.
struct Script {
  bool answers = true;  // requests settle at once
  bool refuses = false;  // ... and fail
  int ons = 0, offs = 0;
  bool destroyed = false;
};

class ScriptedPtt final : public radio::Ptt {
 public:
  explicit ScriptedPtt(std::shared_ptr<Script> s) : s_(std::move(s)) {}
  ~ScriptedPtt() override { s_->destroyed = true; }
  void Request(bool on) override {
    (on ? s_->ons : s_->offs) += 1;
    settled_ = s_->answers;
    if (!s_->answers) return;
    if (s_->refuses) {
      ++failures_;
    } else {
      keyed_ = on;
    }
  }
  bool Settled() const override { return settled_; }
  bool Keyed() const override { return keyed_; }
  int32_t Failures() const override { return failures_; }
  std::string LastError() const override { return failures_ ? "refused" : ""; }

 private:
  std::shared_ptr<Script> s_;
  bool settled_ = true;
  bool keyed_ = false;
  int32_t failures_ = 0;
};

struct Fixture {
  std::unique_ptr<SoundLines> st = std::make_unique<SoundLines>();
  std::shared_ptr<Script> script = std::make_shared<Script>();
  TransmitKeying keying{*st};
  explicit Fixture(int lead_ms) {
    keying.Offer(std::make_unique<ScriptedPtt>(script), lead_ms);
    keying.Poll();
  }
};

TEST(TransmitKeying, AudioWaitsForTheConfirmationAndTheLeadAndOneReleaseEndsIt) {
  Fixture f(100);
  EXPECT_FALSE(f.keying.ReadyToSend());  // asked
  EXPECT_EQ(f.script->ons, 1);
  EXPECT_TRUE(f.keying.Keying());
  EXPECT_FALSE(f.keying.ReadyToSend());  // confirmed: the lead begins
  EXPECT_EQ(f.st->ptt_keyed.load(), 1);
  EXPECT_FALSE(f.keying.ReadyToSend());
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  EXPECT_TRUE(f.keying.ReadyToSend());
  EXPECT_TRUE(f.keying.ReadyToSend());
  EXPECT_EQ(f.script->ons, 1);  // asked once per transmission

  f.keying.Release();
  f.keying.Release();  // the early-end path and the thread's end may both pass
  EXPECT_EQ(f.script->offs, 1);
  EXPECT_FALSE(f.keying.Keying());
  f.keying.Poll();
  EXPECT_EQ(f.st->ptt_keyed.load(), 0);
  EXPECT_EQ(f.st->ptt_failures.load(), 0);

  // The next transmission keys again.
  EXPECT_FALSE(f.keying.ReadyToSend());
  EXPECT_EQ(f.script->ons, 2);
}

TEST(TransmitKeying, ARefusingOrSilentRigLetsTheAudioGoAndIsCounted) {
  {
    Fixture refused(50);
    refused.script->refuses = true;
    EXPECT_FALSE(refused.keying.ReadyToSend());
    EXPECT_TRUE(refused.keying.ReadyToSend());  // at once, unkeyed
    refused.keying.Poll();
    EXPECT_EQ(refused.st->ptt_failures.load(), 1);
    EXPECT_EQ(refused.st->ptt_keyed.load(), 0);
  }
  Fixture silent(50);
  silent.script->answers = false;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(silent.keying.ReadyToSend());
  while (!silent.keying.ReadyToSend()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(TransmitKeying::kKeyWaitMs));
  EXPECT_EQ(silent.st->ptt_failures.load(), 1);
  silent.keying.Release();
  EXPECT_EQ(silent.script->offs, 1);  // released all the same, should it answer late
}

TEST(TransmitKeying, ANewKeyingTakesOverOnlyBetweenTransmissions) {
  Fixture f(0);
  EXPECT_FALSE(f.keying.ReadyToSend());
  EXPECT_TRUE(f.keying.ReadyToSend());
  auto next = std::make_shared<Script>();
  f.keying.Offer(std::make_unique<ScriptedPtt>(next), 0);
  f.keying.Poll();
  EXPECT_FALSE(f.script->destroyed);  // mid-transmission: the old one stays
  f.keying.Release();
  EXPECT_EQ(f.script->offs, 1);       // and releases what it keyed
  f.keying.Poll();
  EXPECT_TRUE(f.script->destroyed);
  EXPECT_FALSE(f.keying.ReadyToSend());
  EXPECT_EQ(next->ons, 1);

  // None: nothing keyed, audio at once, no waiting for the server at the end.
  f.keying.Release();
  f.keying.Offer(nullptr, 0);
  f.keying.Poll();
  EXPECT_TRUE(f.keying.ReadyToSend());
  EXPECT_FALSE(f.keying.Keying());
}

}  // namespace
