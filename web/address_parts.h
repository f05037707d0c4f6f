#pragma once
// An address cut into its parts, as spelt, the one way every reader of an
// address here cuts it: the request, the key its connections share, the
// resolver's host and the reports' host. Nothing is judged or changed: a
// port out of range or an empty host is handed on as it stands, for the
// caller (in the end the request) to refuse.
//
// After the scheme's "://" the authority runs to the first "/", "?", "#" or
// "\" (a backslash is a slash to a browser); the user information is what
// comes before its last "@"; the port follows the last ":" outside an IPv6
// literal's brackets, which the host keeps. The path runs to the first "?"
// or "#", the query from that "?" to the first "#", the fragment from there.
// "HTTP://u@[::1]:81\p?q#f": scheme "HTTP", user information "u", host
// "[::1]", port "81", path "\p", query "q", fragment "f".

#include <optional>
#include <string_view>

namespace lichuan {

// Where the authority starts.
enum class AuthorityStart {
  // After the first "://"; an address without one has no authority, and
  // what comes before its first "?" or "#" is its path.
  AfterSchemeSlashes,
  // After the first "//", or at the start of an address without one, as the
  // resolver reads a typed address: "h.example/p" is on host h.example, and
  // "//h.example/p" too.
  AfterFirstSlashesOrAtStart,
};

// What a character is. In CP936 a byte of 0x80 or above starts a two-byte
// character, and its second byte, which may be a "\" or an "@", is never
// taken for a delimiter. In UTF-8 no byte of a character outside ASCII is.
enum class AddressBytes { Utf8, Cp936 };

struct AddressParts {
  bool hasAuthority = false;
  std::string_view scheme;     // before the "//" that starts the authority, less its ":"; "" without one
  std::string_view authority;  // user information, host and port, as spelt
  std::optional<std::string_view> userinfo;
  std::string_view host;  // an IPv6 literal with its brackets
  std::optional<std::string_view> port;
  std::string_view path;
  std::optional<std::string_view> query;     // without its "?"
  std::optional<std::string_view> fragment;  // without its "#"
};

// The parts of `address`, views into it.
AddressParts SplitAddress(std::string_view address, AuthorityStart start = AuthorityStart::AfterSchemeSlashes,
                          AddressBytes bytes = AddressBytes::Utf8);

}  // namespace lichuan
