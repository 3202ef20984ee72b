// Loading secur32.dll and crypt32.dll and the by-name look-up of each function.
#include "sspi_api.h"

namespace plat::sspi {
namespace {

// Both names go through plat::LoadLibrary, so a module registered under the same name is taken
// before the system's own. They also appear in the message that Load hands back.
const char* const kSecur32 = "secur32.dll";
const char* const kCrypt32 = "crypt32.dll";

// Load checks these in order and reports the first one missing. Each spelling has to match the
// name given to QF_SSPI in the method below, because that macro looks up the same text again at
// the call. A function bound below but not listed here would only be found missing when it is
// called.
const char* const kSecur32Functions[] = {
    "AcquireCredentialsHandleA",
    "FreeCredentialsHandle",
    "InitializeSecurityContextA",
    "DeleteSecurityContext",
    "ApplyControlToken",
    "QueryContextAttributesA",
    "EncryptMessage",
    "DecryptMessage",
    "FreeContextBuffer",
};
const char* const kCrypt32Functions[] = {
    "CertGetCertificateChain",
    "CertVerifyCertificateChainPolicy",
    "CertFreeCertificateChain",
    "CertFreeCertificateContext",
};

}  // namespace

// Succeeds only when both libraries load and every listed name resolves. The addresses found here
// are thrown away: the check only proves that they exist, and each method looks its own up again.
std::shared_ptr<SspiApi> SspiApi::Load(std::string* why) {
  // The constructor is private, so std::make_shared could not reach it. Owning the object from the
  // start also means that a failed load releases whichever library did load, through the
  // destructor.
  std::shared_ptr<SspiApi> api(new SspiApi);
  api->secur32_ = plat::LoadLibrary(kSecur32);
  api->crypt32_ = plat::LoadLibrary(kCrypt32);
  std::string missing;
  if (api->secur32_ == 0) {
    missing = std::string(kSecur32) + " could not be loaded";
  } else if (api->crypt32_ == 0) {
    missing = std::string(kCrypt32) + " could not be loaded";
  } else {
    // Once `missing` is filled, the remaining names are passed over without a look-up, in this
    // loop and the next, so the text names the first gap only.
    for (const char* name : kSecur32Functions)
      if (missing.empty() && !api->Proc(api->secur32_, name))
        missing = std::string("Function ") + name + " not found in " + kSecur32;
    for (const char* name : kCrypt32Functions)
      if (missing.empty() && !api->Proc(api->crypt32_, name))
        missing = std::string("Function ") + name + " not found in " + kCrypt32;
  }
  if (!missing.empty()) {
    // `why` may be null, and it is left untouched on success.
    if (why) *why = missing;
    return nullptr;
  }
  return api;
}

// A handle is 0 when its library did not load, as after a Load that failed halfway.
SspiApi::~SspiApi() {
  if (crypt32_ != 0) plat::FreeLibrary(crypt32_);
  if (secur32_ != 0) plat::FreeLibrary(secur32_);
}

void* SspiApi::Proc(ModuleHandle module, const char* name) const {
  return module == 0 ? nullptr : plat::GetProcAddress(module, name);
}

// The function's own type from the system header (decltype does not link it).
#define QF_SSPI(name) reinterpret_cast<decltype(&::name)>(Proc(secur32_, #name))
#define QF_CRYPT(name) reinterpret_cast<decltype(&::name)>(Proc(crypt32_, #name))

SECURITY_STATUS SspiApi::AcquireCredentialsHandleA(SEC_CHAR* principal, SEC_CHAR* package,
                                                   ULONG use, void* logon_id, void* auth_data,
                                                   CredHandle* cred, TimeStamp* expiry) {
  auto fn = QF_SSPI(AcquireCredentialsHandleA);
  if (!fn) return SEC_E_UNSUPPORTED_FUNCTION;
  // The two nulls are the key callback and its argument, which are not used here.
  return fn(principal, package, use, logon_id, auth_data, nullptr, nullptr, cred, expiry);
}

SECURITY_STATUS SspiApi::FreeCredentialsHandle(CredHandle* cred) {
  auto fn = QF_SSPI(FreeCredentialsHandle);
  return fn ? fn(cred) : SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SspiApi::InitializeSecurityContextA(CredHandle* cred, CtxtHandle* context,
                                                    SEC_CHAR* target, ULONG req,
                                                    SecBufferDesc* input, CtxtHandle* new_context,
                                                    SecBufferDesc* output, ULONG* attrs) {
  auto fn = QF_SSPI(InitializeSecurityContextA);
  if (!fn) return SEC_E_UNSUPPORTED_FUNCTION;
  // The fixed zeros are the two reserved arguments and the data representation; the final null
  // means that the context's expiry is not asked for.
  return fn(cred, context, target, req, 0, 0, input, 0, new_context, output, attrs, nullptr);
}

SECURITY_STATUS SspiApi::DeleteSecurityContext(CtxtHandle* context) {
  auto fn = QF_SSPI(DeleteSecurityContext);
  return fn ? fn(context) : SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SspiApi::ApplyControlToken(CtxtHandle* context, SecBufferDesc* input) {
  auto fn = QF_SSPI(ApplyControlToken);
  return fn ? fn(context, input) : SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SspiApi::QueryContextAttributesA(CtxtHandle* context, ULONG attribute,
                                                 void* buffer) {
  auto fn = QF_SSPI(QueryContextAttributesA);
  return fn ? fn(context, attribute, buffer) : SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SspiApi::EncryptMessage(CtxtHandle* context, SecBufferDesc* message) {
  auto fn = QF_SSPI(EncryptMessage);
  // Quality of protection and sequence number are both 0. DecryptMessage takes them in a different
  // order: message, sequence number, then an optional pointer for the quality of protection.
  return fn ? fn(context, 0, message, 0) : SEC_E_UNSUPPORTED_FUNCTION;
}

SECURITY_STATUS SspiApi::DecryptMessage(CtxtHandle* context, SecBufferDesc* message) {
  auto fn = QF_SSPI(DecryptMessage);
  return fn ? fn(context, message, 0, nullptr) : SEC_E_UNSUPPORTED_FUNCTION;
}

// For buffers that the security package allocated itself; they must not go to delete or free.
SECURITY_STATUS SspiApi::FreeContextBuffer(void* buffer) {
  auto fn = QF_SSPI(FreeContextBuffer);
  return fn ? fn(buffer) : SEC_E_UNSUPPORTED_FUNCTION;
}

// On success the caller owns `*chain` and gives it back through CertFreeCertificateChain.
BOOL SspiApi::CertGetCertificateChain(PCCERT_CONTEXT cert, HCERTSTORE additional,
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

BOOL SspiApi::CertVerifyCertificateChainPolicy(LPCSTR policy, PCCERT_CHAIN_CONTEXT chain,
                                               PCERT_CHAIN_POLICY_PARA para,
                                               PCERT_CHAIN_POLICY_STATUS status) {
  auto fn = QF_CRYPT(CertVerifyCertificateChainPolicy);
  if (!fn) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  // TRUE says only that the policy could be checked. Whether the chain passed is in the dwError
  // field of `status`, so a caller must read both.
  return fn(policy, chain, para, status);
}

void SspiApi::CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT chain) {
  if (auto fn = QF_CRYPT(CertFreeCertificateChain)) fn(chain);
}

BOOL SspiApi::CertFreeCertificateContext(PCCERT_CONTEXT cert) {
  auto fn = QF_CRYPT(CertFreeCertificateContext);
  return fn ? fn(cert) : FALSE;
}

#undef QF_SSPI
#undef QF_CRYPT

}  // namespace plat::sspi
