// The contract of the TLS engine with the library's policy over it (platform/tls.h,
// tls_policy.h), the same cases on both targets: OpenSSL with its default store
// natively, OpenSSL with the Windows certificate store (crypt32) under Wine.
// A real TLS server (Python's ssl module, OpenSSL underneath) runs on loopback
// with throw-away certificates made by the openssl tool when the program starts
// (tls_test_certs.h); the engine only transforms bytes, and a small blocking
// socket driver here carries them.
//
// The test root is trusted before any chain is built in this process (win32: the
// prefix's store, win32_test_root.h; natively: SSL_CERT_FILE), and taken away
// again at the end.
#include "platform/modules.h"
#include "platform/sha256.h"
#include "platform/tls.h"
#include "support/child_process.h"
#include "support/tls_test_certs.h"
#include "support/win32_test_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#if defined(_WIN32)
// After the platform headers: <windows.h> renames LoadLibrary and friends.
#include <winsock2.h>
#include <windows.h>
using sock_t = SOCKET;
using socklen_type = int;
static void CloseSock(sock_t s) { closesocket(s); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
using sock_t = int;
using socklen_type = socklen_t;
static void CloseSock(sock_t s) { ::close(s); }
#endif

namespace {

namespace fs = std::filesystem;
using plat::TlsStatus;

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}


// The certificates and the server, made once for the whole program.
class TlsPeer : public ::testing::Environment {
 public:
  void SetUp() override {
#if defined(_WIN32)
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
#endif
    const qftest::TestCertificates& certs = qftest::TestCertificates::Get();
    if (!certs.ok()) {
      error_ = certs.error();
      return;
    }
    const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
    base_ = "/tmp/qf-tlswin-" + std::to_string(tick % 1000000000);
    fs::create_directories(Local(base_));
    std::ofstream(Local(base_ + "/start.sh"), std::ios::binary)
        << "echo $$ >" << base_ << "/pid\n"
        << "exec /usr/bin/python3 " << qftest::SupportDir() << "/tls_echo_server.py " << certs.Dir()
        << " " << base_ << " good other expired self good-ask weak sha1 ec weakself good-tls12 good-tls11 >" << base_ << "/server.log 2>&1\n";
    if (!qftest::RunShell(base_ + "/start.sh", nullptr)) {
      error_ = "cannot start the TLS test server through start /unix";
      return;
    }
    for (int i = 0; i < 1200 && !fs::exists(Local(base_ + "/ports")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::istringstream ports(ReadText(Local(base_ + "/ports")));
    std::string name;
    int port = 0;
    while (ports >> name >> port) ports_[name] = static_cast<std::uint16_t>(port);
    if (ports_.size() != 11) {
      error_ = "the TLS test server did not start: " + ReadText(Local(base_ + "/server.log"));
      return;
    }
    for (const char* n : {"ca", "good", "other", "expired", "self", "weak", "sha1", "ec", "weakself"})
      fingerprints_[n] = certs.HexFingerprint(n);
#if defined(_WIN32)
    trusted_ = std::make_unique<qftest::TrustedTestRoot>(certs);
    if (!trusted_->ok()) error_ = trusted_->error();
#else
    setenv("SSL_CERT_FILE", certs.CaFile().c_str(), 1);
#endif
  }

  void TearDown() override {
    trusted_.reset();
    const std::string pid = Trim(ReadText(Local(base_ + "/pid")));
    if (!pid.empty()) {
      std::ofstream(Local(base_ + "/stop.sh"), std::ios::binary)
          << "kill " << pid << " 2>/dev/null\n";
      qftest::RunShell(base_ + "/stop.sh", nullptr);
    }
    std::error_code ec;
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      fs::remove_all(Local(base_), ec);
      if (!ec) break;
    }
#if defined(_WIN32)
    WSACleanup();
#endif
  }

  static std::string Local(const std::string& unix_path) { return qftest::Local(unix_path); }
  static std::string ReadText(const std::string& path) { return qftest::ReadText(path); }

  const std::string& error() const { return error_; }
  std::uint16_t port(const std::string& name) const {
    auto it = ports_.find(name);
    return it == ports_.end() ? 0 : it->second;
  }
  std::string fingerprint(const std::string& name) const { return fingerprints_.at(name); }

 private:
  std::string base_, error_;
  std::map<std::string, std::uint16_t> ports_;
  std::map<std::string, std::string> fingerprints_;
  std::unique_ptr<qftest::TrustedTestRoot> trusted_;
};

TlsPeer* g_peer = static_cast<TlsPeer*>(::testing::AddGlobalTestEnvironment(new TlsPeer));

// A blocking loopback connection that carries the engine's bytes.
class Link {
 public:
  explicit Link(std::uint16_t port) {
    s_ = socket(AF_INET, SOCK_STREAM, 0);
    // A hung server fails the test instead of stopping it.
#if defined(_WIN32)
    DWORD wait = 30000;
#else
    timeval wait{30, 0};
#endif
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Link() { CloseSock(s_); }
  bool connected() const { return connected_; }

  bool Send(const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      int n = send(s_, data.data() + sent, static_cast<int>(data.size() - sent), 0);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Appends what arrives to `in` (at most `step` bytes at a time when set); false
  // at the end of the connection (or an error).
  bool Receive() {
    if (held_.empty()) {
      char buf[65536];
      int n = recv(s_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      held_.assign(buf, static_cast<std::size_t>(n));
    }
    const std::size_t n = step && step < held_.size() ? step : held_.size();
    in.append(held_, 0, n);
    held_.erase(0, n);
    return true;
  }

  std::string in;        // received, not yet taken by the engine
  std::size_t step = 0;  // hand over received bytes in pieces of this size

 private:
  sock_t s_ = static_cast<sock_t>(-1);
  bool connected_ = false;
  std::string held_;  // received, not yet handed over
};

// One engine on one connection.
struct Conn {
  std::unique_ptr<plat::TlsClient> tls;
  std::unique_ptr<Link> link;
  std::string create_error;
  plat::TlsProblem create_problem = plat::TlsProblem::kNone;

  // Runs the handshake to kDone or kError (kNeedMore: the peer ended it first).
  TlsStatus Handshake() {
    for (;;) {
      std::string out;
      TlsStatus st = tls->Handshake(link->in, out);
      if (!out.empty() && !link->Send(out)) return TlsStatus::kError;
      if (st == TlsStatus::kDone || st == TlsStatus::kError) return st;
      if (!link->Receive()) return TlsStatus::kNeedMore;
    }
  }

  bool Write(const std::string& plain) {
    std::string out;
    if (tls->Encrypt(plain.data(), plain.size(), out) != TlsStatus::kOk) return false;
    return link->Send(out);
  }

  // Reads until `want` bytes of plaintext, close_notify, an error or the end.
  struct Read {
    std::string plain;
    bool done = false;   // close_notify seen
    bool error = false;  // the engine failed
    bool ended = false;  // the connection ended
  };
  Read ReadUntil(std::size_t want) {
    Read r;
    for (;;) {
      std::string out;
      TlsStatus st = tls->Decrypt(link->in, r.plain, out);
      if (!out.empty()) link->Send(out);
      if (st == TlsStatus::kDone) r.done = true;
      if (st == TlsStatus::kError) r.error = true;
      if (r.done || r.error || r.plain.size() >= want) return r;
      if (!link->Receive()) {
        r.ended = true;
        return r;
      }
    }
  }
};

Conn Open(const std::string& cert, const std::string& host, const std::string& pin = "",
          std::shared_ptr<plat::TlsSession> resume = nullptr) {
  Conn c;
  plat::TlsClientOptions options;
  options.host = host;
  options.pinned_sha256 = pin;
  c.tls = plat::CreateTlsClient(options, std::move(resume), c.create_error, c.create_problem);
  c.link = std::make_unique<Link>(g_peer->port(cert));
  return c;
}

class TlsEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // The openssl tool and python3 are part of the test set-up: without them the
    // cases fail rather than pass unseen.
    ASSERT_TRUE(g_peer->error().empty()) << g_peer->error();
  }
};

TEST(TlsEngineAvailable, SystemLibrariesAreThere) {
  std::string why = "untouched";
  EXPECT_TRUE(plat::TlsAvailable(&why)) << why;
}

#if defined(_WIN32)
// A crypt32.dll without a function that the chain check needs: TLS itself is
// there (the engine is built in), a certificate judged by the system's store is
// refused with the function named, and a pinned one still passes (no store is
// asked for it).
TEST_F(TlsEngine, MissingCrypt32FunctionIsNamed) {
  static int dummy;
  plat::ModuleExports crypt32_without_policy;
  for (const char* name :
       {"CertOpenStore", "CertCloseStore", "CertAddEncodedCertificateToStore",
        "CertGetCertificateChain", "CertFreeCertificateChain", "CertFreeCertificateContext"})
    crypt32_without_policy.functions[name] = &dummy;
  plat::RegisterModule("crypt32.dll", &crypt32_without_policy);
  std::string why;
  EXPECT_TRUE(plat::TlsAvailable(&why)) << why;
  Conn c = Open("good", "127.0.0.1");
  ASSERT_TRUE(c.tls) << c.create_error;
  EXPECT_EQ(c.Handshake(), TlsStatus::kError);
  EXPECT_NE(c.tls->Error().find("CertVerifyCertificateChainPolicy not found in crypt32.dll"),
            std::string::npos)
      << c.tls->Error();
  EXPECT_EQ(c.tls->Problem(), plat::TlsProblem::kUnavailable);
  Conn pinned = Open("good", "127.0.0.1", g_peer->fingerprint("good"));
  ASSERT_TRUE(pinned.tls) << pinned.create_error;
  EXPECT_EQ(pinned.Handshake(), TlsStatus::kDone) << pinned.tls->Error();
  plat::RegisterModule("crypt32.dll", nullptr);
}
#endif

// Data both ways, from one byte to several megabytes (many records per Encrypt
// call and per Decrypt call), then the server's close_notify.
TEST_F(TlsEngine, EchoesDataBothWaysThenSeesCloseNotify) {
  Conn c = Open("good", "127.0.0.1");
  ASSERT_TRUE(c.tls) << c.create_error;
  ASSERT_TRUE(c.link->connected());
  ASSERT_EQ(c.Handshake(), TlsStatus::kDone) << c.tls->Error();
  for (std::size_t size : {std::size_t{1}, std::size_t{16384}, std::size_t{16385},
                           std::size_t{5} * 1024 * 1024 + 17}) {
    std::string payload(size, '\0');
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<char>((i * 7 + size) % 253);
    ASSERT_TRUE(c.Write("ECHO " + std::to_string(size) + "\n" + payload)) << c.tls->Error();
    Conn::Read r = c.ReadUntil(size);
    ASSERT_FALSE(r.error) << c.tls->Error();
    ASSERT_EQ(r.plain.size(), size);
    EXPECT_TRUE(r.plain == payload) << "echo of " << size << " bytes differs";
  }
  ASSERT_TRUE(c.Write("INFO\n"));
  Conn::Read info = c.ReadUntil(1);
  std::cout << "[ measured ] server reports: " << info.plain;
  // TLS 1.3 where the engine has it, TLS 1.2 at least; the engine reports what the
  // server saw.
  const bool v13 = info.plain.find("version=TLSv1.3") != std::string::npos;
  EXPECT_TRUE(v13 || info.plain.find("version=TLSv1.2") != std::string::npos) << info.plain;
  EXPECT_EQ(c.tls->ProtocolVersion(), v13 ? 0x0304 : 0x0303);
  EXPECT_TRUE(v13) << "OpenSSL 3 has TLS 1.3";

  ASSERT_TRUE(c.Write("BYE\n"));
  Conn::Read r = c.ReadUntil(100);
  EXPECT_EQ(r.plain, "bye\n");
  EXPECT_TRUE(r.done) << (r.error ? c.tls->Error() : "connection ended without close_notify");
  std::string plain, out;
  EXPECT_EQ(c.tls->Decrypt(c.link->in, plain, out), TlsStatus::kDone);
  EXPECT_EQ(c.tls->Encrypt("x", 1, out), TlsStatus::kError) << "sending after the peer closed";
}

// Records that arrive in pieces: the handshake byte by byte, data and the
// close_notify in pieces that cut every record header and body somewhere.
TEST_F(TlsEngine, RecordsArrivingInPieces) {
  Conn c = Open("good", "localhost");
  ASSERT_TRUE(c.tls) << c.create_error;
  c.link->step = 1;
  ASSERT_EQ(c.Handshake(), TlsStatus::kDone) << c.tls->Error();
  const std::string payload = std::string(40000, 'q') + "end";
  ASSERT_TRUE(c.Write("ECHO " + std::to_string(payload.size()) + "\n" + payload));
  c.link->step = 997;
  Conn::Read r = c.ReadUntil(payload.size());
  ASSERT_FALSE(r.error) << c.tls->Error();
  EXPECT_TRUE(r.plain == payload);
  ASSERT_TRUE(c.Write("BYE\n"));
  c.link->step = 3;
  r = c.ReadUntil(100);
  EXPECT_EQ(r.plain, "bye\n");
  EXPECT_TRUE(r.done) << (r.error ? c.tls->Error() : "no close_notify seen");
}

// A server that asks for a client certificate gets none, and the handshake goes on.
TEST_F(TlsEngine, ServerAskingForClientCertificate) {
  Conn c = Open("good-ask", "127.0.0.1");
  ASSERT_TRUE(c.tls) << c.create_error;
  ASSERT_EQ(c.Handshake(), TlsStatus::kDone) << c.tls->Error();
  ASSERT_TRUE(c.Write("ECHO 3\nabc"));
  EXPECT_EQ(c.ReadUntil(3).plain, "abc");
}

// The end of the TCP connection without close_notify is never reported as kDone.
TEST_F(TlsEngine, CutWithoutCloseNotifyIsNotDone) {
  Conn c = Open("good", "localhost");
  ASSERT_TRUE(c.tls) << c.create_error;
  ASSERT_EQ(c.Handshake(), TlsStatus::kDone) << c.tls->Error();
  ASSERT_TRUE(c.Write("CUT\n"));
  Conn::Read r = c.ReadUntil(100);
  EXPECT_EQ(r.plain, "cut\n");
  EXPECT_TRUE(r.ended);
  EXPECT_FALSE(r.done);
  std::string plain, out;
  EXPECT_NE(c.tls->Decrypt(c.link->in, plain, out), TlsStatus::kDone);
}

// Close sends a real close_notify: the server (which takes nothing else for the
// end) answers with its own.
TEST_F(TlsEngine, CloseSendsCloseNotify) {
  Conn c = Open("good", "127.0.0.1");
  ASSERT_TRUE(c.tls) << c.create_error;
  ASSERT_EQ(c.Handshake(), TlsStatus::kDone) << c.tls->Error();
  ASSERT_TRUE(c.Write("CLOSED\n"));
  std::string out;
  c.tls->Close(out);
  ASSERT_FALSE(out.empty());
  ASSERT_TRUE(c.link->Send(out));
  Conn::Read r = c.ReadUntil(1);
  EXPECT_TRUE(r.done) << (r.error ? c.tls->Error() : "no close_notify came back");
}

// After the server's close_notify, Close gives the answer that a server making
// the two-way shutdown waits for.
TEST_F(TlsEngine, CloseAnswersTheServersCloseNotify) {
  Conn c = Open("good", "127.0.0.1");
  ASSERT_TRUE(c.tls) << c.create_error;
  ASSERT_EQ(c.Handshake(), TlsStatus::kDone) << c.tls->Error();
  ASSERT_TRUE(c.Write("SHUTDOWN\n"));
  Conn::Read r = c.ReadUntil(100);
  EXPECT_EQ(r.plain, "bye\n");
  ASSERT_TRUE(r.done) << (r.error ? c.tls->Error() : "no close_notify seen");
  std::string out;
  c.tls->Close(out);
  ASSERT_FALSE(out.empty()) << "no close_notify to answer with";
  ASSERT_TRUE(c.link->Send(out));
  c.link->in.clear();
  while (c.link->in.find('\n') == std::string::npos && c.link->Receive()) {
  }
  EXPECT_EQ(c.link->in, "answered\n") << "the server did not take our answer";
}

// A record changed on the way fails decryption instead of giving altered data.
TEST_F(TlsEngine, AlteredRecordIsAnError) {
  Conn c = Open("good", "127.0.0.1");
  ASSERT_TRUE(c.tls) << c.create_error;
  ASSERT_EQ(c.Handshake(), TlsStatus::kDone) << c.tls->Error();
  ASSERT_TRUE(c.Write("ECHO 64\n" + std::string(64, 'z')));
  while (c.link->in.size() < 5 + 64) ASSERT_TRUE(c.link->Receive());
  c.link->in[5 + 30] ^= 0x01;
  std::string plain, out;
  EXPECT_EQ(c.tls->Decrypt(c.link->in, plain, out), TlsStatus::kError);
  EXPECT_TRUE(plain.empty());
  EXPECT_FALSE(c.tls->Error().empty());
}

// A server that answers the handshake with plain text (an FTP greeting) fails it.
TEST_F(TlsEngine, PlainTextServerFailsTheHandshake) {
  sock_t listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_type len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread server([listener] {
    sock_t s = accept(listener, nullptr, nullptr);
    char buf[4096];
    recv(s, buf, sizeof buf, 0);  // the ClientHello
    const char greeting[] = "220 plain FTP server ready\r\n";
    send(s, greeting, sizeof greeting - 1, 0);
    // The connection stays open: the engine must fail at the first byte, not at
    // the end of the connection.
    recv(s, buf, sizeof buf, 0);
    CloseSock(s);
  });
  plat::TlsClientOptions options;
  options.host = "127.0.0.1";
  Conn c;
  c.tls = plat::CreateTlsClient(options, nullptr, c.create_error, c.create_problem);
  ASSERT_TRUE(c.tls) << c.create_error;
  c.link = std::make_unique<Link>(ntohs(a.sin_port));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(c.Handshake(), TlsStatus::kError);
  EXPECT_EQ(c.tls->Problem(), plat::TlsProblem::kNotTls);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10))
      << "the engine waited for a record instead of refusing the first byte";
  c.link.reset();  // the server's last recv ends
  server.join();
  CloseSock(listener);
}

TEST_F(TlsEngine, EncryptBeforeTheHandshakeFails) {
  Conn c = Open("good", "127.0.0.1");
  ASSERT_TRUE(c.tls) << c.create_error;
  std::string out;
  EXPECT_EQ(c.tls->Encrypt("USER x\r\n", 8, out), TlsStatus::kError);
  EXPECT_TRUE(out.empty());
}

// Which certificate is accepted for which host and pin, and the class and cause
// of each refusal: the same verdicts from both engines.
TEST_F(TlsEngine, CertificateChecks) {
  using P = plat::TlsProblem;
  struct Case {
    const char* cert;
    const char* host;
    const char* pin;  // name of the certificate whose fingerprint is pinned, or ""
    P problem;        // kNone: accepted
    const char* cause_part;
  } cases[] = {
      {"good", "127.0.0.1", "", P::kNone, ""},
      {"good", "localhost", "", P::kNone, ""},
      {"good", "LOCALHOST", "", P::kNone, ""},
      {"good", "::1", "", P::kNone, ""},
      {"good", "[::1]", "", P::kNone, ""},
      {"good", "0:0:0:0:0:0:0:1", "", P::kNone, ""},
      {"good", "::2", "", P::kWrongName, "not for ::2"},
      {"good", "127.0.0.2", "", P::kWrongName, "not for 127.0.0.2"},
      {"good", "otherhost", "", P::kWrongName, "not for otherhost"},
      {"other", "127.0.0.1", "", P::kWrongName, "not for"},
      {"other", "other.example", "", P::kNone, ""},
      {"expired", "127.0.0.1", "", P::kExpired, "expired"},
      {"expired", "localhost", "", P::kExpired, "expired"},
      {"self", "127.0.0.1", "", P::kUntrusted, "trusted authority"},
      {"self", "localhost", "", P::kUntrusted, "pin it: SHA256 "},
      {"ec", "localhost", "", P::kNone, ""},
      // The floors, with system trust and with a pin alike.
      {"weak", "127.0.0.1", "", P::kWeakKey, "certificate key too weak: RSA 1024 bits"},
      {"weak", "127.0.0.1", "weak", P::kWeakKey, "certificate key too weak: RSA 1024 bits"},
      {"weakself", "127.0.0.1", "weakself", P::kWeakKey, "RSA 1024 bits"},
      {"sha1", "localhost", "", P::kWeakSignature, "SHA-1"},
      {"sha1", "localhost", "sha1", P::kWeakSignature, "SHA-1"},
      // The pin decides instead of the root, the dates and the name.
      {"self", "127.0.0.1", "self", P::kNone, ""},
      {"expired", "127.0.0.1", "expired", P::kNone, ""},
      {"other", "localhost", "other", P::kNone, ""},
      {"ec", "127.0.0.1", "ec", P::kNone, ""},
      {"good", "127.0.0.1", "self", P::kPinMismatch, "does not match the pin; the server's is SHA256 "},
      {"self", "127.0.0.1", "good", P::kPinMismatch, "does not match the pin"},
      {"good", "127.0.0.1", "ca", P::kPinMismatch, "does not match the pin"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.cert) + " for " + k.host + (*k.pin ? " pinned " : "") + k.pin);
    Conn c = Open(k.cert, k.host, *k.pin ? g_peer->fingerprint(k.pin) : "");
    ASSERT_TRUE(c.tls) << c.create_error;
    TlsStatus st = c.Handshake();
    const bool accepted = k.problem == P::kNone;
    EXPECT_EQ(c.tls->PeerFingerprint(), g_peer->fingerprint(k.cert));
    if (accepted) {
      EXPECT_EQ(st, TlsStatus::kDone) << c.tls->Error();
      if (st == TlsStatus::kDone) {
        ASSERT_TRUE(c.Write("ECHO 2\nok"));
        EXPECT_EQ(c.ReadUntil(2).plain, "ok");
      }
      // By now (TLS 1.3 gives its tickets after the handshake) there is a session.
      EXPECT_NE(c.tls->Session(), nullptr);
    } else {
      EXPECT_EQ(c.tls->Session(), nullptr) << "only a passed session is handed on";
      EXPECT_EQ(st, TlsStatus::kError);
      EXPECT_EQ(plat::TlsProblemName(c.tls->Problem()), std::string(plat::TlsProblemName(k.problem)));
      EXPECT_NE(c.tls->Cause().find(k.cause_part), std::string::npos) << c.tls->Cause();
      std::string out;
      EXPECT_EQ(c.tls->Encrypt("x", 1, out), TlsStatus::kError)
          << "a refused session sends nothing";
    }
  }
  // The fingerprint in a pin refusal is the server's, ready to paste as the pin.
  Conn c = Open("good", "127.0.0.1", g_peer->fingerprint("self"));
  ASSERT_EQ(c.Handshake(), TlsStatus::kError);
  const std::string cause = c.tls->Cause();
  const std::string shown = cause.substr(cause.rfind(' ') + 1);
  EXPECT_EQ(plat::NormalizeFingerprint(shown), g_peer->fingerprint("good")) << cause;
}

