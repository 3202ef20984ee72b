// The cause of a failed job reaches the person who runs it, while the activity log
// and the error file keep exactly their lines: the built library is loaded beside
// this program and its RunFTP runs against the scripted FTP peer, a closed port, a
// name that does not resolve and vsftpd showing another certificate than the
// pinned one. The cause and the summary are read where a person sees them: on
// Windows in the status window's pane (this process's own window, before it is
// destroyed), natively on standard error, where the terminal view writes its
// lines when the process has no terminal (cron).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "fault_job.h"
#include "platform/files.h"
#include "platform/message_pump.h"
#include "platform/tls.h"
#include "support/ftp_servers.h"
#include "support/tls_test_certs.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

using jobtest::ReadFile;

namespace faults {
namespace {

const char kCaption[] = "QuorinFTP Library v.3.60";

#if defined(_WIN32)
BOOL CALLBACK FindOwnWindow(HWND h, LPARAM lp) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  char caption[64] = "";
  GetWindowTextA(h, caption, sizeof caption);
  if (pid == GetCurrentProcessId() && std::string(caption) == kCaption) {
    *reinterpret_cast<HWND*>(lp) = h;
    return FALSE;
  }
  return TRUE;
}
#endif

class JobCauses : public FaultJob {
 protected:
  // Runs the job and gives what the person saw: the pane of the job's window, or
  // what the view wrote to standard error without a terminal.
  int RunAndSee(const std::string& ini, std::string& seen) {
    return See([&] { return Run(ini); }, seen);
  }

  int See(const std::function<int()>& job, std::string& seen) {
    plat::ProcessMessages();  // an earlier job's window goes first
#if defined(_WIN32)
    const int code = job();
    HWND form = nullptr;
    EnumWindows(FindOwnWindow, reinterpret_cast<LPARAM>(&form));
    if (form) {
      HWND pane = FindWindowExA(form, nullptr, "EDIT", nullptr);
      std::string text(1 << 16, '\0');
      const LRESULT n = pane ? SendMessageA(pane, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0])) : 0;
      text.resize(static_cast<std::size_t>(n));
      // Lines as the standard error of the other build has them, each ended.
      seen = std::regex_replace(text, std::regex("\r\n"), "\n") + "\n";
    }
    plat::ProcessMessages();  // the released window goes
#else
    // Standard output and error to a file: no terminal, as under cron.
    const std::string out = (root_.path() / "stderr.txt").string();
    std::fflush(nullptr);
    // Kept from children that the job's peers start meanwhile (the TLS engine of the
    // scripted peer), which would hold CTest's pipe open after the program ends.
    const int saved_out = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    const int saved_err = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
    const int code = job();
    std::fflush(nullptr);
    dup2(saved_out, STDOUT_FILENO);
    dup2(saved_err, STDERR_FILENO);
    close(saved_out);
    close(saved_err);
    seen = ReadFile(out);
#endif
    return code;
  }

  std::string WithServer(const std::string& server) {
    return std::regex_replace(Ini("DL", true), std::regex("Server=[^\r]*"), "Server=" + server);
  }

  // The lines of a refused login, exactly as the log has always had them.
  static std::vector<std::string> RefusedLoginLog(const std::vector<std::string>& after_first = {}) {
    std::vector<std::string> m = {"", "Inizializazione...", "Avvio connessione internet ...",
                                  "Ricerca Server in corso ..."};
    for (int n = 1; n <= 5; ++n) {
      m.push_back("Tentativo di connessione N" + std::to_string(n) + " ...");
      if (n == 1) m.insert(m.end(), after_first.begin(), after_first.end());
    }
    m.insert(m.end(), {"Errore: Connessione al server non riuscita!",
                       "Errore: Verificare la connessione ad internet.", ""});
    return m;
  }

  // The person saw the job's error line, the cause under it, and at the end the
  // summary with the result and its meaning.
  static void ExpectCauseUnder(const std::string& seen, const std::string& error_line,
                               const std::string& cause, const std::string& result) {
    const auto err = seen.find(error_line + "\n");
    ASSERT_NE(err, std::string::npos) << seen;
    const auto at = seen.find("\n   " + cause, err);
    EXPECT_EQ(at, err + error_line.size()) << "cause '" << cause << "' not under the line:\n" << seen;
    const auto summary = seen.rfind("sent 0 files (0 B), received 0 files (0 B), skipped 0, deleted 0; ");
    ASSERT_NE(summary, std::string::npos) << seen;
    EXPECT_NE(seen.find("; " + result + "\n", summary), std::string::npos) << seen;
  }
};

