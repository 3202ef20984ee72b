// The key algorithms each build must speak with today's OpenSSH: the server's
// host key ed25519 or ECDSA (the server offers only the one under test, and only
// its fingerprint is trusted), and login keys ed25519 and ECDSA. On win32 this is
// libssh2 and libcrypto as cross-built for the DLL, under Wine.
#include <gtest/gtest.h>

#include <string>

#include "sftp/msSftpClient.h"
#include "sshd_server.h"

namespace {

using qftest::ShellOutput;

struct AlgorithmCase {
  const char* host_key;  // the only host key algorithm sshd offers
  const char* login_key;  // ssh-keygen -t of the client key
};

TEST(SftpAlgorithms, HostKeysAndLoginKeysOfEachKind) {
  const AlgorithmCase cases[] = {
      {"ssh-ed25519", "ed25519"},
      {"ssh-ed25519", "ecdsa"},
      {"ecdsa-sha2-nistp256", "ed25519"},
      {"ecdsa-sha2-nistp256", "ecdsa"},
  };
  for (const AlgorithmCase& c : cases) {
    SCOPED_TRACE(std::string(c.host_key) + " host key, " + c.login_key + " login key");
    qftest::SshdServer srv(qftest::PasswordLogin::Password,
                           std::string("HostKeyAlgorithms ") + c.host_key + "\n");
    if (!srv.ok()) GTEST_SKIP() << "sshd: " << srv.error();
    const std::string key = srv.base() + "/login_" + c.login_key;
    bool made = false;
    ShellOutput("ssh-keygen -q -t " + std::string(c.login_key) + " -N '' -f " + key + " && cat " +
                    key + ".pub >>" + srv.base() + "/authorized_keys",
                &made);
    ASSERT_TRUE(made);

    const bool ed25519 = std::string(c.host_key) == "ssh-ed25519";
    TmsSftpClient client(nullptr);
    srv.Configure(client, true);
    client.KeyFile = key;
    client.HostKeys = ed25519 ? srv.ed25519_fingerprint() : srv.ecdsa_fingerprint();
    ASSERT_NO_THROW(client.Connect());
    EXPECT_EQ(client.ServerKeyType(), c.host_key);
    EXPECT_TRUE(client.Stat(srv.data()).IsDirectory);
    client.Quit();

    // The other kind's fingerprint alone does not trust this key.
    client.HostKeys = ed25519 ? srv.ecdsa_fingerprint() : srv.ed25519_fingerprint();
    EXPECT_THROW(client.Connect(), EmsSftpHostKeyError);
    EXPECT_FALSE(client.SessionActive());
  }
}

}  // namespace
