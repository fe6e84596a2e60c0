/*
 * Answers the API's requests by type, working on the station through shared flags, the send queue
 * and callbacks. Answer picks the method; each checks its fields first and changes the station
 * only when they hold, so an error reply means that nothing was done. Field, ModeOf and
 * ReceiversOf read the JSON values, and View gathers what the `state` request reports. Archive
 * only reads: it walks log.txt and its index from the newest entry back, within limits of count,
 * size and time.
 */
#include "api/requests.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "api/send_request.h"
#include "link/archive_index.h"
#include "link/archive_reader.h"
#include "modem/mode_catalogue.h"
#include "platform/system.h"
#include "text/cp1251.h"

namespace api {
namespace {

// log.txt or its index as the archive readers take them.
class FileBytes final : public ArchiveBytes {
 public:
  // `file` must not be null, as the methods use it unchecked. The reader is owned here, and the
  // catalogue works through a reference to this object, so it has to live longer than the
  // catalogue.
  explicit FileBytes(std::unique_ptr<platform::FileReader> file) : file_(std::move(file)) {}
  std::uint64_t Size() const override { return file_->size(); }
  std::size_t ReadAt(std::uint64_t offset, char* out, std::size_t n) const override {
    return file_->ReadAt(offset, out, n);
  }

 private:
  std::unique_ptr<platform::FileReader> file_;
};

// A field of the request that must be of a kind when it is there: nullptr when absent.
const Json* Field(const Json& request, const char* name) {
  // An explicit null counts as absent. The pointer leads into `request` and holds only as long as
  // that object does.
  const auto f = request.find(name);
  return f == request.end() || f->is_null() ? nullptr : &*f;
}

Json Bad(const Json& id, const std::string& what) { return ErrorReply(id, code::kBadRequest, what); }

// A mode by its number (102) or its name ("8/1000"), among those the menu offers.
std::optional<unsigned> ModeOf(const Json& v) {
  // The range is checked before the cast: 4294967398 cut to 32 bits would otherwise pass as mode
  // 102.
  if (v.is_number_integer() && v.get<long long>() >= 0 && v.get<long long>() <= 1000) {
    const ModeInfo* m = FindMode(static_cast<unsigned>(v.get<long long>()));
    if (m != nullptr && m->in_menu) return m->number;
  }
  if (v.is_string())
    for (const ModeInfo& m : ModeCatalogue())
      if (m.in_menu && m.Name() == v.get_ref<const std::string&>()) return m.number;
  return std::nullopt;
}

std::optional<ReceiverChoice> ReceiversOf(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string& w = v.get_ref<const std::string&>();
  if (w == "both") return ReceiverChoice::Both;
  if (w == "deep") return ReceiverChoice::Deep;
  if (w == "classic") return ReceiverChoice::Classic;
  return std::nullopt;
}

}  // namespace

Json Requests::Answer(const std::string& type, const Json& request, const Json& id) {
  if (type == "send") return SendText(request, id);
  if (type == "stop") return Stop(id);
  if (type == "tune") return Tune(request, id);
  if (type == "set") return Set(request, id);
  if (type == "archive") return Archive(request, id);
  if (type == "state") {
    Json reply = OkReply(id);
    reply["state"] = StateJson(View());
    return reply;
  }
  return ErrorReply(id, code::kUnknownType, "Неизвестный запрос \"" + type + "\"");
}

// The values are read one after another without a common lock, so they may belong to slightly
// different moments. A callback that is not set leaves its default.
StationView Requests::View() const {
  StationView v;
  const CoreSetup setup = station_.applied ? station_.applied() : CoreSetup{};
  v.core.mode = setup.mode;
  v.core.centre_hz = setup.centre_hz;
  v.core.receivers = setup.receivers;
  v.core.transmitting = station_.flags.transmitting.load() != 0;
  v.core.receiving = station_.flags.receiving.load() != 0;
  v.core.dial = station_.dial.Latest();
  v.keying = station_.keying ? station_.keying() : std::string("none");
  v.keyed = station_.sound.ptt_keyed.load() != 0;
  // The request and the carrier itself are separate flags; either one counts, which covers the
  // time between asking and playing, and between switching off and falling silent.
  v.tuning = station_.tx.tune_requested.load() != 0 || station_.tx.tuning.load() != 0;
  v.waiting = station_.send.Waiting();
  v.cancelled_through = station_.send.ClearedThrough();
  return v;
}

bool Requests::OutputDown() const {
  const int32_t output = station_.sound.output.load();
  return output == kSoundDown || output == kSoundMissing;
}

// Checks run from the form of the request to the state of the station and then the text, so with
// no sound output even a text that cannot be sent is answered with no_output.
Json Requests::SendText(const Json& request, const Json& id) {
  const Json* text = Field(request, "text");
  if (text == nullptr || !text->is_string()) return Bad(id, "Нужно поле \"text\": строка");
  const Json* confirm = Field(request, "confirm");
  if (confirm != nullptr && !confirm->is_boolean()) return Bad(id, "Поле \"confirm\" — true или false");
  // Delivery confirmations: asked here, honoured once the station has them.
  if (confirm != nullptr && confirm->get<bool>())
    return ErrorReply(id, code::kNotAvailable, "Подтверждение доставки в этой версии станции нет");
  if (OutputDown()) return ErrorReply(id, code::kNoOutput, "Передача невозможна: нет вывода звука");
  SendCheck checked = CheckSendText(text->get_ref<const std::string&>());
  // A null code means the text can go; otherwise code and error are passed on, with the offending
  // characters where CheckSendText names them.
  if (checked.code != nullptr) {
    Json reply = ErrorReply(id, checked.code, checked.error);
    if (!checked.characters.empty()) reply["characters"] = checked.characters;
    return reply;
  }
  // Taken before the move below, which leaves checked.cp1251 without a known content. It shows the
  // client the text as it will go out.
  const std::string shown = text::Cp1251ToUtf8(checked.cp1251);
  const std::uint64_t message = station_.send.Put(std::move(checked.cp1251));
  // Message numbers start above 0; 0 is the queue's refusal.
  if (message == 0) return ErrorReply(id, code::kQueueFull, "Очередь полна: сообщение не поставлено");
  Json reply = OkReply(id);
  reply["message"] = message;
  reply["text"] = shown;
  reply["changed"] = checked.changed;
  reply["waiting"] = station_.send.Waiting();
  return reply;
}

// The queue is emptied before the current message is cut, otherwise the next waiting one could
// start in its place.
Json Requests::Stop(const Json& id) {
  // As "Стоп": the waiting messages dropped, the one going out cut, the tune carrier off.
  const std::size_t dropped = station_.send.Clear();
  TransmitPath& tx = station_.tx;
  // A stop already asked for is not counted again, so a second request during the same message
  // answers "stopped": false.
  const bool going_out = station_.flags.transmitting.load() != 0 && tx.running.load() != 0 && tx.stop_requested.load() == 0;
  if (going_out) tx.stop_requested.store(1);
  // exchange clears the request and tells in the same step whether there was one, so no change by
  // another thread slips in between.
  const bool tuning = tx.tune_requested.exchange(0) != 0;
  Json reply = OkReply(id);
  reply["stopped"] = going_out;
  reply["dropped"] = dropped;
  reply["tune_stopped"] = tuning;
  return reply;
}

Json Requests::Tune(const Json& request, const Json& id) {
  const Json* on = Field(request, "on");
  if (on != nullptr && !on->is_boolean()) return Bad(id, "Поле \"on\" — true или false");
  TransmitPath& tx = station_.tx;
  // Switching off comes before the checks for a busy transmitter and a missing output, so it works
  // in those states too. A missing "on" means on.
  if (on != nullptr && !on->get<bool>()) {
    tx.tune_requested.store(0);
    return OkReply(id);
  }
  if (station_.flags.transmitting.load() != 0 || station_.send.Waiting() > 0)
    return ErrorReply(id, code::kBusy, "Настройка передатчика невозможна: идёт передача");
  if (OutputDown()) return ErrorReply(id, code::kNoOutput, "Передача невозможна: нет вывода звука");
  // The playback thread plays the carrier at the centre and level published, keyed like
  // a transmission, for its longest time at most.
  tx.tune_requested.store(1);
  return OkReply(id);
}

Json Requests::Set(const Json& request, const Json& id) {
  SettingsChange change;
  const Json* mode = Field(request, "mode");
  const Json* centre = Field(request, "centre_hz");
  // "centre" and "receiver" are taken as second names, looked at only when the first one is absent
  // or null.
  if (centre == nullptr) centre = Field(request, "centre");
  const Json* receivers = Field(request, "receivers");
  if (receivers == nullptr) receivers = Field(request, "receiver");
  if (mode == nullptr && centre == nullptr && receivers == nullptr)
    return Bad(id, "Нужно хотя бы одно из полей \"mode\", \"centre_hz\", \"receivers\"");
  // The assignment sits inside the condition: ModeOf runs only when the field is there, and an
  // empty result is the error. The change is posted after the last check, so one bad field leaves
  // the other settings alone too.
  if (mode != nullptr && !(change.mode = ModeOf(*mode)))
    return ErrorReply(id, code::kBadValue, "Нет такого режима в меню: нужен номер или тоны/полоса, например \"8/1000\"");
  if (centre != nullptr) {
    // A value that is no number becomes NAN and fails the one test below. 1500 and 1500.0 pass,
    // 1500.5 does not, and the bounds hold before the cast to int.
    const double hz = centre->is_number() ? centre->get<double>() : NAN;
    if (!std::isfinite(hz) || hz != std::floor(hz) || hz < 0 || hz > 4000)
      return ErrorReply(id, code::kBadValue, "Центр — целое число герц");
    change.centre_hz = static_cast<int>(hz);
  }
  if (receivers != nullptr && !(change.receivers = ReceiversOf(*receivers)))
    return ErrorReply(id, code::kBadValue, "Приёмники: \"both\", \"deep\" или \"classic\"");
  // The new mode if one is given, else the one in use, so a centre sent along with a mode is
  // checked against that mode.
  const unsigned current = change.mode.value_or(station_.applied ? station_.applied().mode : kDefaultModeNumber);
  if (station_.check_settings) {
    const std::string problem = station_.check_settings(change, current);
    if (!problem.empty()) return ErrorReply(id, code::kBadValue, problem);
  }
  if (station_.post_settings) station_.post_settings(change);
  return OkReply(id);
}

Json Requests::Archive(const Json& request, const Json& id) {
  const Json* last = Field(request, "last");
  const Json* since = Field(request, "since");
  if (last != nullptr && !(last->is_number_integer() && last->get<long long>() >= 1 &&
                           last->get<long long>() <= kMostArchiveEntries))
    return Bad(id, "Поле \"last\" — целое от 1 до " + std::to_string(kMostArchiveEntries));
  // A string is parsed as a UTC time, an integer is taken as milliseconds. Called only with a
  // pointer that is not null.
  const auto moment = [](const Json* v) -> std::optional<std::int64_t> {
    if (v->is_string()) return ParseUtc(v->get_ref<const std::string&>());
    if (v->is_number_integer()) return v->get<std::int64_t>();
    return std::nullopt;
  };
  std::optional<std::int64_t> from, before;
  if (since != nullptr && !(from = moment(since)))
    return Bad(id, "Поле \"since\" — время UTC (\"2027-01-04T12:00:00Z\") или миллисекунды с 1970 года");
  const Json* until = Field(request, "until");
  if (until != nullptr && !(before = moment(until)))
    return Bad(id, "Поле \"until\" — время UTC (\"2027-01-04T12:00:00Z\") или миллисекунды с 1970 года");
  // An explicit "last" wins. With "since" alone the window sets the size, up to
  // kMostArchiveEntries; with neither, the default count applies.
  const long long most = last != nullptr ? last->get<long long>() : since != nullptr ? kMostArchiveEntries
                                                                                      : kDefaultArchiveEntries;
  Json reply = OkReply(id);
  Json entries = Json::array();
  platform::FileProblem problem;
  std::unique_ptr<platform::FileReader> log = platform::FileReader::Open(station_.archive_path, &problem);
  if (log == nullptr) {
    // Failing to open a file that exists is an error; a file that is not there is an empty
    // archive.
    if (platform::FileExists(station_.archive_path))
      return ErrorReply(id, code::kArchive, "Архив не читается: " + problem.detail);
    reply["entries"] = entries;  // no log.txt yet: an empty archive
    reply["more"] = false;
    return reply;
  }
  const FileBytes log_bytes(std::move(log));
  std::unique_ptr<FileBytes> index_bytes;
  // The index may be missing; the readers are then given nullptr and work from log.txt alone.
  if (auto index = platform::FileReader::Open(ArchiveIndexPath(station_.archive_path)))
    index_bytes = std::make_unique<FileBytes>(std::move(index));
  ArchiveCatalogue catalogue(log_bytes, index_bytes.get());
  // Newest first, until one more than asked is found (there are more), one older than
  // `since` (the window is whole), the start of the archive, or the time is up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kArchiveBudgetMs);
  std::vector<Json> found;
  std::size_t bytes = 0;
  bool whole = false, cut = false;
  std::vector<ArchiveSpan> spans;
  // With `until`, entries are taken once one older than it is met (an entry without a
  // time of its own counts as of the ones around it).
  bool below_until = !before;
  while (!whole && !cut) {
    // The clock is looked at once for each step, so a step under way is finished even when it runs
    // past the deadline.
    if (std::chrono::steady_clock::now() >= deadline) {
      cut = true;
      break;
    }
    spans.clear();
    const bool going = catalogue.Step(spans);
    for (const ArchiveSpan& span : spans) {
      const ArchiveEntry e = ReadArchiveEntry(log_bytes, index_bytes.get(), span, kArchiveEntryBytes);
      const std::int64_t at = e.index ? e.index->time_utc_ms : 0;
      // An entry without a time cannot end the walk; only a known time before `since` does.
      if (from && at != 0 && at < *from) {
        whole = true;
        break;
      }
      // Without a time of its own an entry keeps the last answer. With `until` at 12:00 and
      // entries at 12:05, unknown and 11:58, the first two are skipped and the third is taken, as
      // is an unknown one after it.
      if (at != 0) below_until = !before || at < *before;
      if (!below_until) continue;
      Json j = ArchiveEntryJson(e);
      // Measured with the options Line uses, so the size matches what is sent and bytes that are
      // not UTF-8 raise no exception.
      bytes += j.dump(-1, ' ', false, Json::error_handler_t::replace).size();
      // The entry that breaks a limit is not kept but proves there are more. With "last" 2, a
      // third fitting entry sets `cut`; if there are just two, the walk goes on until something
      // else ends it.
      if (static_cast<long long>(found.size()) >= most || bytes > kMostArchiveReplyBytes) {
        cut = true;
        break;
      }
      found.push_back(std::move(j));
    }
    // Looked at after the spans, because the last step can still bring some.
    if (!going) whole = true;
  }
  // Taken from `cut`, not from `whole`: when a limit is met among the spans of the last step both
  // are true, and entries were still left out.
  const bool more = cut;
  // Found newest first, sent oldest first.
  for (auto it = found.rbegin(); it != found.rend(); ++it) entries.push_back(std::move(*it));
  reply["entries"] = std::move(entries);
  reply["more"] = more;
  return reply;
}

}  // namespace api
