// The one rule of a verified transfer (key Verify), FTP and SFTP alike: the local
// bytes' digest, in the algorithm the server gave its digest in, must be the
// server's. A difference is bytes lost or changed on the way (or on the server)
// although the transfer ended as if whole: not whole, worth another try, as a
// size that does not match.
#pragma once
#include <string>
#include <utility>

#include "net/msutils.h"
#include "platform/file_digest.h"

class TStream;

class EmsDigestMismatchError : public EmsServerError {
 public:
  explicit EmsDigestMismatchError(std::string message) : EmsServerError(std::move(message)) {
    Retry = rkTransient;
  }
  const char* ClassName() const override { return "EmsDigestMismatchError"; }
};

// Holds `Local` (all of it) against `ServerHex`, the server's digest of `Name` in
// `Kind` (hex digits, either letter case): returns when they are the same, raises
// EmsDigestMismatchError naming both otherwise.
void HoldDigest(const std::string& Name, plat::DigestKind Kind, const std::string& ServerHex,
                TStream& Local);

// Whether `Text` is a digest of `Kind` as hex digits (either case): exactly twice
// the digest's bytes, or for CRC-32 one to eight digits (servers drop leading
// zeros).
bool IsDigestHex(plat::DigestKind Kind, const std::string& Text);