// The protocol floor: TLS 1.2 is taken, a server that stops at TLS 1.1 is refused.
TEST_F(TlsEngine, ProtocolFloor) {
  Conn v12 = Open("good-tls12", "127.0.0.1");
  ASSERT_TRUE(v12.tls) << v12.create_error;
  ASSERT_EQ(v12.Handshake(), TlsStatus::kDone) << v12.tls->Error();
  EXPECT_EQ(v12.tls->ProtocolVersion(), 0x0303);

  Conn v11 = Open("good-tls11", "127.0.0.1");
  ASSERT_TRUE(v11.tls) << v11.create_error;
  EXPECT_EQ(v11.Handshake(), TlsStatus::kError);
  EXPECT_TRUE(v11.tls->Problem() == plat::TlsProblem::kOldProtocol ||
              v11.tls->Problem() == plat::TlsProblem::kHandshake)
      << plat::TlsProblemName(v11.tls->Problem());
  EXPECT_EQ(v11.tls->Session(), nullptr);
}

// A handshake whose every byte comes on its own completes as one that came whole:
// pieces are the socket's business (its time-out bounds the whole handshake).
TEST_F(TlsEngine, TricklingHandshakeCompletes) {
  for (const char* cert : {"good", "ec"}) {
    SCOPED_TRACE(cert);
    Conn c = Open(cert, "127.0.0.1");
    ASSERT_TRUE(c.tls) << c.create_error;
    c.link->step = 1;
    int steps = 0;
    TlsStatus st = TlsStatus::kNeedMore;
    for (;;) {
      std::string out;
      st = c.tls->Handshake(c.link->in, out);
      if (!out.empty()) {
        ASSERT_TRUE(c.link->Send(out));
      }
      if (st == TlsStatus::kDone || st == TlsStatus::kError) break;
      ASSERT_TRUE(c.link->Receive());
      ++steps;
    }
    ASSERT_EQ(st, TlsStatus::kDone) << c.tls->Error();
    EXPECT_GT(steps, 500) << "the server's flight did not come byte by byte";
  }
}

