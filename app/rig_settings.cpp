/*
 * Carries the station's PTT options into the rig layer's configuration and into an editable form,
 * then back again. EditRigSettings builds the form from the options, shows it, reads the result
 * over a copy and replaces the caller's options when something differs. The test button takes the
 * same reading path, so it keys with the values on screen before they are stored. Building and
 * reading share the Field order and the index order of kMethods. The port is UTF-8 in the options
 * and Windows-1251 in the form, so it is converted on the way in and out.
 */
#include "app/rig_settings.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "text/cp1251.h"
#include "text/cp1251_literal.h"

using namespace text::literals;

namespace {

// The form's fields, in order.
enum Field { kMethod, kModel, kPort, kSpeed, kLead, kFieldCount };

// The methods as the list shows them, in the settings file's words.
struct MethodName {
  const char* key;
  const char* shown;
};
// A row's index is the form's choice index: RigForm adds the choices in this order and ReadRigForm
// looks the key up by it.
const MethodName kMethods[] = {
    {"none", "Нет (VOX или вручную)"_cp1251},
    {"cat", "CAT: команда рации"_cp1251},
    {"rts", "RTS последовательного порта"_cp1251},
    {"dtr", "DTR последовательного порта"_cp1251},
};
constexpr int kMethodCount = static_cast<int>(std::size(kMethods));
// Where CAT goes only through a network rig daemon, which names the model itself.
const char* const kCatThroughDaemon = "CAT через сетевой демон рации"_cp1251;
// Must not begin with a digit: that is how ReadRigForm tells it from a numbered model.
const char* const kModelOfDaemon = "задаёт демон рации (его ключ -m)"_cp1251;

// Leaves `out` alone on failure, so callers can pass the old value and ignore the result. Text
// after the number fails: "9600" reads, "9600 baud" does not. Empty text is refused first, since
// strtol would give 0 with `end` at the terminator. errno is cleared because strtol sets it on
// overflow but does not reset it.
bool ReadWhole(const std::string& s, int lo, int hi, int& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

// The number at the start of a model list entry ("2  Hamlib NET rigctl").
int ModelNumberOf(const std::string& entry) { return std::atoi(entry.c_str()); }

// What "Проверить" does: keys for one second with the values shown.
std::string TestKeying(const std::vector<platform::FormField>& values, const StationOptions& base) {
  // Wraps the bare fields so that ReadRigForm can apply its usual checks; what it cannot read
  // comes from `base`.
  platform::FormSpec shown;
  shown.fields = values;
  const radio::PttConfig config = PttConfigOf(ReadRigForm(shown, base));
  auto ptt = radio::MakePtt(config);
  if (ptt == nullptr) return "PTT не используется: ничего не включено"_cp1251;
  constexpr int kWaitMs = 2000;
  if (!ptt->Key(true, kWaitMs)) {
    const std::string why = text::Utf8ToCp1251Lossy(ptt->LastError());
    return std::string("Ошибка PTT: "_cp1251) + (why.empty() ? std::string("рация не отвечает"_cp1251) : why);
  }
  // Blocks the calling thread for the whole second, hence the button's background flag.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (!ptt->Key(false, kWaitMs)) {
    return std::string("Ошибка PTT при выключении: "_cp1251) + text::Utf8ToCp1251Lossy(ptt->LastError());
  }
  return "Проверка прошла: передача включена на 1 с и выключена"_cp1251;
}

}  // namespace

radio::PttConfig PttConfigOf(const StationOptions& options) {
  radio::PttConfig c;
  radio::ParsePttMethod(options.ptt_method, c.method);
  c.rig_model = options.rig_model;
  c.port = options.rig_port;
  c.speed = options.rig_speed;
  c.lead_ms = options.ptt_lead_ms;
  return c;
}

