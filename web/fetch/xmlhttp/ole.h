#pragma once
// Driving the system's scriptable HTTP request component ("Microsoft.XMLHTTP")
// through late-bound dispatch calls: what the page fetch and the file check
// share. Windows only; the caller keeps OLE initialised on the thread.
// <windows.h> must precede the other Windows headers.
// clang-format off
#include <windows.h>
#include <ole2.h>
// clang-format on

#include <array>
#include <string>
#include <string_view>

namespace lichuan::xmlhttp {

// Keeps the first reason only: later calls fail because of the first one.
void Remember(std::string& failure, const std::string& what, HRESULT result);

// A VARIANT that clears itself.
struct Variant {
  VARIANT value;
  Variant() { VariantInit(&value); }
  ~Variant() { VariantClear(&value); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
};

// An automation string.
void SetString(Variant& v, std::wstring_view text);

// The request object, or null with the reason in `failure`.
IUnknown* CreateRequestObject(std::string& failure);

// Calls a member by name: the object's dispatch interface looks the name up
// at call time. `arguments` are in Invoke's order (last first).
HRESULT CallByName(IUnknown* object, const wchar_t* name, WORD kind, VARIANT* arguments, UINT count,
                   VARIANT* result, std::string& failure);

template <size_t N>
HRESULT CallByName(IUnknown* object, const wchar_t* name, WORD kind, std::array<VARIANT, N>& arguments,
                   VARIANT* result, std::string& failure) {
  return CallByName(object, name, kind, N == 0 ? nullptr : arguments.data(), static_cast<UINT>(N), result,
                    failure);
}

// A numeric property ("status", "readyState"); none when it cannot be read.
bool ReadNumber(IUnknown* request, const wchar_t* name, long& value);

}  // namespace lichuan::xmlhttp
