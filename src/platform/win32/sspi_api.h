// The system's SChannel ("secur32.dll") and certificate functions ("crypt32.dll"),
// bound at run time by name like Winsock: the library never links either, so it
// loads on systems without them and only a TLS connection fails there.
//
// Each bound method looks its function up by name right before the call (nothing
// is cached) and hands the result back unchanged; a function that has gone missing
// gives SEC_E_UNSUPPORTED_FUNCTION (SSPI) or FALSE with ERROR_PROC_NOT_FOUND
// (crypt32). Internal to the Win32 TLS backend.
#pragma once
#include <memory>
#include <string>

#include "../modules.h"
// After the platform headers: <windows.h> defines WM_* as macros.
#include "win_api.h"

#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>
#include <schannel.h>
#include <wincrypt.h>

namespace plat::sspi {

class SspiApi {
 public:
  // Both libraries loaded with every function that TLS uses; null and `why` when
  // one is missing. The libraries stay loaded while the object lives.
  static std::shared_ptr<SspiApi> Load(std::string* why);
  ~SspiApi();
  SspiApi(const SspiApi&) = delete;
  SspiApi& operator=(const SspiApi&) = delete;

  // secur32.dll
  SECURITY_STATUS AcquireCredentialsHandleA(SEC_CHAR* principal, SEC_CHAR* package, ULONG use,
                                            void* logon_id, void* auth_data, CredHandle* cred,
                                            TimeStamp* expiry);
  SECURITY_STATUS FreeCredentialsHandle(CredHandle* cred);
  SECURITY_STATUS InitializeSecurityContextA(CredHandle* cred, CtxtHandle* context,
                                             SEC_CHAR* target, ULONG req, SecBufferDesc* input,
                                             CtxtHandle* new_context, SecBufferDesc* output,
                                             ULONG* attrs);
  SECURITY_STATUS DeleteSecurityContext(CtxtHandle* context);
  SECURITY_STATUS ApplyControlToken(CtxtHandle* context, SecBufferDesc* input);
  SECURITY_STATUS QueryContextAttributesA(CtxtHandle* context, ULONG attribute, void* buffer);
  SECURITY_STATUS EncryptMessage(CtxtHandle* context, SecBufferDesc* message);
  SECURITY_STATUS DecryptMessage(CtxtHandle* context, SecBufferDesc* message);
  SECURITY_STATUS FreeContextBuffer(void* buffer);

  // crypt32.dll
  BOOL CertGetCertificateChain(PCCERT_CONTEXT cert, HCERTSTORE additional, PCERT_CHAIN_PARA para,
                               DWORD flags, PCCERT_CHAIN_CONTEXT* chain);
  BOOL CertVerifyCertificateChainPolicy(LPCSTR policy, PCCERT_CHAIN_CONTEXT chain,
                                        PCERT_CHAIN_POLICY_PARA para,
                                        PCERT_CHAIN_POLICY_STATUS status);
  void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chain);
  BOOL CertFreeCertificateContext(PCCERT_CONTEXT cert);

 private:
  SspiApi() = default;
  void* Proc(ModuleHandle module, const char* name) const;

  ModuleHandle secur32_ = 0;
  ModuleHandle crypt32_ = 0;
};

}  // namespace plat::sspi
