// The keying form: what it shows for the settings and reads back, the menu
// command that opens it, the Qt form itself, and its "Проверить" button
// against the dummy rig behind the rig-control library's network daemon.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/rig_settings.h"
#include "app_test_util.h"
#include "platform/form_dialog.h"
#include "tests/support/rig_daemon.h"

namespace {

using platform::FormSpec;

StationOptions Keyed() {
  StationOptions o;
  o.ptt_method = "cat";
  o.rig_model = 2;
  o.rig_port = "127.0.0.1:4532";
  o.rig_speed = 9600;
  o.ptt_lead_ms = 80;
  return o;
}

const std::vector<radio::RigModel> kModels = {{1, "Hamlib Dummy"}, {2, "Hamlib NET rigctl"}, {1035, "Yaesu FT-817"}};

TEST(RigForm, ShowsTheSettingsAndReadsThemBack) {
  for (const char* method : {"none", "cat", "rts", "dtr"}) {
    StationOptions o = Keyed();
    o.ptt_method = method;
    const FormSpec form = RigForm(o, kModels);
    ASSERT_EQ(form.fields.size(), 5u);
    EXPECT_EQ(ReadRigForm(form, StationOptions{}), o) << method;
  }
  const FormSpec form = RigForm(Keyed(), kModels);
  EXPECT_EQ(form.fields[0].chosen, 1);                   // cat
  EXPECT_EQ(form.fields[1].choices[form.fields[1].chosen], "2  Hamlib NET rigctl");
  EXPECT_EQ(form.fields[2].text, "127.0.0.1:4532");
  ASSERT_EQ(form.buttons.size(), 1u);
  EXPECT_EQ(form.buttons[0].label, apptest::W("Проверить"));

  // A model the list lacks is kept; numbers that do not read keep the old value.
  StationOptions odd = Keyed();
  odd.rig_model = 77777;
  FormSpec edited = RigForm(odd, kModels);
  edited.fields[3].text = "fast";
  edited.fields[4].text = "5000";
  EXPECT_EQ(ReadRigForm(edited, odd), odd);
  edited.fields[4].text = "0";
  EXPECT_EQ(ReadRigForm(edited, odd).ptt_lead_ms, 0);

  // No model list at all (the Windows build has no CAT keying): the configured one
  // is shown alone and read back.
  const FormSpec bare = RigForm(Keyed(), {});
  ASSERT_EQ(bare.fields[1].choices.size(), 1u);
  EXPECT_EQ(bare.fields[1].chosen, 0);
  EXPECT_EQ(ReadRigForm(bare, StationOptions{}), Keyed());

  const radio::PttConfig c = PttConfigOf(Keyed());
  EXPECT_EQ(c.method, radio::PttMethod::Cat);
  EXPECT_EQ(c.rig_model, 2);
  EXPECT_EQ(c.port, "127.0.0.1:4532");
  EXPECT_EQ(c.speed, 9600);
  EXPECT_EQ(c.lead_ms, 80);
}

// Where CAT goes only through a network rig daemon (the Windows build): the form
// offers CAT as that, has no model to choose, and keeps the configured model.
TEST(RigForm, CatThroughADaemonOffersNoModelAndKeepsIt) {
  StationOptions o = Keyed();
  o.rig_model = 1;
  FormSpec form = RigForm(o, {}, true);
  ASSERT_EQ(form.fields.size(), 5u);
  EXPECT_EQ(form.fields[0].choices[1], apptest::W("CAT через сетевой демон рации"));
  ASSERT_EQ(form.fields[1].choices.size(), 1u);
  EXPECT_EQ(form.fields[1].choices[0], apptest::W("задаёт демон рации (его ключ -m)"));
  EXPECT_EQ(form.fields[2].label, apptest::W("Порт (COM-порт; для CAT узел:порт демона)"));
  EXPECT_EQ(ReadRigForm(form, StationOptions{}), o);
  form.fields[2].text = "192.0.2.1:4532";
  EXPECT_EQ(ReadRigForm(form, o).rig_model, 1);
  EXPECT_EQ(ReadRigForm(form, o).rig_port, "192.0.2.1:4532");
}

class RigMenu : public ::testing::Test, public apptest::WindowFixture {
 protected:
  void SetUp() override { ASSERT_NE(Create(), nullptr); }
  void TearDown() override { platform::SetFormDialogHook({}); }
};

TEST_F(RigMenu, TheMenuCommandOpensTheFormAndHandsOnAChange) {
  int changes = 0;
  StationOptions handed;
  window.on_keying_changed = [&](const StationOptions& o) {
    ++changes;
    handed = o;
  };
  // Cancelled: nothing changes.
  platform::SetFormDialogHook([](FormSpec&) { return false; });
  EXPECT_EQ(Command(kCmdRigMenu), 1);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(window.options, StationOptions{});
  // Confirmed unchanged: nothing handed on.
  platform::SetFormDialogHook([](FormSpec&) { return true; });
  Command(kCmdRigMenu);
  EXPECT_EQ(changes, 0);
  // DTR on a port.
  platform::SetFormDialogHook([](FormSpec& f) {
    f.fields[0].chosen = 3;
    f.fields[2].text = "/dev/ttyUSB0";
    return true;
  });
  Command(kCmdRigMenu);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(window.options.ptt_method, "dtr");
  EXPECT_EQ(window.options.rig_port, "/dev/ttyUSB0");
  EXPECT_EQ(handed, window.options);
}

// The Qt form: lists and lines show the values, the extra button reports in
// the message line, OK returns what is shown, Cancel leaves the fields.
TEST(FormDialog, ShowsEditsAndReturnsTheValues) {
  for (const bool ok : {true, false}) {
    FormSpec form;
    form.title = "T";
    form.fields = {{"A", {"one", "two", "three"}, 1, ""}, {"B", {}, 0, "text"}};
    std::vector<platform::FormField> clicked;
    form.buttons = {{"Go", [&](const std::vector<platform::FormField>& v) {
                       clicked = v;
                       return std::string("done");
                     }}};
    QString message;
    QTimer::singleShot(50, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      auto* list = dialog->findChild<QComboBox*>();
      auto* line = dialog->findChild<QLineEdit*>();
      ASSERT_NE(list, nullptr);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(list->currentIndex(), 1);
      EXPECT_EQ(line->text(), QStringLiteral("text"));
      list->setCurrentIndex(2);
      line->setText(QStringLiteral("edited"));
      auto* box = dialog->findChild<QDialogButtonBox*>();
      for (QAbstractButton* b : box->buttons()) {
        if (b->text() == QStringLiteral("Go")) b->click();
      }
      for (QLabel* l : dialog->findChildren<QLabel*>()) {
        if (l->text() == QStringLiteral("done")) message = l->text();
      }
      box->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
    });
    EXPECT_EQ(platform::ShowFormDialog(nullptr, form), ok);
    ASSERT_EQ(clicked.size(), 2u);
    EXPECT_EQ(clicked[0].chosen, 2);
    EXPECT_EQ(clicked[1].text, "edited");
    EXPECT_EQ(message, QStringLiteral("done"));
    EXPECT_EQ(form.fields[0].chosen, ok ? 2 : 1);
    EXPECT_EQ(form.fields[1].text, ok ? "edited" : "text");
  }
}

