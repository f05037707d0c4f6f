// The file check on Windows, through the same component as the page fetch
// ("Microsoft.XMLHTTP"): a HEAD request alone. The component cannot be made
// to stop a GET after its first kilobyte (it reads the body on its own,
// whatever is done with the request meanwhile: under Wine 874 MB of an
// endless body went through before the GET could be dropped), so there is
// no GET of the first byte where HEAD is refused or gives no size: what HEAD
// answered is the check's answer. The request is sent asynchronously, so
// that the check's own time-out holds. Redirects are the component's
// business, and it does not tell where they led: the address recorded is
// the one asked for. ftp:// is not checked.
#include "web/file_check.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "encoding/wide_text_win32.h"
#include "web/fetch/xmlhttp/ole.h"
#include "web/file_headers.h"

namespace lichuan {
namespace {

using namespace xmlhttp;
using Clock = std::chrono::steady_clock;

// The component hands header values over as UTF-16 it decoded itself: back
// to the bytes sent, as ISO-8859-1 where that holds them, else in the
// system's code page.
std::string HeaderBytes(std::wstring_view value) {
  if (std::all_of(value.begin(), value.end(), [](wchar_t c) { return c <= 0xFF; }))
    return std::string(value.begin(), value.end());
  return BytesFromWide(CP_ACP, value);
}

// Every response header, as "Name: value" lines; empty when none.
std::string AllHeaders(IUnknown* request) {
  std::array<VARIANT, 0> none{};
  Variant value;
  std::string ignored;
  if (FAILED(CallByName(request, L"getAllResponseHeaders", DISPATCH_METHOD, none, &value.value, ignored)) ||
      value.value.vt != VT_BSTR || value.value.bstrVal == nullptr)
    return "";
  return HeaderBytes(std::wstring_view(value.value.bstrVal, SysStringLen(value.value.bstrVal)));
}

// Runs this thread's messages, through which the component reports, until
// the response is in (readyState 3 or 4; 4 also when it failed) or
// `deadline` passes; false at the deadline.
bool WaitForHeaders(IUnknown* request, Clock::time_point deadline) {
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    long state = 0;
    if (!ReadNumber(request, L"readyState", state) || state >= 3) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left, 5)),
                              QS_ALLINPUT);
  }
}

// The HEAD request; fills `facts` from its response.
void AskHead(const std::string& address, const FetchOptions& options, FileFacts& facts) {
  facts = FileFacts{};
  facts.address = address;
  std::string failure;
  // As for the page fetch: the caller keeps OLE initialised on this thread.
  CoInitialize(nullptr);
  IUnknown* request = CreateRequestObject(failure);
  {
    Variant method, url, async;
    SetString(method, L"HEAD");
    SetString(url, WideFromBytes(CP_UTF8, address));
    async.value.vt = VT_BOOL;
    async.value.boolVal = VARIANT_TRUE;
    std::array<VARIANT, 3> arguments{async.value, url.value, method.value};
    CallByName(request, L"open", DISPATCH_METHOD, arguments, nullptr, failure);
  }
  {
    Variant emptyBody;
    SetString(emptyBody, L"");
    std::array<VARIANT, 1> arguments{emptyBody.value};
    CallByName(request, L"send", DISPATCH_METHOD, arguments, nullptr, failure);
  }
  ++facts.requests;
  const auto timeout = std::max(options.timeout, std::chrono::milliseconds(1));
  if (failure.empty() && !WaitForHeaders(request, Clock::now() + timeout))
    failure = "timed out after " + std::to_string(timeout.count()) + " ms";
  long status = 0;
  if (failure.empty() && (!ReadNumber(request, L"status", status) || status <= 0))
    failure = "no response from the server";
  if (failure.empty()) {
    // Every value of a header, as sent: the type and the size are read
    // from all of them, as on every platform.
    const std::string headers = AllHeaders(request);
    ReadFileHeaders(
        status, [&headers](std::string_view name) { return HeaderLineValues(headers, name); }, facts);
    if (facts.name.empty()) facts.name = LastPathSegment(facts.address);
  }
  if (request != nullptr) {
    // Ends the request if the time-out left it waiting.
    std::array<VARIANT, 0> none{};
    std::string ignored;
    CallByName(request, L"abort", DISPATCH_METHOD, none, nullptr, ignored);
    request->Release();
  }
  CoUninitialize();
  facts.failure = failure;
}

bool IsHttpAddress(std::string_view address) {
  const auto starts = [&](std::string_view scheme) {
    return address.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), address.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
  };
  return starts("http://") || starts("https://");
}

}  // namespace

FileFacts CheckFileFacts(const std::string& address, const FetchOptions& options) {
  FileFacts facts;
  if (!IsHttpAddress(address)) {
    facts.address = address;
    facts.failure = "only http:// and https:// files are checked on Windows";
    facts.failureLasts = true;
    return facts;
  }
  AskHead(address, options, facts);
  return facts;
}

}  // namespace lichuan
