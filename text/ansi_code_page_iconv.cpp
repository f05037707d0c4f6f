// On this platform the ANSI code page is CP936 (GBK).
#include <iconv.h>

#include "text/ansi_code_page.h"
#include "text/unicode_conversion.h"

namespace lichuan {

Text AnsiFromUtf8(std::string_view utf8) {
  return ConvertThroughUnicode(utf8, "UTF-8", "CP936").value_or(Text());
}

std::string Utf8FromAnsi(std::string_view ansi) {
  return ConvertThroughUnicode(ansi, "CP936", "UTF-8").value_or(std::string());
}

std::optional<Text> ExactAnsiFromUtf8(std::string_view utf8) {
  const iconv_t handle = iconv_open("CP936", "UTF-8");
  if (handle == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  Text out(utf8.size(), '\0');  // CP936 never needs more bytes than UTF-8
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  const size_t result = iconv(handle, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(handle);
  if (result != 0 || inLeft != 0) return std::nullopt;  // malformed, cut off or unmappable
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace lichuan
