// Loading crypt32.dll and the by-name look-up of each function.
#include "crypt32_api.h"

namespace plat::crypt32 {
namespace {

const char* const kCrypt32 = "crypt32.dll";

const char* const kFunctions[] = {
    "CertOpenStore",
    "CertCloseStore",
    "CertAddEncodedCertificateToStore",
    "CertGetCertificateChain",
    "CertVerifyCertificateChainPolicy",
    "CertFreeCertificateChain",
    "CertFreeCertificateContext",
};

}  // namespace

std::shared_ptr<Crypt32Api> Crypt32Api::Load(std::string* why) {
  std::shared_ptr<Crypt32Api> api(new Crypt32Api);
  api->crypt32_ = plat::LoadLibrary(kCrypt32);
  std::string missing;
  if (api->crypt32_ == 0) {
    missing = std::string(kCrypt32) + " could not be loaded";
  } else {
    for (const char* name : kFunctions)
      if (missing.empty() && !api->Proc(name))
        missing = std::string("Function ") + name + " not found in " + kCrypt32;
  }
  if (!missing.empty()) {
    if (why) *why = missing;
    return nullptr;
  }
  return api;
}

Crypt32Api::~Crypt32Api() {
  if (crypt32_ != 0) plat::FreeLibrary(crypt32_);
}

void* Crypt32Api::Proc(const char* name) const {
  return crypt32_ == 0 ? nullptr : plat::GetProcAddress(crypt32_, name);
}

// The function's own type from the system header (decltype does not link it).
#define QF_CRYPT(name) reinterpret_cast<decltype(&::name)>(Proc(#name))

HCERTSTORE Crypt32Api::OpenMemoryStore() {
  auto fn = QF_CRYPT(CertOpenStore);
  if (!fn) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return fn(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
}

BOOL Crypt32Api::CloseStore(HCERTSTORE store) {
  auto fn = QF_CRYPT(CertCloseStore);
  return fn ? fn(store, 0) : FALSE;
}

BOOL Crypt32Api::AddEncodedCertificate(HCERTSTORE store, const std::string& der,
                                       PCCERT_CONTEXT* added) {
  auto fn = QF_CRYPT(CertAddEncodedCertificateToStore);
  if (!fn) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return fn(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
            reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
            CERT_STORE_ADD_ALWAYS, added);
}

BOOL Crypt32Api::CertGetCertificateChain(PCCERT_CONTEXT cert, HCERTSTORE additional,
                                         PCERT_CHAIN_PARA para, DWORD flags,
                                         PCCERT_CHAIN_CONTEXT* chain) {
  auto fn = QF_CRYPT(CertGetCertificateChain);
  if (!fn) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  // The default chain engine: the user's and the machine's trusted roots.
  return fn(nullptr, cert, nullptr, additional, para, flags, nullptr, chain);
}

BOOL Crypt32Api::CertVerifyCertificateChainPolicy(LPCSTR policy, PCCERT_CHAIN_CONTEXT chain,
                                                  PCERT_CHAIN_POLICY_PARA para,
                                                  PCERT_CHAIN_POLICY_STATUS status) {
  auto fn = QF_CRYPT(CertVerifyCertificateChainPolicy);
  if (!fn) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return fn(policy, chain, para, status);
}

void Crypt32Api::CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chain) {
  if (auto fn = QF_CRYPT(CertFreeCertificateChain)) fn(chain);
}

BOOL Crypt32Api::CertFreeCertificateContext(PCCERT_CONTEXT cert) {
  auto fn = QF_CRYPT(CertFreeCertificateContext);
  return fn ? fn(cert) : FALSE;
}

#undef QF_CRYPT

}  // namespace plat::crypt32
