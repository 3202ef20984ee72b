// The chain of the server's certificate through crypt32, and the store's verdict.
#include "tls_cert_check.h"

namespace plat::sspi {
namespace {

// Chain faults that refuse a certificate whatever the policy call says about it:
// Wine 8's policy lets a chain pass that does not reach a root at all.
constexpr DWORD kChainFaults =
    CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_SIGNATURE_VALID |
    CERT_TRUST_IS_NOT_VALID_FOR_USAGE | CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
    CERT_TRUST_IS_CYCLIC | CERT_TRUST_INVALID_BASIC_CONSTRAINTS;

// SECURITY_FLAG_IGNORE_CERT_CN_INVALID of the SSL policy (defined in wininet.h):
// the name is the policy's rule, for names and addresses alike.
constexpr DWORD kIgnoreNameMismatch = 0x00001000;

std::string Der(PCCERT_CONTEXT c) {
  return std::string(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded);
}

TlsChainTrust TrustOf(SspiApi& api, PCCERT_CHAIN_CONTEXT chain) {
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl = {};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = kIgnoreNameMismatch;
  CERT_CHAIN_POLICY_PARA policy = {};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status = {};
  status.cbSize = sizeof status;
  const DWORD faults = chain->TrustStatus.dwErrorStatus;
  if (!api.CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
    return TlsChainTrust::kUntrusted;
  const HRESULT verdict = static_cast<HRESULT>(status.dwError);
  if (verdict == CERT_E_REVOKED || (faults & CERT_TRUST_IS_REVOKED)) return TlsChainTrust::kRevoked;
  const bool other = (verdict != 0 && verdict != CERT_E_EXPIRED) ||
                     (faults & kChainFaults & ~CERT_TRUST_IS_NOT_TIME_VALID) != 0;
  if (other) return TlsChainTrust::kUntrusted;
  if (verdict == CERT_E_EXPIRED || (faults & CERT_TRUST_IS_NOT_TIME_VALID)) return TlsChainTrust::kExpired;
  return TlsChainTrust::kTrusted;
}

}  // namespace

void ReadChain(SspiApi& api, PCCERT_CONTEXT cert, bool verify, std::vector<std::string>& der,
               TlsChainTrust& trust) {
  der.clear();
  trust = verify ? TlsChainTrust::kUntrusted : TlsChainTrust::kNotChecked;
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para = {};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!api.CertGetCertificateChain(cert, cert->hCertStore, &para, 0, &chain) || !chain ||
      chain->cChain == 0) {
    if (chain) api.CertFreeCertificateChain(chain);
    der.push_back(Der(cert));
    return;
  }
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  for (DWORD i = 0; i < simple->cElement; ++i) der.push_back(Der(simple->rgpElement[i]->pCertContext));
  if (der.empty()) der.push_back(Der(cert));
  if (verify) trust = TrustOf(api, chain);
  api.CertFreeCertificateChain(chain);
}

}  // namespace plat::sspi
