// Server certificate checks through crypt32: the pin, or the chain and the SSL
// policy (trusted root, validity, name).
#include "tls_cert_check.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "../sha256.h"

namespace plat::sspi {
namespace {

std::string Hex32(DWORD code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08lX", static_cast<unsigned long>(code));
  return buf;
}

// The policy's verdicts in words, for the log's cause line and traces.
std::string PolicyErrorText(DWORD code) {
  switch (static_cast<HRESULT>(code)) {
    case CERT_E_UNTRUSTEDROOT:
      return "the certificate does not chain to a trusted root";
    case CERT_E_CHAINING:
      return "the certificate chain could not be built to a trusted root";
    case CERT_E_EXPIRED:
      return "the certificate has expired or is not yet valid";
    case CERT_E_VALIDITYPERIODNESTING:
      return "the certificate's validity period does not nest in its issuer's";
    case CERT_E_CN_NO_MATCH:
      return "the certificate is for another name";
    case CERT_E_WRONG_USAGE:
      return "the certificate is not valid for server authentication";
    case CERT_E_REVOKED:
      return "the certificate has been revoked";
    case TRUST_E_CERT_SIGNATURE:
      return "the certificate's signature is not valid";
    case TRUST_E_BASIC_CONSTRAINTS:
      return "an issuer in the chain is not a certificate authority";
    default:
      return "the certificate was refused (" + Hex32(code) + ")";
  }
}

// Chain faults that refuse a certificate whatever the policy says about it.
std::string ChainErrorText(DWORD status) {
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) return PolicyErrorText(CERT_E_EXPIRED);
  if (status & CERT_TRUST_IS_REVOKED) return PolicyErrorText(CERT_E_REVOKED);
  if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return PolicyErrorText(TRUST_E_CERT_SIGNATURE);
  if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return PolicyErrorText(CERT_E_WRONG_USAGE);
  if (status & CERT_TRUST_IS_UNTRUSTED_ROOT) return PolicyErrorText(CERT_E_UNTRUSTEDROOT);
  if (status & CERT_TRUST_IS_PARTIAL_CHAIN) return PolicyErrorText(CERT_E_CHAINING);
  if (status & CERT_TRUST_IS_CYCLIC) return PolicyErrorText(CERT_E_CHAINING);
  if (status & CERT_TRUST_INVALID_BASIC_CONSTRAINTS)
    return PolicyErrorText(TRUST_E_BASIC_CONSTRAINTS);
  return std::string();
}

constexpr DWORD kChainFaults =
    CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_SIGNATURE_VALID |
    CERT_TRUST_IS_NOT_VALID_FOR_USAGE | CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
    CERT_TRUST_IS_CYCLIC | CERT_TRUST_INVALID_BASIC_CONSTRAINTS;

// SECURITY_FLAG_IGNORE_CERT_CN_INVALID of the SSL policy (defined in wininet.h).
constexpr DWORD kIgnoreNameMismatch = 0x00001000;

std::wstring Widen(const std::string& text) {
  std::wstring wide;
  for (unsigned char c : text) wide += static_cast<wchar_t>(c);
  return wide;
}

// The four bytes of a dotted IPv4 address text ("a.b.c.d", each 0 to 255).
bool ParseIpv4(const std::string& text, BYTE out[4]) {
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    out[part] = static_cast<BYTE>(value);
  }
  return pos == text.size();
}

// Whether the certificate's subject alternative names hold the address. An
// address is matched only against address entries, never against DNS names or
// the common name.
bool NamesAddress(SspiApi& api, PCCERT_CONTEXT cert, const BYTE address[4]) {
  PCERT_EXTENSION ext = api.CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension,
                                              cert->pCertInfo->rgExtension);
  if (!ext) return false;
  CERT_ALT_NAME_INFO* names = nullptr;
  DWORD size = 0;
  if (!api.CryptDecodeObjectEx(X509_ALTERNATE_NAME, ext->Value.pbData, ext->Value.cbData, &names,
                               &size) ||
      !names)
    return false;
  bool found = false;
  for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
    found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && entry.IPAddress.cbData == 4 &&
            std::memcmp(entry.IPAddress.pbData, address, 4) == 0;
  }
  LocalFree(names);
  return found;
}

bool CheckChain(SspiApi& api, PCCERT_CONTEXT cert, const std::string& host, std::string& error) {
  // The certificates that the server sent beside its own are in the context's store:
  // they supply the intermediates.
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!api.CertGetCertificateChain(cert, cert->hCertStore, &para, 0, &chain) || !chain) {
    error = "the certificate chain could not be built (error " + Hex32(GetLastError()) + ")";
    return false;
  }
  // The policy checks the root, the times and a host name. An address is matched
  // here instead, as not every system's policy matches address entries (Wine 8's
  // refuses a certificate that names 127.0.0.1 for "127.0.0.1"). The chain's own
  // status is checked as well: Wine 8's policy lets a chain pass that does not
  // reach a root at all.
  BYTE address[4];
  const bool is_address = ParseIpv4(host, address);
  std::wstring server_name = Widen(host);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = is_address ? kIgnoreNameMismatch : 0;
  ssl.pwszServerName = &server_name[0];
  CERT_CHAIN_POLICY_PARA policy = {};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status = {};
  status.cbSize = sizeof status;
  bool ok = true;
  if (!api.CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status)) {
    error = "the certificate policy could not be checked (error " + Hex32(GetLastError()) + ")";
    ok = false;
  } else if (status.dwError != 0) {
    error = PolicyErrorText(status.dwError);
    ok = false;
  } else if (chain->TrustStatus.dwErrorStatus & kChainFaults) {
    error = ChainErrorText(chain->TrustStatus.dwErrorStatus);
    ok = false;
  } else if (is_address && !NamesAddress(api, cert, address)) {
    error = PolicyErrorText(static_cast<DWORD>(CERT_E_CN_NO_MATCH));
    ok = false;
  }
  if (!ok)
    error += " [policy " + Hex32(status.dwError) + ", chain " +
             Hex32(chain->TrustStatus.dwErrorStatus) + "]";
  api.CertFreeCertificateChain(chain);
  return ok;
}

}  // namespace

bool CheckServerCertificate(SspiApi& api, PCCERT_CONTEXT cert, const std::string& host,
                            const std::string& pinned_sha256, std::string& error) {
  if (!pinned_sha256.empty()) {
    if (Sha256Hex(cert->pbCertEncoded, cert->cbCertEncoded) == pinned_sha256) return true;
    error = "the certificate's fingerprint does not match the pinned one";
    return false;
  }
  if (host.empty()) {
    error = "no host name to check the certificate against";
    return false;
  }
  return CheckChain(api, cert, host, error);
}

}  // namespace plat::sspi
