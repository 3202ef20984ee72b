// The certificate functions of "crypt32.dll", bound at run time by name like
// Winsock: the library never links it, so it loads on systems without it and only
// a check against the system's trust store fails there.
//
// Each bound method looks its function up by name right before the call (nothing
// is cached) and hands the result back unchanged; a function that has gone missing
// gives FALSE (or null) with ERROR_PROC_NOT_FOUND. Internal to the Win32 backend.
#pragma once
#include <memory>
#include <string>

#include "../modules.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "win_api.h"

#include <wincrypt.h>

namespace plat::crypt32 {

class Crypt32Api {
 public:
  // The library loaded with every function that the chain check uses; null and
  // `why` when one is missing. The library stays loaded while the object lives.
  static std::shared_ptr<Crypt32Api> Load(std::string* why);
  ~Crypt32Api();
  Crypt32Api(const Crypt32Api&) = delete;
  Crypt32Api& operator=(const Crypt32Api&) = delete;

  // A store in memory, for the certificates the server sent.
  HCERTSTORE OpenMemoryStore();
  BOOL CloseStore(HCERTSTORE store);
  // Adds a DER certificate; `added` (may be null) gets its context.
  BOOL AddEncodedCertificate(HCERTSTORE store, const std::string& der, PCCERT_CONTEXT* added);
  BOOL CertGetCertificateChain(PCCERT_CONTEXT cert, HCERTSTORE additional, PCERT_CHAIN_PARA para,
                               DWORD flags, PCCERT_CHAIN_CONTEXT* chain);
  BOOL CertVerifyCertificateChainPolicy(LPCSTR policy, PCCERT_CHAIN_CONTEXT chain,
                                        PCERT_CHAIN_POLICY_PARA para,
                                        PCERT_CHAIN_POLICY_STATUS status);
  void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chain);
  BOOL CertFreeCertificateContext(PCCERT_CONTEXT cert);

 private:
  Crypt32Api() = default;
  void* Proc(const char* name) const;

  ModuleHandle crypt32_ = 0;
};

}  // namespace plat::crypt32
