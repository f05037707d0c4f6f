/*
 * Creates and drives the request component through late-bound dispatch. CreateRequestObject makes
 * the object. CallByName and ReadNumber then look each member up by name on every call and release
 * the dispatch interface afterwards. A shared failure string keeps only the first reason, so each
 * later step can still be attempted and reported against the same string. The caller must have OLE
 * initialised on the thread.
 */
#include "web/fetch/xmlhttp/ole.h"

#include <cstdio>

#include "encoding/wide_text_win32.h"

namespace lichuan::xmlhttp {

void Remember(std::string& failure, const std::string& what, HRESULT result) {
  if (!failure.empty()) return;
  char code[32];
  // The text is at most 28 characters with the zero-padded eight hex digits, so it always fits in
  // 32.
  std::snprintf(code, sizeof code, " failed (HRESULT 0x%08lX)", static_cast<unsigned long>(result));
  failure = what + code;
}

void SetString(Variant& v, std::wstring_view text) {
  v.value.vt = VT_BSTR;
  // The length is passed, so the view need not be NUL-terminated and any embedded NULs are kept.
  v.value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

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
  // A success code with no object is treated as a failure too, so callers never get a null they
  // must check separately.
  if (FAILED(result) || object == nullptr) {
    Remember(failure, "CoCreateInstance", result);
    return nullptr;
  }
  result = OleRun(object);
  if (FAILED(result)) {
    // On failure the object is released here, because the caller only ever receives null.
    object->Release();
    Remember(failure, "OleRun", result);
    return nullptr;
  }
  return object;
}

HRESULT CallByName(IUnknown* object, const wchar_t* name, WORD kind, VARIANT* arguments, UINT count,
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
  // GetIDsOfNames takes a non-const array; the name itself is not written.
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (SUCCEEDED(hr)) {
    // Positional arguments only, with no named ones, in the reversed order the caller already
    // supplied.
    DISPPARAMS parameters{arguments, nullptr, count, 0};
    hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &parameters, result, nullptr, nullptr);
    if (FAILED(hr)) Remember(failure, member + ": Invoke", hr);
  } else {
    Remember(failure, member + ": GetIDsOfNames", hr);
  }
  // Reached on every path after QueryInterface succeeded; the returned code is that of the last
  // step tried.
  dispatch->Release();
  return hr;
}

bool ReadNumber(IUnknown* request, const wchar_t* name, long& value) {
  // An empty array selects the template overload, which passes a null argument pointer.
  std::array<VARIANT, 0> none{};
  std::string ignored;
  Variant number;
  if (FAILED(CallByName(request, name, DISPATCH_PROPERTYGET, none, &number.value, ignored))) return false;
  // Converts in place, for example a VT_I2 or a numeric string, to VT_I4; on any failure `value`
  // is left untouched.
  if (FAILED(VariantChangeType(&number.value, &number.value, 0, VT_I4))) return false;
  value = number.value.lVal;
  return true;
}

}  // namespace lichuan::xmlhttp
