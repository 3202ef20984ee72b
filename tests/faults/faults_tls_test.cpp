// Whole jobs over FTP over TLS against the scripted peer, which speaks TLS on the
// control and the data connections (explicit "AUTH TLS" or implicit), so that TLS
// faults are rows like the plain ones: sessions that end with or without
// close_notify, another certificate on a data connection, plain text where a
// record should come, handshakes that trickle in.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fault_job.h"
#include "support/tls_test_certs.h"

namespace faults {
namespace {

using qftest::PeerTls;
using qftest::TestCertificates;

constexpr std::size_t kFileSize = 70000;
// The stored time-out of the job's FTP client.
constexpr double kTimeOut = 30;
const char kBadCert[] = "Certificato del server non valido o diverso da quello indicato";
const char kLoginFailed[] = "Negoziazione della connessione sicura (TLS) non riuscita";

class TlsJob : public FaultJob {
 protected:
  void SetUp() override {
    FaultJob::SetUp();
    ASSERT_TRUE(TestCertificates::Get().ok()) << TestCertificates::Get().error();
  }
  // The keys of a TLS job that pins the peer's certificate `cert`.
  static std::string Secure(PeerTls mode, const std::string& cert = "good") {
    return std::string("Secure=") + (mode == PeerTls::kImplicit ? "2" : "1") +
           "\r\nCertificate=" + TestCertificates::Get().Fingerprint(cert) + "\r\n";
  }
  // The same with a trace file of the job (read back with TraceLines).
  std::string SecureTraced(PeerTls mode, const std::string& cert = "good") {
    return Secure(mode, cert) + "Trace=" + (root_.path() / "job.trc").string() + "\r\n";
  }
  std::vector<std::string> TraceLines() {
    std::ifstream in(root_.path() / "job.trc", std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  // The failure lines of the trace ("! Step: Class: message", behind the time).
  std::vector<std::string> Failures() {
    std::vector<std::string> out;
    for (const std::string& l : TraceLines()) {
      const std::size_t mark = l.find(' ');
      if (mark != std::string::npos && l.compare(mark + 1, 2, "! ") == 0) out.push_back(l.substr(mark + 1));
    }
    return out;
  }
  static bool AnyHas(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
  }
  bool Logged(const std::string& line) {
    const std::vector<std::string> m = Messages();
    return std::find(m.begin(), m.end(), line) != m.end();
  }
};

struct MoveRow {
  PeerTls mode;
  bool passive;
  bool close_notify;  // the peer ends its sessions with close_notify
  // ... and then holds the connection until the client's close_notify comes
  // (vsftpd's two-way shutdown); otherwise it closes at once.
  bool two_way = false;
};

class TlsMove : public TlsJob, public ::testing::WithParamInterface<MoveRow> {};

// Files go both ways over protected control and data connections, and every
// source is deleted once the other side holds it whole. A peer that makes the
// two-way shutdown gets the client's close_notify on every session, and no
// session's end waits for a time-out on either side.
TEST_P(TlsMove, MovesEveryFileWholeBothWays) {
  const MoveRow& r = GetParam();
  peer_.tls = r.mode;
  peer_.tls_control.close_notify = r.close_notify;
  peer_.tls_data.close_notify = r.close_notify;
  peer_.tls_control.two_way = r.two_way;
  peer_.tls_data.two_way = r.two_way;
  SeedLocal(2, kFileSize);
  SeedRemote(2, kFileSize);
  const int code = Run(Ini("SY", r.passive, Secure(r.mode)));
  EXPECT_EQ(code, 0) << ErrorFileMessage();
  CheckAllMoved(true, true);
  CheckNothingLost();
  const std::vector<std::string> verbs = peer_.Verbs();
  if (r.mode == PeerTls::kExplicit) {
    ASSERT_FALSE(verbs.empty());
    EXPECT_EQ(verbs[0], "AUTH");
  }
  EXPECT_NE(std::find(verbs.begin(), verbs.end(), "PROT"), verbs.end());
  // One control session and one for each listing and file.
  EXPECT_GE(peer_.TlsSessions(), 1 + 1 + 4);
  if (r.two_way) {
    EXPECT_TRUE(peer_.WaitControlClosed());
    EXPECT_EQ(peer_.TwoWayShutdowns(), peer_.TlsSessions());
    EXPECT_LT(seconds_, kTimeOut) << "a session's end waited for a time-out";
  }
}

std::string MoveName(const ::testing::TestParamInfo<MoveRow>& info) {
  const MoveRow& r = info.param;
  return std::string(r.mode == PeerTls::kImplicit ? "Implicit" : "Explicit") +
         (r.passive ? "Passive" : "Active") + (r.close_notify ? "CloseNotify" : "NoCloseNotify") +
         (r.two_way ? "TwoWay" : "");
}

INSTANTIATE_TEST_SUITE_P(Rows, TlsMove,
                         ::testing::Values(MoveRow{PeerTls::kExplicit, true, true},
                                           MoveRow{PeerTls::kExplicit, false, true},
                                           MoveRow{PeerTls::kImplicit, true, true},
                                           MoveRow{PeerTls::kImplicit, false, true},
                                           MoveRow{PeerTls::kExplicit, true, true, true},
                                           MoveRow{PeerTls::kExplicit, false, true, true},
                                           MoveRow{PeerTls::kImplicit, true, true, true}),
                         MoveName);

// Downloads over TLS judged by one rule, with DeleteS on: a data session that ends
// in order (close_notify) short of the file is judged against "SIZE" (asked again
// in binary mode where the server refuses it in ASCII mode) or, with no "SIZE" at
// all, against the listing; one that ends without close_notify counts only when
// its bytes came to the size from "SIZE" -- with Resume as without it.
struct WholeRow {
  const char* name;
  bool passive;
  long long stop_after;  // -1: the whole file
  bool close_notify;     // of the data session
  int size;              // 0 given, 1 refused in every mode, 2 refused in ASCII mode
  bool resume;
  int want;              // result code
};

class TlsWhole : public TlsJob, public ::testing::WithParamInterface<WholeRow> {};

TEST_P(TlsWhole, DownloadCountsOnlyWhenWhole) {
  const WholeRow& r = GetParam();
  peer_.tls = PeerTls::kExplicit;
  if (r.size == 1) peer_.size_refusal = "550 SIZE not allowed.";
  peer_.size_refused_in_ascii = r.size == 2;
  peer_.times["dn1.bin"] = "20260101120000";
  SeedRemote(1, kFileSize);
  qftest::Reply retr("150 Opening data connection.");
  retr.data.stop_after = r.stop_after;
  retr.data.has_tls = true;
  retr.data.tls.close_notify = r.close_notify;
  peer_.Script("RETR", {retr});
  const int code = Run(Ini("DL", r.passive,
                           Secure(PeerTls::kExplicit) + (r.resume ? "Resume=1\r\n" : "")));
  EXPECT_EQ(code, r.want) << ErrorFileMessage();
  // A cut that Resume keeps leaves its hidden part and record, nothing else.
  if (r.resume && r.want != 0)
    for (const std::string& n : Names(local_)) {
      EXPECT_EQ(n.rfind(".qf", 0), 0u) << n;
      fs::remove(local_ / n);
    }
  CheckNothingLost();
  const std::vector<std::string> verbs = peer_.Verbs();
  const bool deleted = std::find(verbs.begin(), verbs.end(), "DELE") != verbs.end();
  EXPECT_EQ(deleted, r.want == 0);
  if (r.want == 0) {
    CheckAllMoved(false, true);
  } else {
    EXPECT_EQ(peer_.files.count("dn1.bin"), 1u);
    EXPECT_FALSE(fs::exists(inbox_ / "dn1.bin"));
    EXPECT_FALSE(fs::exists(local_ / "dn1.bin"));
  }
  for (const std::string& n : Names(local_)) EXPECT_NE(n.rfind(".qf", 0), 0u) << n;
}

constexpr long long kShort = 30000;

INSTANTIATE_TEST_SUITE_P(
    Rows, TlsWhole,
    ::testing::Values(
        WholeRow{"ShortCloseNotifyWithoutSizePassive", true, kShort, true, 1, false, 6},
        WholeRow{"ShortCloseNotifyWithoutSizeActive", false, kShort, true, 1, false, 6},
        WholeRow{"ShortCloseNotifySizeRefusedInAscii", true, kShort, true, 2, false, 6},
        WholeRow{"ShortCloseNotifySize", true, kShort, true, 0, false, 6},
        WholeRow{"ShortNoCloseNotifyWithoutSize", true, kShort, false, 1, false, 6},
        WholeRow{"WholeNoCloseNotifyWithoutSize", true, -1, false, 1, false, 6},
        WholeRow{"WholeNoCloseNotifySize", true, -1, false, 0, false, 0},
        WholeRow{"WholeNoCloseNotifySizeResumePassive", true, -1, false, 0, true, 0},
        WholeRow{"WholeNoCloseNotifySizeResumeActive", false, -1, false, 0, true, 0},
        WholeRow{"WholeNoCloseNotifySizeRefusedInAsciiResume", true, -1, false, 2, true, 0},
        WholeRow{"ShortNoCloseNotifySizeResume", true, kShort, false, 0, true, 6},
        WholeRow{"ShortCloseNotifySizeResume", true, kShort, true, 0, true, 6}),
    [](const ::testing::TestParamInfo<WholeRow>& i) { return std::string(i.param.name); });

// The second control connection presents another certificate than the pinned
// one: the first login fails on it, later ones (the peer's usual certificate) pass.
TEST_F(TlsJob, ScriptsHoldForTheirOwnConnection) {
  peer_.tls = PeerTls::kExplicit;
  qftest::TlsPlan other;
  other.cert = "self";
  peer_.tls_control_for[1] = other;
  peer_.ScriptFor(1, "AUTH", {"234 Go ahead."});
  SeedRemote(1, 1000);
  const int code = Run(Ini("DL", true, Secure(PeerTls::kExplicit)));
  EXPECT_EQ(code, 0) << ErrorFileMessage();
  EXPECT_EQ(peer_.Connections(), 2);
  CheckAllMoved(false, true);
}

// An upload to a server that ends its TLS data connection without close_notify
// counts once SIZE confirms it: we were the sender, the server's end is all that
// is awaited. (A listing or download without it is another matter.)
TEST_F(TlsJob, UploadToServerWithoutCloseNotifyCountsWhenSizeConfirms) {
  for (bool atomic : {false, true}) {
    for (bool passive : {true, false}) {
      SCOPED_TRACE(std::string(passive ? "passive" : "active") + (atomic ? ", Atomic=1" : ""));
      peer_.tls = PeerTls::kExplicit;
      qftest::Reply stor("150 Ok to send data.");
      stor.data.has_tls = true;
      stor.data.tls.close_notify = false;
      peer_.Script("STOR", {stor, stor});
      peer_.files.clear();
      SeedLocal(2, kFileSize);
      std::map<std::string, std::string> sent;
      for (int i = 1; i <= 2; ++i) sent["up" + std::to_string(i) + ".bin"] = Content(kFileSize, i);
      const int code =
          Run(Ini("UL", passive, SecureTraced(PeerTls::kExplicit) + (atomic ? "Atomic=1\r\n" : "")));
      EXPECT_EQ(code, 0) << ErrorFileMessage() << "\n" << Joined(Failures());
      // Each file stands whole under its own name on the server and no
      // temporary one is left; the local sources are gone (DeleteC).
      EXPECT_EQ(peer_.files.size(), sent.size());
      for (const auto& f : sent) {
        EXPECT_TRUE(peer_.files.count(f.first) && peer_.files[f.first] == f.second) << f.first;
        EXPECT_FALSE(fs::exists(local_ / f.first)) << f.first;
      }
      CheckNothingLost();
    }
  }
}

struct TrickleRow {
  const char* name;
  PeerTls mode;
  bool data;  // the listing's data connection trickles, not the control connection
  int code;
};

class TlsTrickle : public TlsJob, public ::testing::WithParamInterface<TrickleRow> {};

// The server's handshake comes ten bytes every half second (well over a minute in
// all): each piece would restart the idle count, yet the handshake as a whole
// fails at the time-out. Control connection: the second attempt logs in and the
// job ends well; data connection: the listing fails, nothing is deleted.
TEST_P(TlsTrickle, HandshakeEndsAtTheTimeOut) {
  const TrickleRow& r = GetParam();
  peer_.tls = r.mode;
  qftest::TlsPlan slow;
  slow.trickle_bytes = 10;
  slow.trickle_gap_ms = 500;
  slow.options = "fresh";  // a full handshake, not a short resumed one
  if (r.data) {
    qftest::Reply list("150 Here comes the listing.");
    list.data.has_tls = true;
    list.data.tls = slow;
    list.final_text = "426 Connection closed; transfer aborted.";
    peer_.Script("LIST", {list});
  } else {
    peer_.tls_control_for[1] = slow;
  }
  SeedRemote(1, kFileSize);
  const int code = Run(Ini("DL", true, Secure(r.mode)));
  EXPECT_EQ(code, r.code) << ErrorFileMessage();
  EXPECT_GT(seconds_, kTimeOut - 5);
  EXPECT_LT(seconds_, kTimeOut + 15) << "the handshake outlived its time-out";
  if (r.code == 0) {
    EXPECT_EQ(peer_.Connections(), 2);
    CheckAllMoved(false, true);
  }
  CheckNothingLost();
}

INSTANTIATE_TEST_SUITE_P(Rows, TlsTrickle,
                         ::testing::Values(TrickleRow{"ControlExplicit", PeerTls::kExplicit, false, 0},
                                           TrickleRow{"ControlImplicit", PeerTls::kImplicit, false, 0},
                                           TrickleRow{"Data", PeerTls::kExplicit, true, 6}),
                         [](const ::testing::TestParamInfo<TrickleRow>& i) { return std::string(i.param.name); });

// A reply on a protected control connection whose records come one a second (a
// byte each, 75 in all): the whole reply still has TimeOut, the second attempt
// logs in.
TEST_F(TlsJob, ReplyInTricklingRecordsEndsAtTheTimeOut) {
  peer_.tls = PeerTls::kImplicit;
  qftest::Reply slow("220 " + std::string(69, 's'));
  slow.pieces = 75;
  slow.piece_gap_ms = 1000;
  peer_.SetGreetingFor(1, slow);
  SeedRemote(1, kFileSize);
  const int code = Run(Ini("DL", true, Secure(PeerTls::kImplicit)));
  EXPECT_EQ(code, 0) << ErrorFileMessage();
  EXPECT_GT(seconds_, kTimeOut - 5);
  EXPECT_LT(seconds_, kTimeOut + 15) << "the reply outlived its time-out";
  EXPECT_EQ(peer_.Connections(), 2);
  CheckAllMoved(false, true);
}

// Plain text where a TLS record should come fails that attempt at once (on both
// engines: the first byte can be no record), and the next attempt logs in.
TEST_F(TlsJob, PlainTextWhereRecordsShouldComeFailsAtOnce) {
  struct Case {
    const char* name;
    PeerTls mode;
    bool as_reply;  // a clear reply on the protected control connection
  } cases[] = {
      {"after 234", PeerTls::kExplicit, false},
      {"implicit", PeerTls::kImplicit, false},
      {"clear reply", PeerTls::kExplicit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qftest::ScriptedFtpPeer peer;
    peer.tls = c.mode;
    peer.files["dn1.bin"] = Content(5000, 3);
    peer.listing = FileLine("dn1.bin", 5000);
    if (c.as_reply) {
      qftest::Reply clear("331 Password required (in the clear).");
      clear.clear = true;
      peer.ScriptFor(1, "USER", {clear});
    } else {
      qftest::TlsPlan plain;
      plain.clear_text = "220 Plain text here.\r\n";
      peer.tls_control_for[1] = plain;
    }
    std::string ini = Ini("DL", true, SecureTraced(c.mode));
    const std::string port = ":" + std::to_string(peer_.Port());
    ini.replace(ini.find(port), port.size(), ":" + std::to_string(peer.Port()));
    const int code = Run(ini);
    EXPECT_EQ(code, 0) << ErrorFileMessage();
    EXPECT_LT(seconds_, 15) << "an attempt waited for a record that could never come";
    EXPECT_EQ(peer.Connections(), 2);
    EXPECT_TRUE(AnyHas(Failures(), "EmsTlsError: not-tls: ")) << Joined(Failures());
    EXPECT_TRUE(Logged(kLoginFailed));
    fs::remove(root_.path() / "job.trc");
    fs::remove_all(inbox_);
    fs::create_directory(inbox_);
  }
}

struct CertRow {
  const char* name;
  const char* cert;       // what the peer presents
  const char* pinned;     // what the job pins
  bool on_data;           // on the data connections only (the control one is "good")
  const char* trace_part;
};

class TlsCertificateJob : public TlsJob, public ::testing::WithParamInterface<CertRow> {};

// A certificate that the policy refuses: the login fails (result 3) or, on a data
// connection, the transfer (result 6; the server's 426 after it is not the cause
// that is traced); nothing is deleted, no partial file is kept.
TEST_P(TlsCertificateJob, RefusedAndTracedAsSuch) {
  const CertRow& r = GetParam();
  peer_.tls = PeerTls::kExplicit;
  qftest::TlsPlan plan;
  plan.cert = r.cert;
  if (r.on_data) {
    peer_.tls_data = plan;
    qftest::Reply list("150 Here comes the listing.");
    list.final_text = "426 Connection closed; transfer aborted.";
    peer_.Script("LIST", {list});
  } else {
    peer_.tls_control = plan;
  }
  SeedRemote(2, kFileSize);
  const int code = Run(Ini("DL", true, SecureTraced(PeerTls::kExplicit, r.pinned)));
  EXPECT_EQ(code, r.on_data ? 6 : 3) << ErrorFileMessage();
  CheckNothingLost();
  EXPECT_TRUE(AnyHas(Failures(), r.trace_part)) << Joined(Failures());
  if (!r.on_data) {
    EXPECT_TRUE(Logged(kBadCert));
    EXPECT_TRUE(AnyHas(Failures(), "! TryLogin: EmsTlsError: ")) << Joined(Failures());
  } else {
    EXPECT_FALSE(AnyHas(Failures(), "426")) << Joined(Failures());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TlsCertificateJob,
    ::testing::Values(
        CertRow{"PinnedWeakKey", "weak", "weak", false, "certificate-weak-key: certificate key too weak: RSA 1024 bits"},
        CertRow{"PinnedWeakSelfSigned", "weakself", "weakself", false, "certificate-weak-key"},
        CertRow{"PinnedSha1", "sha1", "sha1", false, "certificate-weak-signature"},
        CertRow{"OtherThanPinned", "self", "good", false, "certificate-pin: certificate does not match the pin; the server's is SHA256 "},
        CertRow{"DataOtherThanPinned", "self", "good", true, "certificate-pin"},
        CertRow{"DataWeakKey", "weak", "good", true, "certificate-weak-key"}),
    [](const ::testing::TestParamInfo<CertRow>& i) { return std::string(i.param.name); });

// Plain text on a protected data connection: traced as such, not as a certificate
// fault; the listing fails and nothing is deleted.
TEST_F(TlsJob, ClearTextOnDataConnectionIsTracedAsSuch) {
  peer_.tls = PeerTls::kExplicit;
  SeedRemote(1, kFileSize);
  qftest::Reply list("150 Here comes the listing.");
  list.data.has_tls = true;
  list.data.tls.clear_text = peer_.listing;
  peer_.Script("LIST", {list});
  const int code = Run(Ini("DL", true, SecureTraced(PeerTls::kExplicit)));
  EXPECT_EQ(code, 6) << ErrorFileMessage();
  EXPECT_LT(seconds_, 15);
  CheckNothingLost();
  EXPECT_TRUE(AnyHas(Failures(), "EmsTlsError: not-tls: ")) << Joined(Failures());
  EXPECT_FALSE(AnyHas(Failures(), "issuer")) << Joined(Failures());
}

// Implicit TLS 1.2: the server's greeting comes in the same segment as its
// Finished, and nothing follows until the client speaks. The greeting is read at
// once, not after the time-out (which the login would then fail with).
TEST_F(TlsJob, GreetingBehindTheLastHandshakeFlightIsReadAtOnce) {
  peer_.tls = PeerTls::kImplicit;
  peer_.tls_control.options = "max=1.2";
  peer_.tls_control.greeting_with_last_flight = true;
  SeedRemote(1, kFileSize);
  const int code = Run(Ini("DL", true, SecureTraced(PeerTls::kImplicit)));
  EXPECT_EQ(code, 0) << ErrorFileMessage();
  EXPECT_EQ(peer_.Connections(), 1) << Joined(Failures());
  EXPECT_LT(seconds_, kTimeOut);
  CheckAllMoved(false, true);
}

// A server that refuses every data connection that does not resume its session,
// as servers that require session reuse do, and that counts each TLS 1.3 ticket
// once only (tickets kept server-side). It sends its tickets on the control
// connection (enough for the job) and none on the data connections: every listing
// and file gets a ticket of its own, read off the control connection. TLS 1.2
// resumes the control connection's session every time.
struct ReuseRow {
  const char* name;
  PeerTls mode;
  bool passive;
  const char* op;
  bool tls12;
};

class TlsReuse : public TlsJob, public ::testing::WithParamInterface<ReuseRow> {};

TEST_P(TlsReuse, EveryDataConnectionResumesAFreshTicket) {
  const ReuseRow& r = GetParam();
  peer_.tls = r.mode;
  peer_.tls_control.options = r.tls12 ? "single-use max=1.2" : "single-use tickets=16";
  peer_.tls_data.options = r.tls12 ? "single-use max=1.2" : "single-use tickets=0";
  peer_.data_requires_resume = true;
  const std::string op = r.op;
  if (op != "DL") SeedLocal(5, kFileSize);
  if (op != "UL") SeedRemote(5, kFileSize);
  const int code = Run(Ini(op, r.passive, SecureTraced(r.mode)));
  EXPECT_EQ(code, 0) << ErrorFileMessage() << Joined(Failures());
  EXPECT_EQ(peer_.ReuseRefusals(), 0);
  CheckAllMoved(op != "DL", op != "UL");
  CheckNothingLost();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TlsReuse,
    ::testing::Values(ReuseRow{"UploadTls13ExplicitPassive", PeerTls::kExplicit, true, "UL", false},
                      ReuseRow{"UploadTls13ImplicitActive", PeerTls::kImplicit, false, "UL", false},
                      ReuseRow{"DownloadTls13ExplicitActive", PeerTls::kExplicit, false, "DL",
                               false},
                      ReuseRow{"BothTls13ImplicitPassive", PeerTls::kImplicit, true, "SY", false},
                      ReuseRow{"BothTls12ExplicitActive", PeerTls::kExplicit, false, "SY", true}),
    [](const ::testing::TestParamInfo<ReuseRow>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace faults
