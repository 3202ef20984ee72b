// One SFTP transfer through TmsRemoteSession, for bench/sftp_vs_curl.sh: logs in
// with a key, goes to the remote folder and moves one file down or up, judged
// whole as the job judges it. Exit 0 only when the transfer counted.
//
//   sftp_transfer_bench down|up HOST PORT USER KEYFILE FINGERPRINT REMOTE_DIR NAME LOCAL
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "net/WinsockStartup.h"
#include "sftp/msSftpClient.h"

namespace {

int Transfer(char** argv) {
  const std::string way = argv[1];
  TmsSftpClient client(nullptr);
  client.SetHost(argv[2]);
  client.Port = static_cast<std::int16_t>(std::atoi(argv[3]));
  client.UserName = argv[4];
  client.KeyFile = argv[5];
  client.HostKeys = argv[6];
  client.SetTimeOut(60);
  TmsRemoteSession& session = client;
  try {
    session.OpenSession();
    session.ChangeDir(argv[7]);
    if (way == "down") {
      session.Retrieve(argv[8], argv[9], session.ExpectedSize(argv[8]));
    } else {
      session.Store(argv[9], argv[8]);
    }
    session.CloseSession();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr,
                 "usage: %s down|up HOST PORT USER KEYFILE FINGERPRINT REMOTE_DIR NAME LOCAL\n",
                 argv[0]);
    return 2;
  }
  StartWinsock();
  const int result = Transfer(argv);
  StopWinsock();
  return result;
}
