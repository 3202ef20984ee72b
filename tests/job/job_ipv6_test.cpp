// Whole jobs over IPv6 (the built library beside this program, RunFTP in process):
// real vsftpd and pyftpdlib servers on ::1 in both modes, byte for byte, with EPSV
// and EPRT on the wire (the job's trace shows each command sent), and on
// 127.0.0.1 with Epsv=1; a host name that
// resolves to both ::1 and 127.0.0.1; active mode refusing a data connection from
// another address; Server texts that are almost an IPv6 form.
//
// Without ::1 on this machine the cases skip and say so.
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

// The project's headers first: several Winsock names are macros in the system's.
#include "fault_job.h"
#include "platform/files.h"
#include "support/ftp_servers.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using jobtest::ReadFile;
using jobtest::WriteFile;
using qftest::RealFtpServer;

namespace faults {
namespace {

// Whether this machine can listen on ::1 (what every case here needs). The probe,
// a scripted peer, also starts this program's own Winsock on Windows.
bool Ipv6LoopbackWorks() {
  static const bool works = [] {
    qftest::ScriptedFtpPeer probe("::1");
    return probe.Port() != 0;
  }();
  return works;
}

#define QF_REQUIRE_IPV6()                                                        \
  do {                                                                           \
    if (!Ipv6LoopbackWorks()) GTEST_SKIP() << "no IPv6 loopback (::1) here";    \
  } while (0)

// The numeric addresses the system's resolver gives for a name (after
// Ipv6LoopbackWorks, which has started Winsock).
std::vector<std::string> AddressesOf(const std::string& name) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return out;
  for (addrinfo* p = res; p != nullptr; p = p->ai_next) {
    char text[64] = {};
    if (getnameinfo(p->ai_addr, static_cast<socklen_t>(p->ai_addrlen), text, sizeof text, nullptr,
                    0, NI_NUMERICHOST) == 0)
      out.push_back(text);
  }
  freeaddrinfo(res);
  return out;
}

// A name of this machine that resolves to both ::1 and 127.0.0.1 (the one the
// build's hosts file gives the resolver, see CMakeLists.txt; Debian's own hosts
// file gives localhost both); empty when there is none.
std::string DualStackName() {
  for (const char* name :
       {"qf-both.test", "localhost", "ip6-localhost", "localhost6", "ip6-loopback"}) {
    const std::vector<std::string> a = AddressesOf(name);
    bool v4 = false, v6 = false;
    for (const std::string& x : a) {
      v4 = v4 || x == "127.0.0.1";
      v6 = v6 || x == "::1";
    }
    if (v4 && v6) return name;
  }
  return std::string();
}

class JobIpv6 : public FaultJob {
 protected:
  std::string TracePath() const { return (root_.path() / "job.trc").string(); }
  // The INI of Ini(), aimed at `server` and traced.
  std::string At(const std::string& ini, const std::string& server) const {
    return std::regex_replace(ini, std::regex("Server=[^\r]*"), "Server=" + server) +
           "Trace=" + TracePath() + "\r\n";
  }
  // The INI's login and folder for a real server.
  static std::string ForServer(std::string ini, const RealFtpServer& srv) {
    ini = std::regex_replace(ini, std::regex("User=joe"), "User=" + srv.user());
    ini = std::regex_replace(ini, std::regex("Pwd=pw"), "Pwd=" + srv.password());
    return std::regex_replace(ini, std::regex("Remote=/in"), "Remote=" + srv.login_dir());
  }
  // Trace lines after the time of day: "> EPSV", "# connected to [::1]:2121", ...
  std::vector<std::string> Traced() const { return TraceLines(TracePath()); }
  static int CountPrefix(const std::vector<std::string>& v, const std::string& prefix) {
    int n = 0;
    for (const std::string& s : v) n += s.rfind(prefix, 0) == 0;
    return n;
  }
  std::string Dump() const {
    std::string all;
    for (const std::string& l : Traced()) all += "  " + l + "\n";
    return all;
  }
};

// ---------------------------------------------------------------- real servers

class JobIpv6RealServer
    : public JobIpv6,
      public ::testing::WithParamInterface<std::tuple<RealFtpServer::Kind, bool>> {};

// SY against the server on ::1: two files up, two down, byte for byte; the data
// connections announced with EPSV (passive) or EPRT (active) only.
TEST_P(JobIpv6RealServer, SyncByteForByteWithExtendedCommands) {
  QF_REQUIRE_IPV6();
  const bool passive = std::get<1>(GetParam());
  RealFtpServer srv(std::get<0>(GetParam()), "::1");
  ASSERT_TRUE(srv.ok()) << srv.error();
  const std::string up1 = Content(70000, 1), up2 = Content(3 * 32768 + 5, 2);
  const std::string dn1 = Content(1, 3), dn2 = Content(200000, 4);
  WriteFile(local_ / "up1.bin", up1);
  WriteFile(local_ / "up2.bin", up2);
  WriteFile(srv.root() + "/dn1.bin", dn1);
  WriteFile(srv.root() + "/dn2.bin", dn2);
  // Overwrite=0 keeps the download from fetching back what was just sent.
  std::string ini = Ini("SY", passive, "DeleteS=1\r\nDeleteC=0\r\nLocalInbox=1\r\nOverwrite=0\r\n");
  ini = ForServer(ini, srv);
  EXPECT_EQ(Run(At(ini, "[::1]:" + std::to_string(srv.port()))), 0) << Dump();

  EXPECT_TRUE(ReadFile(srv.root() + "/up1.bin") == up1);
  EXPECT_TRUE(ReadFile(srv.root() + "/up2.bin") == up2);
  EXPECT_TRUE(ReadFile(inbox_ / "dn1.bin") == dn1);
  EXPECT_TRUE(ReadFile(inbox_ / "dn2.bin") == dn2);
  EXPECT_FALSE(plat::FileExists(srv.root() + "/dn2.bin"));

  const std::vector<std::string> t = Traced();
  EXPECT_EQ(CountPrefix(t, "# connected to [::1]:" + std::to_string(srv.port())), 1) << Dump();
  // Two listings, two uploads, two downloads.
  if (passive) {
    EXPECT_EQ(CountPrefix(t, "> EPSV"), 6) << Dump();
    EXPECT_EQ(CountPrefix(t, "< 229 "), 6) << Dump();
  } else {
    EXPECT_EQ(CountPrefix(t, "> EPRT |2|::1|"), 6) << Dump();
  }
  EXPECT_EQ(CountPrefix(t, "> PASV") + CountPrefix(t, "> PORT"), 0) << Dump();
  EXPECT_EQ(CountPrefix(t, "= data connection [::1]:"), 6) << Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, JobIpv6RealServer,
    ::testing::Combine(::testing::Values(RealFtpServer::Kind::Vsftpd,
                                         RealFtpServer::Kind::Pyftpdlib),
                       ::testing::Values(true, false)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == RealFtpServer::Kind::Vsftpd ? "Vsftpd"
                                                                               : "Pyftpdlib") +
             (std::get<1>(info.param) ? "Passive" : "Active");
    });

