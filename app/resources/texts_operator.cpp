// Texts of sending, stopping and the archive view, written as UTF-8 and kept as
// Windows-1251 bytes.
#include "app/resources/resources.h"
#include "link/archive.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace res {

using namespace text::literals;

// constinit makes the compiler refuse a text that needs work at start-up, so these pointers are
// ready before any other static object is built.
constinit const char* const kStopButton = "Стоп"_cp1251;
// PrepareSendText passes the Windows-1251 byte first and the code point second, and the order here
// must match. %04X pads to four digits: 0x41 shows as U+0041.
constinit const char* const kCannotSendFormat = "Нельзя передать \"%c\" (U+%04X): сообщение не отправлено"_cp1251;
// Chosen for bytes below 0x20, 0x7F and 0x98, which have no character to print between the quotes.
constinit const char* const kCannotSendCodeFormat = "Нельзя передать знак U+%04X: сообщение не отправлено"_cp1251;
constinit const char* const kNothingToSend = "Нечего передавать: верхнее поле пусто"_cp1251;
// Takes an int, so RequestSend casts the queue's count before formatting.
constinit const char* const kSendWaitingFormat =
    "Сообщение ждёт: уйдёт после текущей передачи (в очереди: %d)"_cp1251;
// Must stay, byte for byte, a piece of kSendWaitingFormat, or the text no longer shows that it
// holds the count. Reword the two together.
constinit const char* const kSendWaitingMark = "(в очереди: "_cp1251;
constinit const char* const kWaitingNoteFormat = "   (в очереди: %d)"_cp1251;
constinit const char* const kSendQueueFull = "Очередь полна: сообщение не поставлено"_cp1251;
constinit const char* const kTransmitProgressFormat = "Осталось    %d"_cp1251;
constinit const char* const kTransmissionStopped = "Передача остановлена"_cp1251;
// RequestStop prefers this text to kTransmissionStopped when the queue held anything.
constinit const char* const kWaitingDropped = "Передача остановлена, ждавшие сообщения отменены"_cp1251;
// %llu needs an unsigned long long argument; a narrower count has to be cast by the caller.
constinit const char* const kEventsDroppedFormat =
    "Окно не успевало: пропущено событий станции: %llu (архив пишется полностью)"_cp1251;
constinit const char* const kArchiveViewTitle = "Архив"_cp1251;
constinit const char* const kArchiveSearch = "Поиск"_cp1251;
constinit const char* const kArchiveOpenFile = "Открыть файл"_cp1251;
constinit const char* const kArchiveColumnTime = "Время"_cp1251;
constinit const char* const kArchiveColumnVerdict = "Итог"_cp1251;
constinit const char* const kArchiveColumnCheck = "Проверка"_cp1251;
constinit const char* const kArchiveColumnText = "Текст"_cp1251;
constinit const char* const kArchiveOpenFailed = "Не удалось открыть файл архива"_cp1251;
constinit const char* const kBandViewTitle = "Сигналы в полосе"_cp1251;
constinit const char* const kBandColumnTime = "Время UTC"_cp1251;
constinit const char* const kBandColumnCentre = "Центр, Гц"_cp1251;
constinit const char* const kBandColumnMode = "Режим"_cp1251;
constinit const char* const kBandColumnSnr = "SNR, дБ"_cp1251;
constinit const char* const kBandColumnVerdict = "Итог"_cp1251;
constinit const char* const kBandColumnText = "Текст"_cp1251;
constinit const char* const kBandReceiving = "Приём…"_cp1251;
// %zu matches the size_t row count that BandNote passes. BandNote formats into 512 bytes and
// snprintf cuts the rest, so a longer text must still fit there.
constinit const char* const kBandNoteFormat =
    "Сигналов: %zu. Щелчок по строке или Enter — центр и режим станции на этот сигнал; "
    "так же щелчок по его отметке на водопаде"_cp1251;
