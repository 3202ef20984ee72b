// Digests of a file's bytes, for holding a transferred file against the digest a
// server gives for its copy (key Verify). MD5, SHA-1, SHA-256 and SHA-512 come
// from libcrypto (EVP), which both builds link already (the native build's TLS
// engine, the Windows build's libssh2); CRC-32 (the one of zlib and Ethernet,
// which the FTP command "XCRC" gives) is a table-driven loop of its own, as
// libcrypto has none and zlib is no dependency of the product.
#pragma once
#include <cstdint>
#include <string>

#include "platform/hex_text.h"

class TStream;

namespace plat {

enum class DigestKind { kCrc32, kMd5, kSha1, kSha256, kSha512 };

// Bytes of the digest: 4, 16, 20, 32, 64.
std::size_t DigestSize(DigestKind kind);
// The name as people write it: "CRC32", "MD5", "SHA-1", "SHA-256", "SHA-512".
const char* DigestName(DigestKind kind);

// The digest of every byte of Stream, from its start to its end, as lower-case
// hex digits (CRC-32 as its 8 digits, most significant first). The stream stands
// at its end afterwards. Raises EReadError when the stream gives fewer bytes than
// its size.
std::string StreamDigestHex(DigestKind kind, TStream& stream);
// The same of a buffer.
std::string DigestHex(DigestKind kind, const void* data, std::size_t size);

}  // namespace plat