// A second connection given the first one's session offers it; whether it
// resumed is what the server saw (OpenSSL offers the newest ticket).
TEST_F(TlsEngine, SecondConnectionOffersTheSession) {
  Conn first = Open("good", "127.0.0.1");
  ASSERT_TRUE(first.tls) << first.create_error;
  ASSERT_EQ(first.Handshake(), TlsStatus::kDone) << first.tls->Error();
  EXPECT_FALSE(first.tls->Resumed());
  ASSERT_TRUE(first.Write("INFO\n"));
  first.ReadUntil(1);  // TLS 1.3 tickets come behind the handshake
  std::shared_ptr<plat::TlsSession> session = first.tls->Session();
  ASSERT_TRUE(session);

  Conn second = Open("good", "127.0.0.1", "", session);
  ASSERT_TRUE(second.tls) << second.create_error;
  ASSERT_EQ(second.Handshake(), TlsStatus::kDone) << second.tls->Error();
  ASSERT_TRUE(second.Write("INFO\n"));
  const std::string info = second.ReadUntil(1).plain;
  std::cout << "[ measured ] second connection: " << info;
  const bool server_resumed = info.find("reused=1") != std::string::npos;
  EXPECT_EQ(second.tls->Resumed(), server_resumed);
  EXPECT_NE(second.tls->Session(), nullptr);
  EXPECT_TRUE(server_resumed) << "OpenSSL resumes the ticket";
  // The session of the first connection outlives it.
  first = Conn();
  Conn third = Open("good", "127.0.0.1", "", session);
  ASSERT_TRUE(third.tls) << third.create_error;
  EXPECT_EQ(third.Handshake(), TlsStatus::kDone) << third.tls->Error();
}

}  // namespace