constinit const char* const kBandNoteEmpty = "Пока ничего не слышно: здесь появится каждый принятый сигнал"_cp1251;
// PickSignal uses this one only when the signal's mode was set, and kCentreFormat otherwise; the
// mode name comes before the centre.
constinit const char* const kPickedFormat = "Режим %s, центр %d Гц"_cp1251;
constinit const char* const kCentreFormat = "Центр %d Гц"_cp1251;
constinit const char* const kHertz = "Гц"_cp1251;
constinit const char* const kPointerFormat = "%.0f Гц"_cp1251;
constinit const char* const kOnAir = "ПЕРЕДАЧА"_cp1251;
constinit const char* const kReceiverClassic = "приёмник классический"_cp1251;
constinit const char* const kReceiverDeep = "приёмник глубокий"_cp1251;
constinit const char* const kReceiverBoth = "приёмники оба"_cp1251;
constinit const char* const kKeyingNone = "PTT: нет (VOX)"_cp1251;
constinit const char* const kKeyingFormat = "PTT: %s"_cp1251;
constinit const char* const kInputDeviceLabel = "Вход звука: "_cp1251;
constinit const char* const kOutputDeviceLabel = "Выход звука: "_cp1251;
constinit const char* const kDefaultDevice = "по умолчанию"_cp1251;
// %+.0f prints the sign and no decimals: a level of -6.0 shows as -6. The ten seconds are plain
// text here, so a change of the carrier's time limit has to be made here too.
constinit const char* const kTuneStartedFormat =
    "Настройка передатчика: тон %d Гц, уровень %+.0f дБ; Esc — конец (не дольше 10 с)"_cp1251;
constinit const char* const kTuneEnded = "Настройка передатчика окончена"_cp1251;
constinit const char* const kTuneRefusedBusy = "Настройка передатчика невозможна: идёт передача"_cp1251;

// Joins the fixed heading, a colon and the reason. An ExitStatus failure with code 3, for one,
// ends in "(код 3)".
std::string ArchiveOpenFailedText(const platform::OpenFailure& failure) {
  using Why = platform::OpenFailure::Why;
  // Only the reasons that quote a number use it: NotStarted, ExitStatus, Signal and Other.
  const std::string code = std::to_string(failure.code);
  std::string why;
  // Without a default, a compiler that checks switches over enums can point out a reason added
  // later and not handled. Such a value would leave the text ending after the colon.
  switch (failure.why) {
    case Why::NotStarted:
      // The closing bracket needs no suffix: ASCII has the same bytes in Windows-1251.
      why = "не запускается программа, которая открывает файлы (ошибка "_cp1251 + code + ")";
      break;
    case Why::NoProgram:
      why = "нет программы, которая открывает такие файлы"_cp1251;
      break;
    case Why::NotFound:
      why = "файл не найден"_cp1251;
      break;
    case Why::AccessDenied:
      why = "нет доступа"_cp1251;
      break;
    case Why::OutOfMemory:
      why = "не хватило памяти"_cp1251;
      break;
    case Why::ExitStatus:
      why = "программа, которая открывает файлы, завершилась с ошибкой (код "_cp1251 + code + ")";
      break;
    case Why::Signal:
      why = "программа, которая открывает файлы, прервана (сигнал "_cp1251 + code + ")";
      break;
    case Why::Other:
      why = "ошибка "_cp1251 + code;
      break;
  }
  // The heading is a bare pointer, so it has to become a std::string before + can join the literal
  // to it.
  return std::string(kArchiveOpenFailed) + ": " + why;
}

std::string AlreadyRunningText(const std::string& folder_utf8) {
  return "Veskor уже работает с папкой "_cp1251 + text::Utf8ToCp1251Lossy(folder_utf8) +
         ". Второй экземпляр не запущен: он слушал бы и записывал архив вместе с первым."_cp1251;
}

std::string FileNotUsedText(const std::string& path_utf8) {
  return "Файл "_cp1251 + text::Utf8ToCp1251Lossy(path_utf8) + " не используется: это не обычный файл"_cp1251;
}

// The problem comes in Windows-1251 and is passed on unconverted, unlike the UTF-8 paths of the
// neighbouring functions. With 3 waiting the text reads "ждут записи: 3".
std::string ArchiveWaitingText(const std::string& problem, std::size_t waiting) {
  return ArchiveNotWrittenText(problem) + " — ждут записи: "_cp1251 + std::to_string(waiting) +
         " (новая попытка каждую секунду)"_cp1251;
}

constinit const char* const kArchiveCaughtUp = "Архив записан: все ждавшие сообщения сохранены"_cp1251;

// The path ends the text, with nothing after it.
std::string SettingsNotWrittenText(const std::string& path_utf8) {
  return "Настройки не записаны в "_cp1251 + text::Utf8ToCp1251Lossy(path_utf8);
}

}  // namespace res
