// The page fetch on Windows: drives the system's scriptable HTTP request
// component ("Microsoft.XMLHTTP") through late-bound dispatch calls.
// Redirects, caching, proxies and the body's character set are the
// component's business.
//
// The component offers no time-out, so FetchOptions::timeout is not applied
// here; the component's own limits hold.
// <windows.h> must precede the other Windows headers.
// clang-format off
#include <windows.h>
#include <ole2.h>
// clang-format on

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "encoding/wide_text_win32.h"
#include "web/page_fetch.h"

namespace lichuan {
namespace {

// Keeps the first reason only: later calls fail because of the first one.
void Remember(std::string& failure, const std::string& what, HRESULT result) {
  if (!failure.empty()) return;
  char code[32];
  std::snprintf(code, sizeof code, " failed (HRESULT 0x%08lX)", static_cast<unsigned long>(result));
  failure = what + code;
}

// A VARIANT that clears itself.
struct Variant {
  VARIANT value;
  Variant() { VariantInit(&value); }
  ~Variant() { VariantClear(&value); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

// An automation string from a Text.
void SetString(Variant& v, const Text& text) {
  const std::wstring wide = WideFromBytes(kCp936, text);
  v.value.vt = VT_BSTR;
  v.value.bstrVal = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// The request object, or null with the reason in `failure`.
IUnknown* CreateRequestObject(std::string& failure) {
  CLSID classId;
  HRESULT result = CLSIDFromProgID(L"Microsoft.XMLHTTP", &classId);
  if (FAILED(result)) {
    Remember(failure, "CLSIDFromProgID(Microsoft.XMLHTTP)", result);
    return nullptr;
  }
  IUnknown* object = nullptr;
  result = CoCreateInstance(classId, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object));
  if (result == E_INVALIDARG) {
    // Systems without remote activation refuse CLSCTX_ALL outright.
    result =
        CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                         IID_IUnknown, reinterpret_cast<void**>(&object));
  }
  if (FAILED(result) || object == nullptr) {
    Remember(failure, "CoCreateInstance", result);
    return nullptr;
  }
  result = OleRun(object);
  if (FAILED(result)) {
    object->Release();
    Remember(failure, "OleRun", result);
    return nullptr;
  }
  return object;
}

// Calls a member by name: asks the object for its dispatch interface and looks
// the name up at call time. `arguments` are in Invoke's order (last first).
template <size_t N>
HRESULT CallByName(IUnknown* object, const wchar_t* name, WORD kind, std::array<VARIANT, N>& arguments,
                   VARIANT* result, std::string& failure) {
  const std::string member = BytesFromWide(CP_UTF8, name);
  if (object == nullptr) return E_POINTER;  // the creation failure is already remembered
  IDispatch* dispatch = nullptr;
  HRESULT hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr)) {
    Remember(failure, member + ": QueryInterface(IDispatch)", hr);
    return hr;
  }
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (SUCCEEDED(hr)) {
    DISPPARAMS parameters{N == 0 ? nullptr : arguments.data(), nullptr, static_cast<UINT>(N), 0};
    hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters, result, nullptr, nullptr);
    if (FAILED(hr)) Remember(failure, member + ": Invoke", hr);
  } else {
    Remember(failure, member + ": GetIDsOfNames", hr);
  }
  dispatch->Release();
  return hr;
}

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
  std::array<VARIANT, 0> none{};
  std::string ignored;
  Variant status;
  if (FAILED(CallByName(request, L"status", DISPATCH_PROPERTYGET, none, &status.value, ignored))) return 0;
  if (FAILED(VariantChangeType(&status.value, &status.value, 0, VT_I4))) return 0;
  return status.value.lVal;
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
