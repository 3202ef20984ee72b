// SHA-256 (FIPS 180-4) of a byte buffer, for certificate fingerprints: the pinned
// fingerprint of a server is the hash of its certificate's DER bytes. Portable, so
// neither backend needs a crypto library for it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(const void* data, std::size_t size);

// The digest as 64 lower-case hex digits.
std::string Sha256Hex(const void* data, std::size_t size);

}  // namespace plat
