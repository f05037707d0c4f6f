#include <dlfcn.h>
#include <unicode/uidna.h>

#include "text/ascii.h"
#include "web/ascii_host_name.h"

namespace lichuan {
namespace {

#define LICHUAN_STRING(x) LICHUAN_STRING_OF(x)
#define LICHUAN_STRING_OF(x) #x

// ICU's UTS #46, loaded the first time a host outside ASCII needs it: most
// runs never meet one, and loading ICU (and the shared C++ runtime it
// brings) would add to every start of the program. The names are those of
// the ICU the program was built with; the headers rename each function
// after its version.
struct IcuUts46 {
  decltype(&uidna_nameToASCII_UTF8) nameToAscii = nullptr;
  const UIDNA* idna = nullptr;

  IcuUts46() {
    void* library = dlopen("libicuuc.so." LICHUAN_STRING(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return;  // kept loaded for the life of the process
    const auto open =
        reinterpret_cast<decltype(&uidna_openUTS46)>(dlsym(library, LICHUAN_STRING(uidna_openUTS46)));
    nameToAscii = reinterpret_cast<decltype(&uidna_nameToASCII_UTF8)>(
        dlsym(library, LICHUAN_STRING(uidna_nameToASCII_UTF8)));
    if (open == nullptr || nameToAscii == nullptr) return;
    // The URL Standard's "domain to ASCII": non-transitional, with the bidi
    // and joiner checks and neither the hyphen nor the DNS length checks, as
    // browsers run it. A UIDNA is safe to share between threads.
    UErrorCode status = U_ZERO_ERROR;
    idna = open(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
  }

  static const IcuUts46& Get() {
    static const IcuUts46 icu;
    return icu;
  }
};

constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// What a host may not hold once converted (the URL Standard's forbidden
// domain code points), so that no mapping smuggles one in.
bool HoldsForbiddenDomainCodePoint(std::string_view host) {
  for (const char c : host)
    if (IsControlCharacter(c) || std::string_view(" #%/:<>?@[\\]^|").find(c) != std::string_view::npos)
      return true;
  return false;
}

}  // namespace

bool AppendAsciiHost(std::string_view host, std::string& out, std::string& failure) {
  if (IsAscii(host)) {
    out += host;
    return true;
  }
  const IcuUts46& icu = IcuUts46::Get();
  if (icu.idna == nullptr) {
    failure = "an international host name needs ICU (libicuuc.so." LICHUAN_STRING(
        U_ICU_VERSION_MAJOR_NUM) "), which could not be loaded";
    return false;
  }
  // Punycode is never longer than four bytes per character of UTF-8, plus
  // its prefixes.
  std::string ascii(4 * host.size() + 64, '\0');
  UErrorCode status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length = icu.nameToAscii(icu.idna, host.data(), static_cast<int32_t>(host.size()),
                                         ascii.data(), static_cast<int32_t>(ascii.size()), &info, &status);
  ascii.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0 || ascii.empty() ||
      HoldsForbiddenDomainCodePoint(ascii)) {
    failure = "malformed address: the host is no international domain name";
    return false;
  }
  out += ascii;
  return true;
}

}  // namespace lichuan
