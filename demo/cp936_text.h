#pragma once
// Texts for the demo site and the tests, written as UTF-8 in the source and
// turned into CP936 as a UTF-8 page is. The program itself needs no such
// function: it converts pages through their decoders, and what a person
// typed exactly or not at all.

#include <chrono>
#include <string_view>

#include "encoding/charset_conversion.h"
#include "text/text_operations.h"

namespace lichuan::demo {

// `utf8` in CP936 as a UTF-8 page is decoded: look-alikes for what CP936
// lacks, "?" for the rest.
inline Text Cp936FromUtf8(std::string_view utf8) {
  Text text(utf8);
  ConvertToCp936InPlace(text, 0, {CharsetFamily::Utf8, nullptr},
                        {text.size() * 2 + 1, std::chrono::steady_clock::time_point::max()});
  return text;
}

}  // namespace lichuan::demo