// Epsv=1 over IPv4: the same server kinds on 127.0.0.1 take EPSV for every passive
// data connection (a DL of two files, byte for byte); no PASV goes out.
class JobEpsvRealServer : public JobIpv6,
                          public ::testing::WithParamInterface<RealFtpServer::Kind> {};

TEST_P(JobEpsvRealServer, EpsvOverIpv4ByteForByte) {
  RealFtpServer srv(GetParam());
  ASSERT_TRUE(srv.ok()) << srv.error();
  WriteFile(srv.root() + "/dn1.bin", Content(70000, 8));
  WriteFile(srv.root() + "/dn2.bin", Content(0, 9));
  std::string ini = Ini("DL", true, "DeleteS=0\r\nLocalInbox=0\r\nOverwrite=1\r\nEpsv=1\r\n");
  ini = ForServer(ini, srv);
  EXPECT_EQ(Run(At(ini, "127.0.0.1:" + std::to_string(srv.port()))), 0) << Dump();
  EXPECT_TRUE(ReadFile(local_ / "dn1.bin") == Content(70000, 8));
  EXPECT_TRUE(jobtest::Exists(local_ / "dn2.bin") && ReadFile(local_ / "dn2.bin").empty());
  const std::vector<std::string> t = Traced();
  EXPECT_EQ(CountPrefix(t, "> EPSV"), 3) << Dump();  // the listing and two files
  EXPECT_EQ(CountPrefix(t, "< 229 "), 3) << Dump();
  EXPECT_EQ(CountPrefix(t, "> PASV"), 0) << Dump();
  EXPECT_EQ(CountPrefix(t, "= data connection 127.0.0.1:"), 3) << Dump();
}

INSTANTIATE_TEST_SUITE_P(Servers, JobEpsvRealServer,
                         ::testing::Values(RealFtpServer::Kind::Vsftpd,
                                           RealFtpServer::Kind::Pyftpdlib),
                         [](const auto& info) {
                           return std::string(info.param == RealFtpServer::Kind::Vsftpd
                                                  ? "Vsftpd"
                                                  : "Pyftpdlib");
                         });

