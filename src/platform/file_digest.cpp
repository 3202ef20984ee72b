// File digests: EVP for the cryptographic ones, a table for CRC-32.
#include "platform/file_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "platform/exceptions.h"
#include "platform/streams.h"

namespace plat {

namespace {

// Computes the digest of a buffer or a whole stream as hex text. One Digester serves both: it is
// started for a kind, fed blocks in order, then asked once for the result, and it hides whether
// libcrypto or the CRC table does the work. A libcrypto call that fails raises an exception, so no
// partial digest is returned. Streams are read in blocks of this size, which keeps the buffer
// fixed whatever their length.
constexpr std::size_t kBlock = 256 * 1024;

// CRC-32 with the reflected polynomial 0xEDB88320, initial value and final XOR
// all ones: zlib's crc32(), which "XCRC" servers give.
const std::array<std::uint32_t, 256>& CrcTable() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // Eight steps shift the index out, lowest bit first, folding in the polynomial whenever a 1
      // leaves. Index 128 shifts seven times down to 1, and the eighth step leaves 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

const EVP_MD* MdOf(DigestKind kind) {
  switch (kind) {
    case DigestKind::kMd5: return EVP_md5();
    case DigestKind::kSha1: return EVP_sha1();
    case DigestKind::kSha256: return EVP_sha256();
    case DigestKind::kSha512: return EVP_sha512();
    case DigestKind::kCrc32: break;
  }
  return nullptr;
}

// One digest fed block by block.
class Digester {
 public:
  explicit Digester(DigestKind kind) : kind_(kind) {
    // CRC-32 needs no context: ctx_ stays null, and MdOf, which has only a null answer for it, is
    // not asked.
    if (kind_ == DigestKind::kCrc32) return;
    ctx_.reset(EVP_MD_CTX_new());
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), MdOf(kind_), nullptr) != 1)
      throw EOutOfResources(std::string("Cannot start a digest ") + DigestName(kind_));
  }

  void Update(const void* data, std::size_t size) {
    if (kind_ == DigestKind::kCrc32) {
      const auto& table = CrcTable();
      const auto* p = static_cast<const unsigned char*>(data);
      // Between calls crc_ holds the finished value, so its final inversion is undone here and
      // made again after the loop; the starting 0 thus becomes the all-ones initial value.
      std::uint32_t c = ~crc_;
      for (std::size_t i = 0; i < size; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
      crc_ = ~c;
      return;
    }
    if (size > 0 && EVP_DigestUpdate(ctx_.get(), data, size) != 1)
      throw EOutOfResources(std::string("Digest ") + DigestName(kind_) + " failed");
  }

  std::string FinalHex() {
    if (kind_ == DigestKind::kCrc32) {
      // Shifts put the top byte first whatever the machine's byte order: 0xCBF43926 becomes CB F4
      // 39 26.
      const unsigned char b[4] = {
          static_cast<unsigned char>(crc_ >> 24), static_cast<unsigned char>(crc_ >> 16),
          static_cast<unsigned char>(crc_ >> 8), static_cast<unsigned char>(crc_)};
      return HexOf(b, sizeof b);
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), out, &len) != 1)
      throw EOutOfResources(std::string("Digest ") + DigestName(kind_) + " failed");
    return HexOf(out, len);
  }

 private:
  struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  DigestKind kind_;
  std::unique_ptr<EVP_MD_CTX, CtxFree> ctx_;
  std::uint32_t crc_ = 0;
};

}  // namespace

std::size_t DigestSize(DigestKind kind) {
  switch (kind) {
    case DigestKind::kCrc32: return 4;
    case DigestKind::kMd5: return 16;
    case DigestKind::kSha1: return 20;
    case DigestKind::kSha256: return 32;
    case DigestKind::kSha512: return 64;
  }
  return 0;
}

const char* DigestName(DigestKind kind) {
  switch (kind) {
    case DigestKind::kCrc32: return "CRC32";
    case DigestKind::kMd5: return "MD5";
    case DigestKind::kSha1: return "SHA-1";
    case DigestKind::kSha256: return "SHA-256";
    case DigestKind::kSha512: return "SHA-512";
  }
  return "";
}

std::string DigestHex(DigestKind kind, const void* data, std::size_t size) {
  Digester d(kind);
  d.Update(data, size);
  return d.FinalHex();
}

std::string StreamDigestHex(DigestKind kind, TStream& stream) {
  Digester d(kind);
  const std::int64_t size = stream.Size();
  stream.SetPosition(0);
  std::vector<char> block(kBlock);
  std::int64_t done = 0;
  while (done < size) {
    // The last block is cut to what remains: 600000 bytes are asked for as 262144, 262144 and
    // 75712.
    const std::int64_t want =
        std::min<std::int64_t>(size - done, static_cast<std::int64_t>(block.size()));
    const std::int64_t got = stream.Read(block.data(), want);
    // A short read is fine, as only the bytes received are fed and counted. Receiving none before
    // the size is reached must end the loop, which would otherwise never advance.
    if (got <= 0) throw EReadError("Cannot read the bytes to be verified");
    d.Update(block.data(), static_cast<std::size_t>(got));
    done += got;
  }
  return d.FinalHex();
}

}  // namespace plat
