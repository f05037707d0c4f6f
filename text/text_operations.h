#pragma once
// The Text value and the byte-level operations the program performs on it.
//
// A Text is a run of bytes in code page 936 (CP936), whatever code page the
// system runs in, with value semantics. Positions are 1-based byte
// positions, -1 means "not found".
// In a double-byte code page a byte of 0x80 or above starts a two-byte
// character; FindText and ReplaceSubtext step over such characters whole.
// Out-of-range counts and positions never fail: they give empty results.

#include <initializer_list>
#include <string>
#include <string_view>

#include "text/ascii.h"

namespace lichuan {

using Text = std::string;

// Whether `c` starts a two-byte character: a byte of 0x80 or above.
constexpr bool IsLeadByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

int TextLength(std::string_view t);
Text TextLeft(std::string_view t, int n);
Text TextRight(std::string_view t, int n);
Text TextMid(std::string_view t, int pos, int n);

// How a search compares letters. Ignoring case folds only the ASCII letters
// A-Z to a-z, byte by byte, the second byte of a double-byte character too.
enum class LetterCase { Exact, Ignored };

// First match of needle at or after byte `start` (1-based; anything <= 1 means
// the first byte) that begins on a character boundary counted from there, or
// -1. An empty needle gives 1, not `start`, when the range searched is not
// empty. Linear in the length of the haystack.
int FindText(std::string_view haystack, std::string_view needle, int start = 0,
             LetterCase letterCase = LetterCase::Exact);

// Every occurrence of `old` replaced by `replacement`, scanning from the first
// byte, case-sensitive, one character at a time between matches.
Text ReplaceSubtext(std::string_view t, std::string_view old, std::string_view replacement);

// -1, 0 or 1 by unsigned byte order.
int CompareText(std::string_view a, std::string_view b);

Text ConcatText(std::initializer_list<std::string_view> parts);

// The longest start of `t` of at most `maxBytes` bytes that does not cut a
// double-byte character in two: what is shown of a long text.
std::string_view WholeCharacterPrefix(std::string_view t, size_t maxBytes);

// The bytes between the first start marker (at or after startPos) and the
// next end marker after it, or the empty text. "#引号" in a marker stands for
// a double quote.
Text TextBetween(std::string_view source, std::string_view startMarker, std::string_view endMarker,
                 int startPos = 0, LetterCase letterCase = LetterCase::Ignored);

// The placeholder a marker may use to spell a double quote.
inline constexpr std::string_view QuotePlaceholder = "#\xD2\xFD\xBA\xC5";  // "#引号" in CP936

}  // namespace lichuan
