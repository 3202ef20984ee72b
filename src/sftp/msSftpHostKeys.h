// Host key fingerprints in OpenSSH's form and the list of trusted ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Base64 without padding, as OpenSSH prints fingerprints.
std::string SshBase64(const std::uint8_t* Data, std::size_t Size);
// "SHA256:" + base64 of the SHA-256 of a key blob (what `ssh-keygen -l` prints).
std::string SshFingerprint(const void* Key, std::size_t Size);
// Whether Fingerprint is one of the ';'-separated entries of List (blanks around
// an entry and base64 padding do not count; the base64 itself is exact).
bool FingerprintListed(const std::string& List, const std::string& Fingerprint);