platform::FormSpec RigForm(const StationOptions& options, std::vector<radio::RigModel> models, bool cat_through_daemon) {
  platform::FormSpec form;
  form.title = "Рация: переключение на передачу (PTT)"_cp1251;
  // Sized before references into it are taken: a later resize could leave `method` and `model`
  // dangling.
  form.fields.resize(kFieldCount);

  platform::FormField& method = form.fields[kMethod];
  method.label = "Способ"_cp1251;
  for (int i = 0; i < kMethodCount; ++i) {
    const bool cat = std::string_view(kMethods[i].key) == "cat";
    method.choices.emplace_back(cat && cat_through_daemon ? kCatThroughDaemon : kMethods[i].shown);
    if (options.ptt_method == kMethods[i].key) method.chosen = i;
  }

  platform::FormField& model = form.fields[kModel];
  model.label = "Модель рации (CAT)"_cp1251;
  if (cat_through_daemon) {
    model.choices.emplace_back(kModelOfDaemon);
  } else {
    // A configured model the list lacks, say 9999, is added as "9999  ?" and selected, so
    // confirming the form does not switch to another rig.
    bool listed = false;
    for (const radio::RigModel& m : models) listed = listed || m.number == options.rig_model;
    if (!listed) models.push_back({options.rig_model, "?"});
    for (const radio::RigModel& m : models) {
      // The size before the push is the index this entry is about to get.
      if (m.number == options.rig_model) model.chosen = static_cast<int>(model.choices.size());
      model.choices.push_back(std::to_string(m.number) + "  " + text::Utf8ToCp1251Lossy(m.name));
    }
  }

  form.fields[kPort].label = cat_through_daemon ? "Порт (COM-порт; для CAT узел:порт демона)"_cp1251
                                                : "Порт (устройство или узел:порт)"_cp1251;
  form.fields[kPort].text = text::Utf8ToCp1251Lossy(options.rig_port);
  form.fields[kSpeed].label = "Скорость, бод (0: своя у рации)"_cp1251;
  form.fields[kSpeed].text = std::to_string(options.rig_speed);
  form.fields[kLead].label = "Опережение, мс"_cp1251;
  form.fields[kLead].text = std::to_string(options.ptt_lead_ms);

  // Keying takes a second or more (a rig that does not answer, a daemon that is frozen):
  // it runs off the GUI thread and its result shows when it comes.
  platform::FormButton test;
  test.label = "Проверить"_cp1251;
  // `options` is captured by value because the click comes after this function has returned.
  test.on_click = [options](const std::vector<platform::FormField>& values) { return TestKeying(values, options); };
  test.in_background = true;
  test.busy_text = "Проверка: передача включается на 1 с…"_cp1251;
  form.buttons.push_back(std::move(test));
  return form;
}

StationOptions ReadRigForm(const platform::FormSpec& form, const StationOptions& options) {
  StationOptions o = options;
  // A form of another shape cannot be indexed by Field, so the options come back unchanged.
  if (form.fields.size() != kFieldCount) return o;
  const platform::FormField& method = form.fields[kMethod];
  if (method.chosen >= 0 && method.chosen < kMethodCount) o.ptt_method = kMethods[method.chosen].key;
  const platform::FormField& model = form.fields[kModel];
  // The daemon's stand-in entry carries no number: the model is kept.
  const bool numbered = model.chosen >= 0 && model.chosen < static_cast<int>(model.choices.size()) &&
                        std::isdigit(static_cast<unsigned char>(model.choices[static_cast<std::size_t>(model.chosen)][0]));
  // The digit test casts to unsigned char because Windows-1251 letters may be negative as plain
  // char, which isdigit does not accept.
  if (numbered) {
    o.rig_model = ModelNumberOf(model.choices[static_cast<std::size_t>(model.chosen)]);
  }
  o.rig_port = text::Cp1251ToUtf8(form.fields[kPort].text);
  // 0 is a valid speed, meaning the rig's own.
  ReadWhole(form.fields[kSpeed].text, 0, 1000000, o.rig_speed);
  ReadWhole(form.fields[kLead].text, 0, 1000, o.ptt_lead_ms);
  return o;
}

std::string KeyingProblemText(const StationOptions& options) {
  const std::string problem = radio::PttConfigProblem(PttConfigOf(options));
  if (problem.empty()) return problem;
  return "Ошибка PTT: "_cp1251 + text::Utf8ToCp1251Lossy(problem);
}

bool EditRigSettings(platform::HWND owner, StationOptions& options) {
  platform::FormSpec form = RigForm(options, radio::ListRigModels(), radio::CatOnlyThroughDaemon());
  if (!platform::ShowFormDialog(owner, form)) return false;
  const StationOptions changed = ReadRigForm(form, options);
  // Confirming without an effective change, such as typing just an unreadable speed, also returns
  // false.
  if (changed == options) return false;
  options = changed;
  return true;
}
