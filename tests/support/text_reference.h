#pragma once
// A plain, slow model of the text operations, written straight from their
// byte rules with no attempt at speed, to check the real ones against.

#include <string>
#include <string_view>
#include <vector>

namespace lichuan::reference {

int FindText(std::string_view haystack, std::string_view needle, int start, bool ignoreCase);
std::string ReplaceSubtext(std::string_view t, std::string_view old, std::string_view replacement);
std::string TextLeft(std::string_view t, int n);
std::string TextRight(std::string_view t, int n);
std::string TextMid(std::string_view t, int pos, int n);
std::string TextBetween(std::string_view source, std::string_view startMarker, std::string_view endMarker,
                        int startPos, bool ignoreCase);

// Every byte offset from `origin` on where the needle occurs, by the model's
// own comparison: what the real occurrence search must hand out, in order.
std::vector<size_t> AllOccurrences(std::string_view text, std::string_view needle, size_t origin,
                                   bool ignoreCase);

}  // namespace lichuan::reference
