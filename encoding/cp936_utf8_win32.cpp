// On Windows both directions go through UTF-16, with code page 936 named
// whatever code page the system is set to.
#include <windows.h>

#include "encoding/cp936_utf8.h"
#include "encoding/wide_text_win32.h"

namespace lichuan {

std::string Utf8FromCp936(std::string_view text) {
  return BytesFromWide(CP_UTF8, WideFromBytes(kCp936, text));
}

std::optional<Text> ExactCp936FromUtf8(std::string_view utf8) {
  const std::optional<std::wstring> wide = ExactWideFromBytes(CP_UTF8, utf8);
  if (!wide) return std::nullopt;
  return ExactBytesFromWide(kCp936, *wide);
}

}  // namespace lichuan