TEST_F(JobCauses, WrongPasswordShowsTheServersReply) {
  peer_.Script("PASS", std::vector<qftest::Reply>(5, "530 Login incorrect."));
  std::string seen;
  EXPECT_EQ(RunAndSee(Ini("DL", true), seen), 3);
  EXPECT_EQ(Messages(), RefusedLoginLog());
  EXPECT_EQ(ErrorFileMessage(), "Verificare la connessione ad internet.");
  ExpectCauseUnder(seen, "Errore: Connessione al server non riuscita!", "530 Login incorrect.",
                   "result 3: no login after five attempts");
}

// A server that echoes the password in its refusal: the person reads the reply
// with the password masked, as the trace has it.
TEST_F(JobCauses, EchoedPasswordIsMaskedInTheCause) {
  peer_.Script("PASS", std::vector<qftest::Reply>(5, "500 'PASS pw': command not understood."));
  std::string seen;
  EXPECT_EQ(RunAndSee(Ini("DL", true), seen), 3);
  ExpectCauseUnder(seen, "Errore: Connessione al server non riuscita!",
                   "500 'PASS ****': command not understood.", "result 3: no login after five attempts");
  EXPECT_EQ(seen.find("'PASS pw'"), std::string::npos) << seen;
}

TEST_F(JobCauses, ClosedPortShowsConnectionRefused) {
  std::uint16_t closed_port;
  {
    qftest::ScriptedFtpPeer gone;
    closed_port = gone.Port();
  }
  std::string seen;
  EXPECT_EQ(RunAndSee(WithServer("127.0.0.1:" + std::to_string(closed_port)), seen), 3);
  EXPECT_EQ(Messages(), RefusedLoginLog());
  ExpectCauseUnder(seen, "Errore: Connessione al server non riuscita!", "connection refused",
                   "result 3: no login after five attempts");
}

// Runs only inside tests/support/nxdomain_resolver.py, which gives the name.
TEST_F(JobCauses, UnknownHostShowsNoSuchHost) {
  const char* name = std::getenv("QF_TEST_UNKNOWN_HOST");
  if (!name || !*name) GTEST_SKIP() << "run by nxdomain_resolver.py (a resolver that knows no names)";
  std::string seen;
  EXPECT_EQ(RunAndSee(WithServer(std::string(name) + ":21"), seen), 3);
  EXPECT_EQ(Messages(), RefusedLoginLog());
  ExpectCauseUnder(seen, "Errore: Connessione al server non riuscita!",
                   "no such host: " + std::string(name), "result 3: no login after five attempts");
}

