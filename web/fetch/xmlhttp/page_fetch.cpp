// The page fetch on Windows: drives the system's scriptable HTTP request
// component ("Microsoft.XMLHTTP") through late-bound dispatch calls.
// Redirects, caching, proxies and the body's character set are the
// component's business.
//
// The component offers no time-out, so FetchOptions::timeout is not applied
// here; the component's own limits hold.
#include "web/page_fetch.h"

#include <array>
#include <memory>
#include <string>

#include "encoding/wide_text_win32.h"
#include "web/fetch/xmlhttp/ole.h"

namespace lichuan {
namespace {

using namespace xmlhttp;

// An automation string from a Text.
void SetString(Variant& v, const Text& text) { xmlhttp::SetString(v, WideFromBytes(kCp936, text)); }

// The body as the component offers it, converted to CP936.
Text ReadResponseText(IUnknown* request, std::string& failure) {
  std::array<VARIANT, 0> none{};
  Variant response;
  if (FAILED(CallByName(request, L"responseText", DISPATCH_PROPERTYGET, none, &response.value, failure)))
    return {};
  if (response.value.vt != VT_BSTR) {
    const HRESULT hr = VariantChangeType(&response.value, &response.value, 0, VT_BSTR);
    if (FAILED(hr)) {
      Remember(failure, "responseText: VariantChangeType", hr);
      return {};
    }
  }
  const BSTR body = response.value.bstrVal;
  Text text = body == nullptr ? Text() : BytesFromWide(kCp936, std::wstring_view(body, SysStringLen(body)));
  // A Text ends at its first NUL, as the page does for every caller.
  if (const size_t nul = text.find('\0'); nul != Text::npos) text.resize(nul);
  return text;
}

// The response's HTTP status, or 0 when there is none to read. A failure here
// is no reason of its own: the body tells whether the fetch worked.
long ReadStatus(IUnknown* request) {
  long status = 0;
  return ReadNumber(request, L"status", status) ? status : 0;
}

}  // namespace

// The component keeps the cookies of a session itself.
struct CookieJar::State {};
CookieJar::CookieJar() : state_(std::make_unique<State>()) {}
CookieJar::~CookieJar() = default;

FetchOutcome FetchPageWithOutcome(const Text& address, const FetchOptions& /*options: no time-out here*/) {
  std::string failure;

  // The caller keeps OLE initialised on this thread for the whole call, so
  // this pair only moves the initialisation count and the uninitialise below
  // never tears COM down under the live object.
  CoInitialize(nullptr);
  IUnknown* request = CreateRequestObject(failure);

  {
    Variant method, url, async;
    SetString(method, "GET");
    SetString(url, address);
    async.value.vt = VT_BOOL;
    async.value.boolVal = VARIANT_FALSE;  // synchronous: "send" returns with the whole body
    std::array<VARIANT, 3> arguments{async.value, url.value, method.value};
    CallByName(request, L"open", DISPATCH_METHOD, arguments, nullptr, failure);
  }
  {
    Variant emptyBody;
    SetString(emptyBody, "");
    std::array<VARIANT, 1> arguments{emptyBody.value};
    CallByName(request, L"send", DISPATCH_METHOD, arguments, nullptr, failure);
  }
  const Text body = ReadResponseText(request, failure);
  const long status = failure.empty() ? ReadStatus(request) : 0;
  CoUninitialize();

  FetchOutcome outcome;
  outcome.body = body;
  outcome.status = status;
  // A failed "open" or "send" still lets "responseText" have its say; only an
  // empty result counts as a failed fetch.
  if (outcome.body.empty()) outcome.failure = failure;
  if (request != nullptr) request->Release();
  return outcome;
}

}  // namespace lichuan
