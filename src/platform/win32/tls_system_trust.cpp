// The chain of the server's certificate through crypt32, and the store's verdict:
// the certificates the server sent go into a store in memory, from which the
// chain engine takes the intermediates; the roots are the system's.
#include "tls_system_trust.h"

#include "crypt32_api.h"

namespace plat {
namespace {

using crypt32::Crypt32Api;

// Chain faults that refuse a certificate whatever the policy call says about it:
// Wine 8's policy lets a chain pass that does not reach a root at all.
constexpr DWORD kChainFaults =
    CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_NOT_SIGNATURE_VALID |
    CERT_TRUST_IS_NOT_VALID_FOR_USAGE | CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN |
    CERT_TRUST_IS_CYCLIC | CERT_TRUST_INVALID_BASIC_CONSTRAINTS;

// SECURITY_FLAG_IGNORE_CERT_CN_INVALID of the SSL policy (defined in wininet.h):
// the name is the policy's rule (tls_policy.h), for names and addresses alike, the
// same on every system; the store judges the chain.
constexpr DWORD kIgnoreNameMismatch = 0x00001000;

std::string Der(PCCERT_CONTEXT c) {
  return std::string(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded);
}

TlsChainTrust TrustOf(Crypt32Api& api, PCCERT_CHAIN_CONTEXT chain) {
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
  if (verdict == CERT_E_EXPIRED || (faults & CERT_TRUST_IS_NOT_TIME_VALID))
    return TlsChainTrust::kExpired;
  return TlsChainTrust::kTrusted;
}

}  // namespace

TlsChainTrust SystemChainTrust(const std::vector<std::string>& sent,
                               std::vector<std::string>& chain, std::string* why) {
  chain = sent;
  std::shared_ptr<Crypt32Api> api = Crypt32Api::Load(why);
  if (!api) return TlsChainTrust::kNotChecked;
  if (sent.empty()) return TlsChainTrust::kUntrusted;
  HCERTSTORE store = api->OpenMemoryStore();
  if (!store) {
    if (why) *why = "cannot open a certificate store in memory";
    return TlsChainTrust::kUntrusted;
  }
  PCCERT_CONTEXT leaf = nullptr;
  bool readable = true;
  for (std::size_t i = 0; i < sent.size(); ++i)
    if (!api->AddEncodedCertificate(store, sent[i], i == 0 ? &leaf : nullptr) && i == 0)
      readable = false;
  TlsChainTrust trust = TlsChainTrust::kUntrusted;
  if (!readable || !leaf) {
    if (why) *why = "the system cannot read the server's certificate";
  } else {
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA para = {};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (api->CertGetCertificateChain(leaf, store, &para, 0, &built) && built && built->cChain > 0) {
      const CERT_SIMPLE_CHAIN* simple = built->rgpChain[0];
      std::vector<std::string> der;
      for (DWORD i = 0; i < simple->cElement; ++i)
        der.push_back(Der(simple->rgpElement[i]->pCertContext));
      if (!der.empty()) chain = der;
      trust = TrustOf(*api, built);
    }
    if (built) api->CertFreeCertificateChain(built);
    api->CertFreeCertificateContext(leaf);
  }
  api->CloseStore(store);
  return trust;
}

}  // namespace plat