TEST_F(JobCauses, PinnedCertificateMismatchShowsTheServersFingerprint) {
  std::string why;
  if (!plat::TlsAvailable(&why)) GTEST_SKIP() << "TLS unavailable on this build: " << why;
  const qftest::TestCertificates& certs = qftest::TestCertificates::Get();
  ASSERT_TRUE(certs.ok()) << certs.error();
  qftest::TlsServerSetup tls;
  tls.cert_file = certs.CertFile("good");
  tls.key_file = certs.KeyFile("good");
  qftest::RealFtpServer server(qftest::RealFtpServer::Kind::Vsftpd, tls);
  ASSERT_TRUE(server.ok()) << server.error();
  const std::string ini = "[ZELT]\r\nServer=127.0.0.1:" + std::to_string(server.port()) + "\r\nUser=" +
                          server.user() + "\r\nPwd=" + server.password() + "\r\nPassive=1\r\nRemote=" +
                          server.login_dir() + "\r\nLocal=" + local_.string() +
                          "\r\nOperation=DL\r\nSecure=1\r\nCertificate=" + certs.Fingerprint("self") + "\r\n";
  std::string seen;
  EXPECT_EQ(RunAndSee(ini, seen), 3);
  EXPECT_EQ(Messages(), RefusedLoginLog({"Certificato del server non valido o diverso da quello indicato"}));
  // Ready to paste into Certificate, on both engines.
  ExpectCauseUnder(seen, "Errore: Connessione al server non riuscita!",
                   "certificate does not match the pin; the server's is SHA256 " + certs.Fingerprint("good"),
                   "result 3: no login after five attempts");
}

// A data connection that the server refuses because its TLS session did not
// resume the control connection's: the log and the error file keep their lines,
// the person reads why under the receive error.
TEST_F(JobCauses, DataConnectionRefusedForSessionReuseSaysSo) {
  std::string why;
  if (!plat::TlsAvailable(&why)) GTEST_SKIP() << "TLS unavailable on this build: " << why;
  const qftest::TestCertificates& certs = qftest::TestCertificates::Get();
  ASSERT_TRUE(certs.ok()) << certs.error();
  peer_.tls = qftest::PeerTls::kExplicit;
  peer_.data_requires_resume = true;
  // Each data session gets a context of its own, which resumes nothing.
  peer_.tls_data.options = "alone";
  SeedRemote(1, 1000);
  std::string seen;
  EXPECT_EQ(
      RunAndSee(Ini("DL", true, "Secure=1\r\nCertificate=" + certs.Fingerprint("good") + "\r\n"),
                seen),
      6);
  EXPECT_GE(peer_.ReuseRefusals(), 1);
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "", "Inizializazione...", "Avvio connessione internet ...",
                "Ricerca Server in corso ...", "Tentativo di connessione N1 ...",
                "Errore: Errore di ricezione dati!", "Disconnessione in corso ...", ""}));
  EXPECT_NE(
      seen.find("Errore: Errore di ricezione dati!\n   the data connection's TLS session did not "
                "resume the control connection's, which the server requires: 425 Unable to "
                "build data connection: Operation not permitted\n"),
      std::string::npos)
      << seen;
}

// Beyond the login: a refused download names the server's reply under the
// receive error; the summary counts what was received before it.
TEST_F(JobCauses, RefusedDownloadShowsTheReplyUnderTheReceiveError) {
  SeedRemote(2, 1000);
  peer_.Script("RETR", {"150 Opening", "550 dn2.bin: Permission denied"});
  std::string seen;
  EXPECT_EQ(RunAndSee(Ini("DL", true, "DeleteS=0\r\n"), seen), 6);
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "", "Inizializazione...", "Avvio connessione internet ...",
                            "Ricerca Server in corso ...", "Tentativo di connessione N1 ...",
                            "Ricezione - dn1.bin  1KB", "Ricezione - dn2.bin  1KB",
                            "Errore: Errore di ricezione dati!", "Disconnessione in corso ...", ""}));
  EXPECT_NE(seen.find("Errore: Errore di ricezione dati!\n   550 dn2.bin: Permission denied\n"), std::string::npos)
      << seen;
  EXPECT_NE(seen.find("sent 0 files (0 B), received 1 file (1000 B), skipped 0, deleted 0; "), std::string::npos)
      << seen;
  EXPECT_NE(seen.find("; result 6: download failed\n"), std::string::npos) << seen;
}

