// Whole jobs over FTP over TLS against the scripted peer, which speaks TLS on the
// control and the data connections (explicit "AUTH TLS" or implicit), so that TLS
// faults are rows like the plain ones: sessions that end with or without
// close_notify, another certificate on a data connection, plain text where a
// record should come, handshakes that trickle in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault_job.h"
#include "support/tls_test_certs.h"

namespace faults {
namespace {

using qftest::PeerTls;
using qftest::TestCertificates;

constexpr std::size_t kFileSize = 70000;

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
};

struct MoveRow {
  PeerTls mode;
  bool passive;
  bool close_notify;  // the peer ends its sessions with close_notify
};

class TlsMove : public TlsJob, public ::testing::WithParamInterface<MoveRow> {};

// Files go both ways over protected control and data connections, and every
// source is deleted once the other side holds it whole.
TEST_P(TlsMove, MovesEveryFileWholeBothWays) {
  const MoveRow& r = GetParam();
  peer_.tls = r.mode;
  peer_.tls_control.close_notify = r.close_notify;
  peer_.tls_data.close_notify = r.close_notify;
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
}

std::string MoveName(const ::testing::TestParamInfo<MoveRow>& info) {
  const MoveRow& r = info.param;
  return std::string(r.mode == PeerTls::kImplicit ? "Implicit" : "Explicit") +
         (r.passive ? "Passive" : "Active") + (r.close_notify ? "CloseNotify" : "NoCloseNotify");
}

INSTANTIATE_TEST_SUITE_P(Rows, TlsMove,
                         ::testing::Values(MoveRow{PeerTls::kExplicit, true, true},
                                           MoveRow{PeerTls::kExplicit, false, true},
                                           MoveRow{PeerTls::kImplicit, true, true},
                                           MoveRow{PeerTls::kImplicit, false, true}),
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

}  // namespace
}  // namespace faults
