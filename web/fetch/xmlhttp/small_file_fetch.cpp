// FetchSmallFile on Windows: the page fetch's component ("Microsoft.XMLHTTP"),
// asynchronous so that the deadline holds: this thread's messages run until
// the response is complete or the deadline passes, when the request is
// aborted. The component follows redirects and applies the system's proxy
// and TLS rules itself; it reads a response whole before its size can be
// looked at, so a body over the bound is refused once it is in (a
// Content-Length over it ends the request as soon as the headers are in).
#include "web/small_file_fetch.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "encoding/wide_text_win32.h"
#include "web/fetch/xmlhttp/ole.h"

namespace lichuan {
namespace {

using namespace xmlhttp;
using Clock = std::chrono::steady_clock;

std::string Header(IUnknown* request, const wchar_t* name) {
  Variant argument;
  SetString(argument, name);
  std::array<VARIANT, 1> arguments{argument.value};
  Variant value;
  std::string ignored;
  if (FAILED(CallByName(request, L"getResponseHeader", DISPATCH_METHOD, arguments, &value.value, ignored)) ||
      value.value.vt != VT_BSTR || value.value.bstrVal == nullptr)
    return "";
  const std::wstring_view text(value.value.bstrVal, SysStringLen(value.value.bstrVal));
  if (!std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0x20 && c < 0x7F; })) return "";
  return std::string(text.begin(), text.end());
}

void SetHeader(IUnknown* request, const wchar_t* name, const std::string& value, std::string& failure) {
  if (value.empty()) return;
  Variant headerName, headerValue;
  SetString(headerName, name);
  SetString(headerValue, WideFromBytes(CP_UTF8, value));
  std::array<VARIANT, 2> arguments{headerValue.value, headerName.value};
  CallByName(request, L"setRequestHeader", DISPATCH_METHOD, arguments, nullptr, failure);
}

// Runs this thread's messages until readyState reaches `state` or the
// deadline passes; false at the deadline.
bool WaitFor(IUnknown* request, long state, Clock::time_point deadline) {
  for (;;) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    long now = 0;
    if (!ReadNumber(request, L"readyState", now) || now >= state) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<long long>(left, 5)),
                              QS_ALLINPUT);
  }
}

// responseBody's bytes, at most `maxBytes`; false when there are more.
bool ReadBody(IUnknown* request, size_t maxBytes, std::string& bytes, std::string& failure) {
  std::array<VARIANT, 0> none{};
  Variant body;
  if (FAILED(CallByName(request, L"responseBody", DISPATCH_PROPERTYGET, none, &body.value, failure)))
    return true;
  if (body.value.vt != (VT_ARRAY | VT_UI1) || body.value.parray == nullptr) return true;
  SAFEARRAY* array = body.value.parray;
  LONG low = 0, high = -1;
  SafeArrayGetLBound(array, 1, &low);
  SafeArrayGetUBound(array, 1, &high);
  const size_t size = high >= low ? static_cast<size_t>(high - low + 1) : 0;
  if (size > maxBytes) return false;
  void* data = nullptr;
  if (size > 0 && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    bytes.assign(static_cast<const char*>(data), size);
    SafeArrayUnaccessData(array);
  }
  return true;
}

std::string SizeText(size_t bytes) {
  return bytes >= 1024 && bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                                            : std::to_string(bytes) + " bytes";
}

}  // namespace

SmallFileOutcome FetchSmallFile(const SmallFileRequest& request,
                                const FetchOptions& /*transport: the system's*/) {
  SmallFileOutcome outcome;
  std::string failure;
  CoInitialize(nullptr);
  IUnknown* object = CreateRequestObject(failure);
  {
    Variant method, url, async;
    SetString(method, L"GET");
    SetString(url, WideFromBytes(CP_UTF8, request.url));
    async.value.vt = VT_BOOL;
    async.value.boolVal = VARIANT_TRUE;
    std::array<VARIANT, 3> arguments{async.value, url.value, method.value};
    CallByName(object, L"open", DISPATCH_METHOD, arguments, nullptr, failure);
  }
  SetHeader(object, L"If-None-Match", request.etag, failure);
  SetHeader(object, L"If-Modified-Since", request.lastModified, failure);
  {
    Variant emptyBody;
    SetString(emptyBody, L"");
    std::array<VARIANT, 1> arguments{emptyBody.value};
    CallByName(object, L"send", DISPATCH_METHOD, arguments, nullptr, failure);
  }
  if (failure.empty() && !WaitFor(object, 3, request.deadline)) failure = "not received whole in time";
  if (failure.empty()) {
    const std::string length = Header(object, L"Content-Length");
    if (!length.empty() && (length.size() > 12 || std::stoull(length) > request.maxBytes))
      failure = "larger than " + SizeText(request.maxBytes);
  }
  if (failure.empty() && !WaitFor(object, 4, request.deadline)) failure = "not received whole in time";
  if (failure.empty() && (!ReadNumber(object, L"status", outcome.status) || outcome.status <= 0))
    failure = "no response from the server";
  if (failure.empty()) {
    if (outcome.status == 304 && (!request.etag.empty() || !request.lastModified.empty())) {
      outcome.notModified = true;
    } else if (outcome.status != 200) {
      failure = "HTTP status " + std::to_string(outcome.status);
    } else if (!ReadBody(object, request.maxBytes, outcome.bytes, failure)) {
      failure = "larger than " + SizeText(request.maxBytes);
      outcome.bytes.clear();
    } else {
      outcome.etag = Header(object, L"ETag");
      outcome.lastModified = Header(object, L"Last-Modified");
    }
  }
  if (object != nullptr) {
    std::array<VARIANT, 0> none{};
    std::string ignored;
    CallByName(object, L"abort", DISPATCH_METHOD, none, nullptr, ignored);
    object->Release();
  }
  CoUninitialize();
  outcome.failure = failure;
  return outcome;
}

}  // namespace lichuan
