#pragma once
// An ECDSA P-256 signature as `openssl dgst -sign` writes it (DER: a
// SEQUENCE of the two INTEGERs r and s) turned into the 64 bytes r || s,
// each big-endian in 32 bytes, that CNG verifies. Read strictly, so that one
// signature has one encoding and both platforms refuse the same bytes:
// exactly one SEQUENCE of two positive INTEGERs of at most 33 bytes each,
// minimal lengths, nothing after it.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lichuan {

using P256SignatureNumbers = std::array<unsigned char, 64>;

// r || s, or nullopt with `problem` saying what is wrong with the bytes.
std::optional<P256SignatureNumbers> ReadDerSignature(std::string_view der, std::string& problem);

}  // namespace lichuan
