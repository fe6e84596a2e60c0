// Text conversion at the edge of the Qt layer: the program's Windows-1251 bytes to and
// from QString, with the one table of text/cp1251.h.
#include <QChar>
#include <QString>

#include "platform/ui_qt_internal.h"
#include "text/cp1251.h"

namespace platform::detail {

using text::Cp1251ToUnicode;
using text::UnicodeToCp1251;

QString FromCp1251(std::string_view s) {
  QString out;
  out.reserve(static_cast<qsizetype>(s.size()));
  for (char c : s) out.append(QChar(Cp1251ToUnicode(static_cast<unsigned char>(c))));
  return out;
}

std::string ToCp1251(const QString& s) {
  std::string out;
  out.reserve(static_cast<std::size_t>(s.size()));
  for (qsizetype i = 0; i < s.size(); ++i) {
    char32_t c = s[i].unicode();
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(s[i], s[i + 1]);
      ++i;
    }
    const int b = UnicodeToCp1251(c);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}


// Pane text: CR LF, lone CR and lone LF are line breaks.
QString PaneTextFromCp1251(std::string_view s) {
  QString out;
  out.reserve(static_cast<qsizetype>(s.size()));
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out.append(QChar('\n'));
    } else {
      out.append(QChar(Cp1251ToUnicode(static_cast<unsigned char>(s[i]))));
    }
  }
  return out;
}

// Line breaks read back as CR LF.
QString PaneTextWithCrLf(const QString& raw) {
  QString s = raw;
  s.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
  s.replace(QChar(QChar::LineSeparator), QStringLiteral("\r\n"));
  return s;
}

std::string PaneTextToCp1251(const QString& raw) { return ToCp1251(PaneTextWithCrLf(raw)); }

}  // namespace platform::detail
