#include "web/fetch/curl/request_url.h"

#include <string_view>

#include "text/ascii.h"
#include "web/address_parts.h"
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
  const AddressParts parts = SplitAddress(utf8);
  if (!parts.hasAuthority) {
    AppendPercentEncoded(result.url, utf8, kUrlPathSet);
    return result;
  }
  std::string& url = result.url;
  url.assign(parts.scheme);
  url += "://";
  if (parts.userinfo) {
    AppendPercentEncoded(url, *parts.userinfo, kUrlUserinfoSet);
    url += '@';
  }
  if (!AppendAsciiHost(parts.host, url, result.failure)) {
    url.clear();
    return result;
  }
  if (parts.port) {
    url += ':';
    url += *parts.port;
  }
  std::string path(parts.path);
  // A backslash in the path of an http or https address is a slash to a
  // browser.
  for (char& c : path)
    if (c == '\\') c = '/';
  // An empty path is "/", the path of the server's root.
  AppendPercentEncoded(url, path.empty() ? "/" : path, kUrlPathSet);
  // A fragment is never sent.
  if (parts.query) {
    url += '?';
    AppendPercentEncoded(url, *parts.query, kUrlSpecialQuerySet);
  }
  return result;
}

}  // namespace lichuan
