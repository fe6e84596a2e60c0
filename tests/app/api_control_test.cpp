// The program's side of the local API: a `set` checked and applied as the menus and the
// centre's form would; the server started on the operator's port and stopped, its token
// going with it; a port another program holds said, not hidden.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/api_control.h"
#include "app/centre_choice.h"
#include "app_test_util.h"
#include "api/api_files.h"
#include "modem/mode_catalogue.h"
#include "platform/socket.h"
#include "text/cp1251.h"

namespace {

TEST(ApiSettings, ASetIsCheckedAndAppliedAsTheMenusApplyIt) {
  // The widest mode of the menu narrows the centre's range.
  unsigned wide = kDefaultModeNumber;
  for (const ModeInfo& m : ModeCatalogue())
    if (m.in_menu && m.bandwidth_hz > FindMode(wide)->bandwidth_hz) wide = m.number;
  const CentreRange range = CentreRangeOf(wide);
  ASSERT_GT(range.low_hz, 500);
  api::SettingsChange change;
  change.centre_hz = range.low_hz - 1;
  EXPECT_NE(CheckSettingsChange(change, wide), "");
  EXPECT_EQ(CheckSettingsChange(change, kDefaultModeNumber), "");
  change.centre_hz = range.low_hz;
  EXPECT_EQ(CheckSettingsChange(change, wide), "");

  // A wider mode alone moves a centre that no longer fits, as the menu does.
  StationOptions o;
  o.centre_hz = 600;
  api::SettingsChange mode_only;
  mode_only.mode = wide;
  ApplySettingsChange(mode_only, o);
  EXPECT_EQ(o.mode, static_cast<int>(wide));
  EXPECT_EQ(o.centre_hz, range.low_hz);
  api::SettingsChange all;
  all.mode = kDefaultModeNumber;
  all.centre_hz = 1234;
  all.receivers = ReceiverChoice::Classic;
  ApplySettingsChange(all, o);
  EXPECT_EQ(o.mode, static_cast<int>(kDefaultModeNumber));
  EXPECT_EQ(o.centre_hz, 1234);
  EXPECT_EQ(o.receiver, "classic");
}

TEST(ApiControl, StartedOnItsPortStoppedWithItsTokenAndATakenPortSaid) {
  apptest::ScratchDir dir("api");
  StationCore core;
  SoundLines sound;
  ApiControl control(core, sound, dir.path.string());
  std::string error;
  std::unique_ptr<platform::LoopbackListener> other = platform::LoopbackListener::Open(0, error);
  ASSERT_NE(other, nullptr) << error;
  // Another program holds the port: said, in the operator's words, and nothing runs.
  const std::string problem = text::Cp1251ToUtf8(control.Start(other->port()));
  EXPECT_NE(problem.find("порт " + std::to_string(other->port())), std::string::npos) << problem;
  EXPECT_FALSE(control.Running());
  EXPECT_FALSE(std::filesystem::exists(api::TokenPath(dir.path.string())));
  const int port = other->port();
  other.reset();
  EXPECT_EQ(control.Start(port), "");
  EXPECT_TRUE(control.Running());
  EXPECT_EQ(control.port(), port);
  EXPECT_TRUE(std::filesystem::exists(api::TokenPath(dir.path.string())));
  control.Stop();
  EXPECT_FALSE(control.Running());
  EXPECT_FALSE(std::filesystem::exists(api::TokenPath(dir.path.string())));
}

}  // namespace
