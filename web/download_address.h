#pragma once
// What may be handed on as a download address. The address comes from a
// remote page, and the shell runs local programs, "file:" targets and network
// shares just as readily as it opens a web address, so the window and the
// command-line driver share this one rule.

#include <string>

#include "text/text_operations.h"

namespace lichuan {

// Longer addresses do not survive the Windows edit box, the shell's command
// line or an argument list intact; launching one would launch a cut address.
inline constexpr int kMaxLaunchableAddressLength = 32767;

// Why an address with a control character is refused, wherever it is: the
// window, the driver, a catalogue line or the request itself.
inline constexpr std::string_view kControlCharacterReason = "the address holds a control character";

// Why `address` may not be launched (UTF-8), or "" when it may: it must be
// an absolute http, https or ftp address of at most
// kMaxLaunchableAddressLength bytes without control characters.
std::string WhyNotLaunchable(const Text& address);

inline bool IsLaunchableAddress(const Text& address) { return WhyNotLaunchable(address).empty(); }

// Whether `address` is an https address: https never goes back to http, on
// a hop, a redirect or a file check alike.
constexpr bool IsHttps(std::string_view address) { return StartsWithIgnoringCase(address, "https://"); }

// The address with a space and the characters " < > ` { } percent-encoded,
// as a browser writes them in a URL, so that a crafted link cannot split the
// command line of the program registered for it.
Text AddressForShell(const Text& address);

}  // namespace lichuan
