#pragma once
// An address as a person typed or pasted it, before it is resolved: the
// window's address box, the driver's argument and a catalogue's line alike.

#include <string_view>

namespace lichuan {

// `typed` without the spaces and C0 control characters at its start and end,
// which browsers drop from an address typed into them (a pasted address often
// brings a space or a line break along). The same bytes in CP936 and in UTF-8:
// neither has a byte below 0x21 inside a character outside ASCII.
constexpr std::string_view TrimTypedAddress(std::string_view typed) {
  const auto dropped = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!typed.empty() && dropped(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && dropped(typed.back())) typed.remove_suffix(1);
  return typed;
}

}  // namespace lichuan
