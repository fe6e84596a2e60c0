// What the program carries with it: the window icons, the menus and the fixed texts of
// the window. All texts are Windows-1251 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"
#include "platform/ui.h"

namespace res {

// The window icons as SVG documents: "ICON_0" globe (idle), "ICON_1" yellow bell
// (receiving), "ICON_2" green bell (last message passed its check), "ICON_3" red bell
// (transmitting). "A" is the program's own icon, the same globe.
inline constexpr int kIconCount = 4;
std::string_view Icon(int index);            // 0..3; empty for any other index
std::string_view IconByName(std::string_view name);  // "ICON_0".."ICON_3", "A"; empty when unknown

// Menus by resource name, the case of the name not mattering: "MENU_1" (the menu bar),
// "MENU_WIN" and "MENU_WOUT" (one popup each, with the default device item). nullptr when
// there is no such menu.
const std::vector<platform::MenuItem>* LoadMenu(std::string_view name);

// Fixed texts, zero-terminated Windows-1251 bytes in static storage.
extern const char* const kWindowTitle;     // "Veskor"
extern const char* const kTransmitButton;  // "Передать"
extern const char* const kArchiveButton;   // "Архив"
extern const char* const kHelpTitle;       // "Описание"
extern const char* const kHelpText;        // paragraphs of flowing text, separated by an empty line
extern const char* const kAuthorTitle;     // "Автор"
extern const char* const kAuthorText;      // what the program is
extern const char* const kAuthorLine;      // who wrote it
extern const char* const kOkButton;        // "ОК" of message boxes and forms
extern const char* const kCancelButton;    // "Отмена"
// The "Автор" box: kAuthorText, the version, kAuthorLine and where the archive is (the
// path in Windows-1251, a character it lacks shown as "?").
std::string AuthorBoxText(const std::string& archive_path_utf8);
// Start-up and the settings files (texts_operator.cpp); the path in Windows-1251.
std::string AlreadyRunningText(const std::string& folder_utf8);     // "Veskor уже работает с папкой …"
std::string FileNotUsedText(const std::string& path_utf8);          // a FIFO, a device... in place of a file
std::string SettingsNotWrittenText(const std::string& path_utf8);   // a settings file could not be written
// "Архив не записан: <problem> — ждут записи: N" (problem and result Windows-1251).
std::string ArchiveWaitingText(const std::string& problem, std::size_t waiting);
extern const char* const kArchiveCaughtUp;  // the entries that waited are written
extern const char* const kErrorTitle;      // "Error!"
extern const char* const kWindowCreationFailed;
// The settings files, the folder and the sound devices (texts_files.cpp); paths are
// UTF-8, device names Windows-1251.
std::string FileReadOnlyText(const std::string& path_utf8);   // a read-only settings file, left as it is
std::string FileTooLargeText(const std::string& path_utf8);   // a veskor.conf over 64 KiB, left as it is
// The folder could not be held for this station: it would not open (`folder_missing`),
// or neither it nor a regular veskor.lock in it could be locked.
std::string FolderNotHeldText(const std::string& folder_utf8, bool folder_missing);
// The device menu's item for the chosen device that is not in the list.
std::string MissingDeviceItem(const std::string& name);

// Sending, stopping and the archive view (texts_operator.cpp).
extern const char* const kStopButton;          // "Стоп"
extern const char* const kCannotSendFormat;    // printf format: the character, then its U+ code
extern const char* const kCannotSendCodeFormat;  // the same for a control character: its U+ code
extern const char* const kNothingToSend;       // the upper pane is empty
extern const char* const kSendWaitingFormat;   // a press while busy: the text waits its turn; printf, messages waiting
extern const char* const kSendWaitingMark;     // the part of it that a status text with the count already holds
extern const char* const kWaitingNoteFormat;   // added to every status text while messages wait; printf, how many
extern const char* const kSendQueueFull;       // a press with the queue full
extern const char* const kTransmitProgressFormat;  // printf, characters still to go: "Осталось    %d"
extern const char* const kTransmissionStopped; // after Esc / "Стоп"
extern const char* const kWaitingDropped;      // ... and the waiting texts were dropped with it
extern const char* const kEventsDroppedFormat; // printf, the station's events the window could not take
extern const char* const kArchiveViewTitle;    // "Архив"
extern const char* const kArchiveSearch;       // the search field's hint
extern const char* const kArchiveOpenFile;     // the button that opens log.txt in the desktop's editor
extern const char* const kArchiveColumnTime;
extern const char* const kArchiveColumnVerdict;
extern const char* const kArchiveColumnCheck;
extern const char* const kArchiveColumnText;
extern const char* const kArchiveOpenFailed;   // "Не удалось открыть файл архива"
// kArchiveOpenFailed and why, in the operator's words.
std::string ArchiveOpenFailedText(const platform::OpenFailure& failure);

// The band view (texts_operator.cpp).
extern const char* const kBandViewTitle;       // "Сигналы в полосе"
extern const char* const kBandColumnTime;      // the columns' headings
extern const char* const kBandColumnCentre;
extern const char* const kBandColumnMode;
extern const char* const kBandColumnSnr;
extern const char* const kBandColumnVerdict;
extern const char* const kBandColumnText;
extern const char* const kBandReceiving;       // "Приём…": the verdict of a frame under way
extern const char* const kBandNoteFormat;      // printf, the rows: the line under the list
extern const char* const kBandNoteEmpty;       // the line under an empty list
extern const char* const kPickedFormat;        // printf, mode name and centre Hz: a signal picked

// The state of the station (texts_operator.cpp).
extern const char* const kCentreFormat;        // printf format, the centre in Hz: "Центр 1000 Гц"
extern const char* const kHertz;               // "Гц"
extern const char* const kPointerFormat;       // printf format of the waterfall's pointer label, Hz
extern const char* const kOnAir;               // "ПЕРЕДАЧА", the alert part while keyed or sending
extern const char* const kReceiverClassic;     // "приёмник классический"
extern const char* const kReceiverDeep;        // "приёмник глубокий"
extern const char* const kReceiverBoth;        // "приёмники оба"
extern const char* const kKeyingNone;          // "PTT: нет (VOX)"
extern const char* const kKeyingFormat;        // printf format, the method: "PTT: CAT"
extern const char* const kInputDeviceLabel;    // "Вход звука: "
extern const char* const kOutputDeviceLabel;   // "Выход звука: "
extern const char* const kDefaultDevice;       // "по умолчанию"
// The tune carrier.
extern const char* const kTuneStartedFormat;   // printf format: centre Hz, level dB
extern const char* const kTuneEnded;           // "Настройка передатчика окончена"
extern const char* const kTuneRefusedBusy;     // asked while a message is being sent
}  // namespace res
