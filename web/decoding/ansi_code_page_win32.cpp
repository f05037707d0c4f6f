// On Windows both directions go through UTF-16, with code page 936 named
// whatever code page the system is set to.
#include <windows.h>

#include "web/decoding/ansi_code_page.h"
#include "web/decoding/wide_text_win32.h"

namespace lichuan {

Text AnsiFromUtf8(std::string_view utf8) {
  return BytesFromWide(kTextCodePage, WideFromBytes(CP_UTF8, utf8));
}

std::string Utf8FromAnsi(std::string_view ansi) {
  return BytesFromWide(CP_UTF8, WideFromBytes(kTextCodePage, ansi));
}

std::optional<Text> ExactAnsiFromUtf8(std::string_view utf8) {
  const std::optional<std::wstring> wide = ExactWideFromBytes(CP_UTF8, utf8);
  if (!wide) return std::nullopt;
  return ExactBytesFromWide(kTextCodePage, *wide);
}

}  // namespace lichuan
