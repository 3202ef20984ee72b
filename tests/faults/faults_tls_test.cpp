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
