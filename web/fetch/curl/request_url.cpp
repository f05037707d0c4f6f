#include "web/fetch/curl/request_url.h"

#include <string_view>

#include "text/ascii.h"
#include "web/ascii_host_name.h"
#include "web/download_address.h"
#include "web/percent_encoding.h"

namespace lichuan {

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
  if (!AppendAsciiHost(authority.substr(0, portStart), url, result.failure)) {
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
  // An empty path is "/", the path of the server's root.
  AppendPercentEncoded(url, path.empty() ? "/" : path, kUrlPathSet);
  if (queryStart < rest.size()) {
    url += '?';
    AppendPercentEncoded(url, rest.substr(queryStart + 1), kUrlSpecialQuerySet);
  }
  return result;
}

}  // namespace lichuan
