// Texts about the station's files, its folder and its sound devices, written as UTF-8
// and kept as Windows-1251 bytes.
#include "app/resources/resources.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace res {

using namespace text::literals;

// Only the path is converted; the texts around it are Windows-1251 already, and a path character
// outside that set does not survive.
std::string FileReadOnlyText(const std::string& path_utf8) {
  return "Файл "_cp1251 + text::Utf8ToCp1251Lossy(path_utf8) + " только для чтения: настройки в него не записываются"_cp1251;
}

std::string FileTooLargeText(const std::string& path_utf8) {
  return "Файл "_cp1251 + text::Utf8ToCp1251Lossy(path_utf8) +
         " больше 64 КБ: не прочитан и не изменяется, настройки по умолчанию"_cp1251;
}

// The choice stands in parentheses because + binds tighter than ?:. The two adjacent literals of
// the second branch join into one before the suffix converts them.
std::string FolderNotHeldText(const std::string& folder_utf8, bool folder_missing) {
  return "Veskor не запущен: папку "_cp1251 + text::Utf8ToCp1251Lossy(folder_utf8) +
         (folder_missing ? " не удалось открыть."_cp1251
                         : " не удалось занять: ни её, ни файл veskor.lock в ней не удалось заблокировать, "
                           "и второй экземпляр мог бы работать с ней одновременно."_cp1251);
}

// The name is Windows-1251 already, so converting it here would garble it.
std::string MissingDeviceItem(const std::string& name) { return name + " — не найдено"_cp1251; }

}  // namespace res