// A port that does not fit the way chosen is said as a keying error of the
// settings themselves (shown when veskor.conf is read and when the form is
// confirmed), in the window's words; a fitting one says nothing.
TEST(RigForm, APortThatDoesNotFitTheWayIsAKeyingError) {
  StationOptions o = Keyed();
  EXPECT_EQ(KeyingProblemText(o), "");
  o.rig_model = 1;  // the default model with the daemon's address: the daemon
  EXPECT_EQ(KeyingProblemText(o), "");
  o.rig_model = 1035;
  const std::string serial_model = KeyingProblemText(o);
  EXPECT_EQ(serial_model.rfind(apptest::W("Ошибка PTT: модель 1035 ("), 0), 0u) << serial_model;
  o.rig_model = 2;
  o.rig_port = "/dev/ttyUSB0";
  EXPECT_EQ(KeyingProblemText(o).rfind(apptest::W("Ошибка PTT: модель 2 — сетевой демон рации"), 0), 0u);
  o.ptt_method = "none";
  EXPECT_EQ(KeyingProblemText(o), "");
}

// "Проверить" keys the rig for one second with the values shown, and says how
// it went; a rig that is not there gives the reason.
TEST(RigForm, TheTestButtonKeysForOneSecond) {
  testsupport::RigDaemon daemon;
  ASSERT_TRUE(daemon.started());
  StationOptions o = Keyed();
  o.ptt_method = "none";
  FormSpec form = RigForm(o, kModels);
  form.fields[0].chosen = 1;  // cat, chosen in the form only
  form.fields[2].text = daemon.address();

  std::atomic<bool> run{true};
  std::atomic<int> seen_on{0};
  std::thread poll([&] {
    testsupport::RigQuery q(daemon.port());
    while (run) {
      if (q.Ptt() == 1) seen_on.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const std::string said = form.buttons[0].on_click(form.fields);
  run = false;
  poll.join();
  EXPECT_EQ(said, apptest::W("Проверка прошла: передача включена на 1 с и выключена"));
  EXPECT_GT(seen_on.load(), 30);  // about a second of "keyed" at 20 ms
  EXPECT_EQ(testsupport::RigQuery(daemon.port()).Ptt(), 0);

  form.fields[2].text = "127.0.0.1:" + std::to_string(testsupport::FreeLocalPort());
  const std::string failed = form.buttons[0].on_click(form.fields);
  EXPECT_EQ(failed.rfind(apptest::W("Ошибка PTT: "), 0), 0u) << failed;
  form.fields[0].chosen = 0;
  EXPECT_EQ(form.buttons[0].on_click(form.fields), apptest::W("PTT не используется: ничего не включено"));
}

}  // namespace
