#pragma once
// The character-set labels a web page may declare, as browsers know them:
// every label of the web's encoding table and nothing else, so that labels
// outside it (UTF-7, say) count as no label at all.

#include <optional>
#include <string_view>

#include "encoding/charset_conversion.h"

namespace lichuan {

// The charset a label names, ignoring ASCII case and surrounding white
// space, or nullopt for a label the web does not know.
std::optional<Charset> CharsetForLabel(std::string_view label);

}  // namespace lichuan
