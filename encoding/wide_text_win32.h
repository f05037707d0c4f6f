#pragma once
// Conversion between byte strings in a Windows code page and UTF-16, for the
// Windows-only files that talk to W and COM interfaces.

#include <optional>
#include <string>
#include <string_view>

namespace lichuan {

// The code page every Text is held in, named rather than taken from the
// system (CP_ACP): the byte rules and the program's texts are written for
// it, so a system set to another code page must not change what a Text means.
inline constexpr unsigned int kCp936 = 936;

std::wstring WideFromBytes(unsigned int codePage, std::string_view bytes);
// Unmappable characters become the code page's default replacement character.
std::string BytesFromWide(unsigned int codePage, std::wstring_view wide);

// nullopt instead of a replacement: for malformed input, and for a character
// the code page cannot hold (best-fit look-alikes count as not held).
std::optional<std::wstring> ExactWideFromBytes(unsigned int codePage, std::string_view bytes);
std::optional<std::string> ExactBytesFromWide(unsigned int codePage, std::wstring_view wide);

}  // namespace lichuan
