// Adding and removing the test root in the ROOT store (crypt32).
#include "win32_test_root.h"

#include "tls_test_certs.h"

#if defined(_WIN32)
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <wincrypt.h>
#endif

namespace qftest {

#if defined(_WIN32)
namespace {

// Wine commits a store by writing back every certificate it held when it was
// opened: a program that opened the store before another one removed its root
// would bring that root back with its own commit. So every change, from opening
// the store to closing it, is made under one lock of all the programs of the
// prefix.
class StoreLock {
 public:
  StoreLock() : mutex_(CreateMutexA(nullptr, FALSE, "QuorinFTP test root store")) {
    if (mutex_) WaitForSingleObject(mutex_, 60000);  // an abandoned lock is taken over too
  }
  ~StoreLock() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  HANDLE mutex_;
};

HCERTSTORE OpenRoot() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "ROOT");
}

std::string SubjectName(PCCERT_CONTEXT cert) {
  char name[512] = {};
  CertGetNameStringA(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, sizeof name);
  return name;
}

// Deletes the test roots for which `doomed(name)` holds; only names that start
// with the test prefix are looked at, so that no real root is ever touched.
template <typename Pred>
void RemoveRoots(Pred doomed) {
  StoreLock lock;
  HCERTSTORE root = OpenRoot();
  if (!root) return;
  const std::string prefix = TestCertificates::kRootPrefix;
  std::vector<PCCERT_CONTEXT> found;
  for (PCCERT_CONTEXT cert = nullptr; (cert = CertEnumCertificatesInStore(root, cert)) != nullptr;) {
    const std::string name = SubjectName(cert);
    if (name.compare(0, prefix.size(), prefix) == 0 && doomed(name))
      found.push_back(CertDuplicateCertificateContext(cert));
  }
  for (PCCERT_CONTEXT cert : found) CertDeleteCertificateFromStore(cert);  // frees it too
  if (!found.empty()) CertControlStore(root, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  CertCloseStore(root, 0);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char kOwnerFile[] = "/root-owner";

// A root whose program is gone: its certificate folder is gone (the program ended
// without removing the root) or the process that added it no longer runs (it was
// stopped before it could).
bool Abandoned(const std::string& folder) {
  std::error_code ec;
  if (!std::filesystem::exists(TestCertificates::LocalPath(folder), ec)) return true;
  const std::string owner = ReadText(TestCertificates::LocalPath(folder + kOwnerFile));
  if (owner.empty()) return false;  // its program is still setting up
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, std::strtoul(owner.c_str(), nullptr, 10));
  if (!process) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

}  // namespace

TrustedTestRoot::TrustedTestRoot(const TestCertificates& certs) : name_(certs.RootName()) {
  // A root's name ends in the name of its certificate folder under /tmp.
  const std::size_t prefix = std::string(TestCertificates::kRootPrefix).size();
  RemoveRoots([&](const std::string& name) {
    return name != name_ && Abandoned("/tmp/" + name.substr(prefix));
  });
  std::ofstream(TestCertificates::LocalPath(certs.Dir() + kOwnerFile), std::ios::binary)
      << GetCurrentProcessId();
  const std::string der = ReadText(TestCertificates::LocalPath(certs.CaDerFile()));
  StoreLock lock;
  HCERTSTORE root = OpenRoot();
  if (!root) {
    error_ = "cannot open the ROOT store (error " + std::to_string(GetLastError()) + ")";
    return;
  }
  if (der.empty() ||
      !CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING,
                                        reinterpret_cast<const BYTE*>(der.data()),
                                        static_cast<DWORD>(der.size()),
                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr) ||
      !CertControlStore(root, 0, CERT_STORE_CTRL_COMMIT, nullptr)) {
    error_ = "cannot add the test root " + certs.CaDerFile() + " to the ROOT store (error " +
             std::to_string(GetLastError()) + ")";
  }
  CertCloseStore(root, 0);
}

TrustedTestRoot::~TrustedTestRoot() {
  RemoveRoots([&](const std::string& name) { return name == name_; });
}

int RunThisCaseAlone() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, sizeof exe);
  std::string cmd = std::string("\"") + exe + "\" --gtest_filter=" + info->test_suite_name() +
                    "." + info->name();
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

#else

TrustedTestRoot::TrustedTestRoot(const TestCertificates& certs) : name_(certs.RootName()) {}
TrustedTestRoot::~TrustedTestRoot() = default;

#endif

}  // namespace qftest
