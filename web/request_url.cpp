#include "web/request_url.h"

#include <idn2.h>

#include "text/ascii.h"
#include "web/download_address.h"
#include "web/percent_encoding.h"

namespace lichuan {
namespace {

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The host in the form DNS and the Host header take: ASCII hosts (IPv6
// literals among them) as they are, others through UTS #46 to Punycode.
bool AsciiHost(std::string_view host, std::string& out, std::string& failure) {
  if (IsAscii(host)) {
    out += host;
    return true;
  }
  const std::string name(host);
  char* ascii = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(name.c_str()),
                                reinterpret_cast<uint8_t**>(&ascii), IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK) {
    failure = std::string("malformed address: the host is no international domain name (") +
              idn2_strerror(rc) + ")";
    return false;
  }
  out += ascii;
  idn2_free(ascii);
  return true;
}

}  // namespace

RequestUrl RequestUrlFor(std::string_view utf8) {
  RequestUrl result;
  if (HoldsControlCharacter(utf8)) {
    result.failure = kControlCharacterReason;
    return result;
  }
  // Without "://" the address is passed on for libcurl to refuse with its
  // own reason; only the parts after a scheme are rewritten.
  const size_t schemeEnd = utf8.find("://");
  if (schemeEnd == std::string_view::npos) {
    AppendPercentEncoded(result.url, utf8, kUrlPathSet);
    return result;
  }
  std::string& url = result.url;
  url.assign(utf8.substr(0, schemeEnd + 3));
  std::string_view rest = utf8.substr(schemeEnd + 3);

  // A fragment is never sent.
  rest = rest.substr(0, rest.find('#'));
  const size_t authorityEnd = std::min(rest.find_first_of("/?\\"), rest.size());
  std::string_view authority = rest.substr(0, authorityEnd);
  rest.remove_prefix(authorityEnd);

  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    AppendPercentEncoded(url, authority.substr(0, at), kUrlUserinfoSet);
    url += '@';
    authority.remove_prefix(at + 1);
  }
  // The port follows the last ":" outside an IPv6 literal's brackets.
  size_t portStart = authority.rfind(':');
  if (portStart != std::string_view::npos && authority.find(']', portStart) != std::string_view::npos)
    portStart = std::string_view::npos;
  if (!AsciiHost(authority.substr(0, portStart), url, result.failure)) {
    url.clear();
    return result;
  }
  if (portStart != std::string_view::npos) url += authority.substr(portStart);

  const size_t queryStart = std::min(rest.find('?'), rest.size());
  std::string path(rest.substr(0, queryStart));
  // A backslash in the path of an http or https address is a slash to a
  // browser.
  for (char& c : path)
    if (c == '\\') c = '/';
  AppendPercentEncoded(url, path, kUrlPathSet);
  if (queryStart < rest.size()) {
    url += '?';
    AppendPercentEncoded(url, rest.substr(queryStart + 1), kUrlSpecialQuerySet);
  }
  return result;
}

}  // namespace lichuan
