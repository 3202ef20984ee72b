// The test certificates: one shell script run through /bin/sh (native: fork and
// wait; Wine: "start /unix", then wait for the script's marker file).
#include "tls_test_certs.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qftest {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const char kScript[] = R"(set -e
cd "$1"
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }
key ca
openssl req -x509 -new -key ca.key -out ca.pem -days 3650 -subj "/CN=QuorinFTP Test Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
signed() {
  key "$1"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$1"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 825 \
    -out "$1.crt" -extfile "$1.ext" 2>/dev/null
}
signed good "IP:127.0.0.1,DNS:localhost"
signed wrongname "DNS:other.invalid"
# A certificate whose validity ended long ago needs the ca command's dates.
key expired
openssl req -new -key expired.key -out expired.csr -subj "/CN=expired"
mkdir -p db && : > db/index.txt && echo 1000 > db/serial
cat > ca.cnf <<'CNF'
[ ca ]
default_ca = test
[ test ]
database = db/index.txt
serial = db/serial
new_certs_dir = db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = any
[ any ]
commonName = supplied
[ ext ]
subjectAltName = IP:127.0.0.1,DNS:localhost
basicConstraints = CA:FALSE
CNF
openssl ca -batch -config ca.cnf -extensions ext -startdate 20200101000000Z \
  -enddate 20201231000000Z -in expired.csr -out expired.crt -notext 2>/dev/null
key selfsigned
openssl req -x509 -new -key selfsigned.key -out selfsigned.crt -days 825 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
for n in good wrongname expired selfsigned; do
  openssl x509 -in "$n.crt" -noout -fingerprint -sha256 | sed 's/.*=//' > "$n.fp"
done
chmod 644 *.key
touch done
)";

}  // namespace

std::string TestCertificates::LocalPath(const std::string& unix_path) {
#if defined(_WIN32)
  return "Z:" + unix_path;
#else
  return unix_path;
#endif
}

const TestCertificates& TestCertificates::Get() {
  static TestCertificates certs;
  return certs;
}

TestCertificates::TestCertificates() {
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  dir_ = "/tmp/qf-tlscerts-" + std::to_string(tick % 1000000000);
  std::error_code ec;
  fs::create_directories(LocalPath(dir_), ec);
  if (ec) {
    error_ = "cannot make " + dir_;
    return;
  }
  const std::string script = dir_ + "/make.sh";
  {
    std::ofstream out(LocalPath(script), std::ios::binary);
    out << kScript;
  }
#if defined(_WIN32)
  std::string cmd = "start.exe /unix /bin/sh " + script + " " + dir_;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    error_ = "cannot start the openssl script";
    return;
  }
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (int i = 0; i < 600 && !fs::exists(LocalPath(dir_ + "/done")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
#else
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "/bin/sh", script.c_str(), dir_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
#endif
  ok_ = fs::exists(LocalPath(dir_ + "/done"));
  if (!ok_) error_ = "the openssl tool could not make the test certificates in " + dir_;
}

TestCertificates::~TestCertificates() {
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(LocalPath(dir_), ec);
}

std::string TestCertificates::Fingerprint(const std::string& name) const {
  std::string fp = ReadText(LocalPath(dir_ + "/" + name + ".fp"));
  while (!fp.empty() && (fp.back() == '\n' || fp.back() == '\r')) fp.pop_back();
  return fp;
}

}  // namespace qftest
