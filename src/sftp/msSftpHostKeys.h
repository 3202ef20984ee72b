// Host key fingerprints in OpenSSH's form and the list of trusted ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Base64 without padding, as OpenSSH prints fingerprints.
std::string SshBase64(const std::uint8_t* Data, std::size_t Size);
// "SHA256:" + base64 of the SHA-256 of a key blob (what `ssh-keygen -l` prints).
std::string SshFingerprint(const void* Key, std::size_t Size);
// The entries of a ';'-separated list of fingerprints (key HostKey), blanks
// around each taken off, empty ones left out.
std::vector<std::string> HostKeyEntries(const std::string& List);
// "SHA256:" and the 43 base64 characters of 32 bytes, unpadded: the form OpenSSH
// prints and --check asks for.
bool IsSshFingerprint(const std::string& Entry);
// Whether Fingerprint is one of the ';'-separated entries of List (blanks around
// an entry and base64 padding do not count; the base64 itself is exact).
bool FingerprintListed(const std::string& List, const std::string& Fingerprint);
