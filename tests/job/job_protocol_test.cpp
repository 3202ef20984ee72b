// Whole jobs with key Protocol, on the whole-job fixture of the fault tests (the
// built library beside the program, the scripted FTP peer): a value that is no
// protocol fails every login attempt without connecting and is never tried again;
// an SFTP job never talks FTP, and where it cannot connect it fails as FTP does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fault_job.h"
#include "platform/files.h"

using jobtest::ReadFile;

namespace faults {
namespace {

const char kFingerprint[] = "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s";

int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

int CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.compare(0, prefix.size(), prefix) == 0;
  }));
}

class JobProtocol : public FaultJob {};

TEST_F(JobProtocol, ValueThatIsNoProtocolFailsEveryAttemptWithoutConnecting) {
  SeedRemote(1, 1000);
  for (const char* value : {"SCP", "FTPS", "ssh", "sftp2", "1"}) {
    SCOPED_TRACE(value);
    plat::DeleteFile(log_path_);
    // Retries: a bad setting is never tried again.
    const int code = Run(Ini("DL", true, std::string("Protocol=") + value + "\r\nRetries=2\r\n"));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(peer_.Connections(), 0);
    EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(3));
    const std::vector<std::string> m = Messages();
    for (int n = 1; n <= 5; ++n)
      EXPECT_EQ(Count(m, "Tentativo di connessione N" + std::to_string(n) + " ..."), 1);
    EXPECT_EQ(Count(m, std::string("Valore non valido per Protocol: \"") + value +
                           "\" (ammessi: vuoto, FTP, SFTP)"),
              1);
    EXPECT_EQ(CountPrefix(m, "Nuovo tentativo"), 0);
    CheckNothingLost();
  }
}

// SFTP to a port where nothing listens: no FTP line ever goes out, and the job
// fails its logins as an FTP job would. A refused connection may pass, so with
// Retries the job tries another round.
TEST_F(JobProtocol, SftpJobNeverSpeaksFtpAndFailsItsLoginsAsFtpDoes) {
  std::uint16_t closed_port;
  {
    qftest::ScriptedFtpPeer gone;
    closed_port = gone.Port();
  }
  SeedRemote(1, 1000);
  const fs::path trace = root_.path() / "sftp.trc";
  std::string ini = Ini("DL", true, std::string("Protocol=sftp\r\nHostKey=") + kFingerprint +
                                        "\r\nRetries=1\r\nTrace=" + trace.string() + "\r\n");
  const std::string ftp_server = "Server=127.0.0.1:" + std::to_string(peer_.Port());
  ini.replace(ini.find(ftp_server), ftp_server.size(), "Server=127.0.0.1:" + std::to_string(closed_port));
  EXPECT_EQ(Run(ini), 3);
  EXPECT_EQ(peer_.Connections(), 0);
  EXPECT_EQ(ErrorFileMessage(), ErrorLineOf(3));
  const std::string t = ReadFile(trace);
  EXPECT_NE(t.find(", SFTP, operation DL"), std::string::npos) << t;
  EXPECT_EQ(t.find("> USER"), std::string::npos) << t;
  const std::vector<std::string> m = Messages();
  EXPECT_NE(t.find("session: connect and log in"), std::string::npos) << t;
  EXPECT_EQ(CountPrefix(m, "Tentativo di connessione N"), 10);
  EXPECT_EQ(Count(m, "Nuovo tentativo 1 di 1 - connessione al server"), 1);
  CheckNothingLost();
}

}  // namespace
}  // namespace faults
