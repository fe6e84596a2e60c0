// Fixed texts of the window, written as UTF-8 and kept as Windows-1251 bytes.
#include "app/resources/resources.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace res {

using namespace text::literals;

// Plain ASCII has the same bytes in UTF-8 and Windows-1251, so this text needs no _cp1251 suffix.
// The two leading blanks are part of the title.
constinit const char* const kWindowTitle = "  Veskor";
constinit const char* const kTransmitButton = "Передать"_cp1251;
constinit const char* const kArchiveButton = "Архив"_cp1251;
constinit const char* const kHelpTitle = "Описание"_cp1251;
constinit const char* const kAuthorTitle = "Автор"_cp1251;
constinit const char* const kErrorTitle = "Error!";
constinit const char* const kWindowCreationFailed = "Window Creation Failed!";

// Trailing blanks are part of the text.
constinit const char* const kHelpText =
    "Программа предназначена для передачи коротких текстов\n"
    "через радио канал. Это могут быть электронная почта,\n"
    "телефоны, ссылки на интернет ресурсы, все то, что\n"
    "иногда при сеансе связи хочется сообщить корреспонденту,\n"
    "но что бы надежно, без испорченного телефона. \n"
    "Программа проста в использовании, в верхнее\n"
    "текстовое окно необходимо ввести текст, включить \n"
    "ваш трансивер на передачу и нажать \n"
    "кнопку [Передать]. Дождаться когда прекратится \n"
    "передача и перейти на прием. При приеме текста \n"
    "из эфира сообщение появится в нижнем текстовом \n"
    "окне. При каждом новом сообщении новый текст затирает\n"
    "предыдущий текст. Но увидеть все сообщения можно \n"
    "нажав кнопку [Архив].\n"_cp1251;

// Adjacent literals are joined before the suffix applies, so the single _cp1251 at the end
// converts all three lines. The text ends without a line break because AuthorBoxText adds its own.
constinit const char* const kAuthorText =
    "Veskor передает короткие тексты по радиоканалу\n"
    "цифровым видом связи Olivia через звуковую карту.\n"
    "Программа написана участниками проекта Veskor."_cp1251;

std::string AuthorBoxText(const std::string& archive_path_utf8) {
  // Starting from a std::string makes each + append text; two bare character pointers could not be
  // added. The literals are already Windows-1251, so only the path is converted here, and
  // converting the whole result would spoil the Cyrillic.
  return std::string(kAuthorText) + "\n\n" + "Версия "_cp1251 + VESKOR_VERSION + "\n" + "Архив: "_cp1251 +
         text::Utf8ToCp1251Lossy(archive_path_utf8);
}

}  // namespace res
