/*
 * Asks FormatMessageW to allocate and fill the system's text for a code, converts it to UTF-8 and
 * trims trailing line breaks and full stops.
 */
#include "catalogue/system_message_win32.h"

#include "encoding/wide_text_win32.h"

namespace lichuan {

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // When the system has no text, the number stands in, e.g. "error 5".
  std::string message = text != nullptr ? BytesFromWide(CP_UTF8, text) : "error " + std::to_string(code);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}

}  // namespace lichuan