TEST_F(JobCauses, MissingConfigurationNamesTheFileLookedFor) {
  const std::string missing = (root_.path() / "nowhere.ini").string();
  std::string seen;
  EXPECT_EQ(See([&] { return RunPath(missing); }, seen), 1);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"", "Inizializazione...",
                                                  "Errore: Impossibile trovare il file di configurazione!"}));
  EXPECT_NE(seen.find("Errore: Impossibile trovare il file di configurazione!\n   no such file: "),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("nowhere.ini\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("; result 1: configuration file not found"), std::string::npos) << seen;
}

// A transfer tried again: what failed the try stands under the retry line.
TEST_F(JobCauses, RetriedTransferShowsWhatFailedTheTry) {
  SeedRemote(1, 1000);
  peer_.Script("RETR", {"426 Connection closed; transfer aborted."});
  std::string seen;
  EXPECT_EQ(RunAndSee(Ini("DL", true, "Retries=1\r\nDeleteS=0\r\n"), seen), 0);
  EXPECT_NE(seen.find("Nuovo tentativo 1 di 1 - dn1.bin\n   426 Connection closed; transfer aborted.\n"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("received 1 file (1000 B), skipped 0, deleted 0; "), std::string::npos) << seen;
  EXPECT_NE(seen.find("; result 0: nothing failed\n"), std::string::npos) << seen;
}

// Retries also covers getting in, but only for failures that may pass: a server
// that answers 421 ("not now") gets another round of five attempts after the retry
// pause, each round spending one retry of the job; a wrong password never does.
TEST_F(JobCauses, RetriesCoverTheLoginOnlyForFailuresThatMayPass) {
  struct Case {
    const char* name;
    const char* extra;
    bool busy;          // every greeting is "421", else every PASS gets "530"
    int connections;    // login attempts made
    int retry_lines;    // "Nuovo tentativo ... connessione al server" lines
  };
  const Case cases[] = {
      {"421 without Retries", "", true, 5, 0},
      {"421 with Retries=2", "Retries=2\r\n", true, 15, 2},
      {"530 with Retries=3", "Retries=3\r\n", false, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(log_path_.c_str());  // each case's log alone
    qftest::ScriptedFtpPeer peer;
    if (c.busy) {
      peer.SetGreeting("421 Too many users, try later.");
    } else {
      peer.Script("PASS", std::vector<qftest::Reply>(20, "530 Login incorrect."));
    }
    const std::string ini = std::regex_replace(Ini("DL", true, c.extra), std::regex("Server=[^\r]*"),
                                               "Server=127.0.0.1:" + std::to_string(peer.Port()));
    std::string seen;
    EXPECT_EQ(RunAndSee(ini, seen), 3);
    EXPECT_EQ(peer.Connections(), c.connections);
    const std::vector<std::string> m = Messages();
    int retries = 0, attempts = 0;
    for (const std::string& l : m) {
      retries += l.rfind("Nuovo tentativo ", 0) == 0 && l.find(" - connessione al server") != std::string::npos;
      attempts += l.rfind("Tentativo di connessione N", 0) == 0;
    }
    EXPECT_EQ(retries, c.retry_lines);
    EXPECT_EQ(attempts, c.connections);
    if (c.retry_lines == 0) {
      EXPECT_EQ(m, RefusedLoginLog());
    }
    if (c.retry_lines == 2) {
      EXPECT_NE(std::find(m.begin(), m.end(), "Nuovo tentativo 2 di 2 - connessione al server"), m.end());
      // The cause of each round under its retry line, and under the error at the end.
      EXPECT_NE(seen.find("Nuovo tentativo 1 di 2 - connessione al server\n   421 Too many users"), std::string::npos)
          << seen;
    }
    ExpectCauseUnder(seen, "Errore: Connessione al server non riuscita!",
                     c.busy ? "421 Too many users, try later." : "530 Login incorrect.",
                     "result 3: no login after five attempts");
  }
}

}  // namespace
}  // namespace faults
