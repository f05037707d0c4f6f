// On this platform the ANSI code page is CP936 (GBK). Both directions are
// table-driven, so that no input makes them slow.
#include <iconv.h>

#include <chrono>
#include <limits>

#include "text/ansi_code_page.h"
#include "text/charset_conversion.h"
#include "text/code_page_tables.h"
#include "text/utf8_encoding.h"

namespace lichuan {

Text AnsiFromUtf8(std::string_view utf8) {
  Text out;
  ConvertToAnsi(utf8, {CharsetFamily::Utf8, nullptr},
                {std::numeric_limits<size_t>::max(), std::chrono::steady_clock::time_point::max()}, out);
  return out;
}

std::string Utf8FromAnsi(std::string_view ansi) {
  const ByteTable& cp936 = ByteTableFor("CP936");
  std::string out;
  out.reserve(ansi.size());
  for (size_t i = 0; i < ansi.size(); ++i) {
    const auto b = static_cast<unsigned char>(ansi[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (const char32_t single = cp936.Single(b); single != 0) {
      AppendUtf8(single, out);
    } else if (const char32_t pair =
                   i + 1 < ansi.size() ? cp936.Pair(b, static_cast<unsigned char>(ansi[i + 1])) : 0;
               pair != 0) {
      AppendUtf8(pair, out);
      ++i;
    } else {
      AppendUtf8(0xFFFD, out);
    }
  }
  return out;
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
