#include "web/der_signature.h"

namespace lichuan {
namespace {

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kInteger = 0x02;
constexpr size_t kMaxIntegerBytes = 33;  // 32 bytes and a leading zero

// One INTEGER at `at` into 32 bytes at `out`; "" or what is wrong.
std::string ReadInteger(std::string_view der, size_t& at, unsigned char* out, const char* name) {
  const std::string prefix = std::string(name) + ": ";
  if (at + 2 > der.size()) return prefix + "cut short";
  if (static_cast<unsigned char>(der[at]) != kInteger) return prefix + "not an INTEGER";
  const size_t length = static_cast<unsigned char>(der[at + 1]);
  at += 2;
  if (length == 0 || length > kMaxIntegerBytes) return prefix + "not 1 to 33 bytes long";
  if (at + length > der.size()) return prefix + "cut short";
  std::string_view value = der.substr(at, length);
  at += length;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(value[i]); };
  if ((byte(0) & 0x80) != 0) return prefix + "negative";
  if (byte(0) == 0 && length > 1 && (byte(1) & 0x80) == 0) return prefix + "not in its shortest form";
  if (byte(0) == 0) value.remove_prefix(1);
  if (value.empty()) return prefix + "zero";
  if (value.size() > 32) return prefix + "larger than 32 bytes";
  const size_t pad = 32 - value.size();
  for (size_t i = 0; i < 32; ++i) out[i] = i < pad ? 0 : static_cast<unsigned char>(value[i - pad]);
  return "";
}

}  // namespace

std::optional<P256SignatureNumbers> ReadDerSignature(std::string_view der, std::string& problem) {
  const auto refuse = [&problem](std::string why) {
    problem = "the signature is not one DER ECDSA signature: " + why;
    return std::nullopt;
  };
  if (der.size() < 2 || static_cast<unsigned char>(der[0]) != kSequence) return refuse("no SEQUENCE");
  // Two INTEGERs of at most 35 bytes each: the length always has its short form.
  const size_t length = static_cast<unsigned char>(der[1]);
  if (length >= 0x80) return refuse("a SEQUENCE length not in its short form");
  if (2 + length > der.size()) return refuse("cut short");
  if (2 + length < der.size()) return refuse("bytes after it");
  P256SignatureNumbers numbers{};
  size_t at = 2;
  if (std::string why = ReadInteger(der, at, numbers.data(), "r"); !why.empty()) return refuse(why);
  if (std::string why = ReadInteger(der, at, numbers.data() + 32, "s"); !why.empty()) return refuse(why);
  if (at != der.size()) return refuse("more than two INTEGERs in the SEQUENCE");
  return numbers;
}

}  // namespace lichuan