// A name with both addresses: the IPv4 one is tried first and refused (the server
// listens on ::1 only), then ::1 takes the job, all in one login attempt.
TEST_F(JobIpv6, HostNameWithBothAddressesReachesTheServerOnIpv6) {
  QF_REQUIRE_IPV6();
  const std::string name = DualStackName();
  if (name.empty())
    GTEST_SKIP() << "no host name resolves to both ::1 and 127.0.0.1 on this machine "
                    "(Debian's /etc/hosts gives localhost both; libnss-wrapper adds one)";
  RealFtpServer srv(RealFtpServer::Kind::Pyftpdlib, "::1");
  ASSERT_TRUE(srv.ok()) << srv.error();
  WriteFile(srv.root() + "/dn1.bin", Content(50000, 7));
  std::string ini = Ini("DL", true, "DeleteS=0\r\nLocalInbox=0\r\nOverwrite=1\r\n");
  ini = ForServer(ini, srv);
  EXPECT_EQ(Run(At(ini, name + ":" + std::to_string(srv.port()))), 0) << Dump();
  EXPECT_TRUE(ReadFile(local_ / "dn1.bin") == Content(50000, 7));
  const std::vector<std::string> t = Traced();
  EXPECT_EQ(CountPrefix(t, "- Tentativo di connessione N1"), 1) << Dump();
  EXPECT_EQ(CountPrefix(t, "- Tentativo di connessione N2"), 0) << Dump();
  EXPECT_EQ(CountPrefix(t, "# connected to [::1]:"), 1) << Dump();
  EXPECT_EQ(CountPrefix(t, "> EPSV"), 2) << Dump();
}

// ---------------------------------------------------------------- scripted peer

// Active mode over IPv6: before the server's own data connection, another address
// connects to the job's listener. The listener is a dual-stack one (where the
// system makes it so), so 127.0.0.2 reaches it by IPv4 and shows up as
// ::ffff:127.0.0.2 -- not the server's ::1: it is closed unread, and the file
// comes whole from the server's connection. Where the listener takes IPv6 only
// (Windows' default), the system itself turns 127.0.0.2 away.
TEST_F(JobIpv6, ActiveModeRefusesADataConnectionFromAnotherAddress) {
  QF_REQUIRE_IPV6();
  qftest::ScriptedFtpPeer peer6("::1");
  const std::string bytes = Content(100000, 5);
  peer6.files["dn1.bin"] = bytes;
  peer6.listing = FileLine("dn1.bin", bytes.size());
  qftest::Reply r("150 Opening data connection.");
  r.data.decoy_from = "127.0.0.2";
  r.data.decoy_to = "127.0.0.1";
  r.data.decoy_payload = std::string(100000, 'X');
  peer6.Script("RETR", {r});
  const std::string ini =
      Ini("DL", false, "DeleteS=0\r\nLocalInbox=0\r\nOverwrite=1\r\n");
  EXPECT_EQ(Run(At(ini, "[::1]:" + std::to_string(peer6.Port()))), 0) << Dump();
  EXPECT_TRUE(ReadFile(local_ / "dn1.bin") == bytes);
  const std::vector<std::string> t = Traced();
  // The one data connection the job reports is the server's.
  EXPECT_EQ(CountPrefix(t, "= data connection [::1]:"), 2) << Dump();
  EXPECT_EQ(CountPrefix(t, "= data connection"), 2) << Dump();
  // Which of the two refused it, the job or the system, is worth seeing.
  std::printf("[ INFO     ] the connection from 127.0.0.2 %s\n",
              peer6.DecoysConnected() > 0 ? "reached the listener and was closed unread"
                                          : "was turned away by the system (IPv6-only listener)");
}

// Over IPv6 there is nothing to fall back to: a refused EPSV fails the listing
// (and no PASV is ever sent).
TEST_F(JobIpv6, RefusedEpsvOverIpv6FailsWithoutPasv) {
  QF_REQUIRE_IPV6();
  qftest::ScriptedFtpPeer peer6("::1");
  peer6.files["dn1.bin"] = "x";
  peer6.listing = FileLine("dn1.bin", 1);
  peer6.Script("EPSV", {"500 EPSV not understood."});
  EXPECT_EQ(Run(At(Ini("DL", true, "DeleteS=0\r\nLocalInbox=0\r\n"),
                   "[::1]:" + std::to_string(peer6.Port()))),
            6);
  for (const std::string& c : peer6.Commands()) EXPECT_NE(c, "PASV");
  EXPECT_FALSE(jobtest::Exists(local_ / "dn1.bin"));
}

// Texts that begin like an IPv6 form but are none: every attempt fails before any
// connection, with the reason in the trace, never reaching another host.
TEST_F(JobIpv6, AlmostBracketedServerTextsFailClearly) {
  const std::string port = std::to_string(peer_.Port());
  for (const std::string& server : std::vector<std::string>{
           "[::1", "[::1]x", "[::1]" + port, "[127.0.0.1]:" + port, "[localhost]", "[]",
           "::1", "127.0.0.1:" + port + ":" + port}) {
    SCOPED_TRACE(server);
    std::error_code ec;
    fs::remove(TracePath(), ec);
    EXPECT_EQ(Run(At(Ini("DL", true), server)), 3);
    const std::vector<std::string> t = Traced();
    EXPECT_EQ(CountPrefix(t, "! TryLogin: EArgumentError: Invalid server address " + server), 5)
        << Dump();
    EXPECT_EQ(CountPrefix(t, "# connecting to"), 0) << Dump();
  }
  EXPECT_EQ(peer_.Connections(), 0);
}

}  // namespace
}  // namespace faults
