// On this platform the ANSI code page is CP936 (GBK).
#include "text/ansi_code_page.h"
#include "text/unicode_conversion.h"

namespace lichuan {

Text AnsiFromUtf8(std::string_view utf8) {
  return ConvertThroughUnicode(utf8, "UTF-8", "CP936").value_or(Text());
}

std::string Utf8FromAnsi(std::string_view ansi) {
  return ConvertThroughUnicode(ansi, "CP936", "UTF-8").value_or(std::string());
}

}  // namespace lichuan
