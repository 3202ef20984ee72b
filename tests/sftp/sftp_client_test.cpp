// TmsSftpClient against OpenSSH's sshd on loopback (sshd_server.h): host key
// trust before any login, key and password logins, listings with exact names,
// transfers byte for byte, rename, missing folders and a server that stalls.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "support/child_process.h"
#include "support/expect_raised.h"
#include "net/msutils.h"
#include "platform/streams.h"
#include "sftp/msSftpClient.h"
#include "sshd_server.h"

namespace {

namespace fs = std::filesystem;
using qftest::ExpectRaised;
using qftest::ReadText;
using qftest::ShellOutput;

// Binary mode keeps line ends as given, and an existing file is emptied first. The stream is a
// temporary, so it is flushed and closed before the next statement reads the file or lets the
// server read it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The seed is fixed, so every run sends the same bytes and a failure can be repeated. Each
// character takes the low eight bits of one generator value, so zero bytes and line ends occur in
// the data too.
std::string RandomBytes(std::size_t n) {
  std::mt19937 gen(20261225);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// sshd logs every authentication request at debug level: none may come when
// the host key is refused.
bool AuthenticationSince(const qftest::SshdServer& srv, std::size_t log_before) {
  // The search starts at the log length noted before the attempt, so logins of earlier cases on
  // the same server do not count.
  return srv.log().find("userauth-request", log_before) != std::string::npos;
}

// Each test gets its own server and client, because googletest builds a new fixture object per
// test. The client is configured but not connected, so a test can still change keys, passwords or
// time-outs before it calls Connect. The client is declared after the server and is therefore
// destroyed first.
class SftpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!srv_.ok()) GTEST_SKIP() << "sshd: " << srv_.error();
    srv_.Configure(client_);
  }
  // This also runs after SetUp has skipped the test, so Quit has to cope with a client that never
  // connected, as well as with one whose session was already cut or timed out.
  void TearDown() override { client_.Quit(); }

  // The host's line for known_hosts ("[127.0.0.1]:port"), both host keys.
  std::string KnownHostsLines() const {
    // The port is not the standard one, so known_hosts wants the host in brackets with the port
    // behind it. One line per key lets the check succeed whichever key the server shows.
    const std::string host = "[127.0.0.1]:" + std::to_string(srv_.port());
    return host + " " + srv_.host_public_key("ed25519") + "\n" + host + " " +
           srv_.host_public_key("ecdsa") + "\n";
  }

  qftest::SshdServer srv_;
  TmsSftpClient client_{nullptr};
};

// --- host key trust ---------------------------------------------------------

enum class Known { None, Plain, Hashed, OtherKey, OtherPort, Unreadable };

// When fingerprints is set, host_keys is not looked at. Otherwise null stands for a list with a
// wrong fingerprint ahead of the two right ones, "ed25519" and "ecdsa" stand for the server's own
// fingerprint of that kind, and other text goes into HostKeys as it is.
struct TrustCase {
  const char* name;
  bool fingerprints;       // the real ones in HostKeys
  const char* host_keys;   // HostKeys otherwise ("" for none)
  Known known;
  bool trusted;
};

// Every case uses a fresh client against the same server, so no trust carries over from one case
// to the next. Trusted cases must log in and untrusted ones must fail before the server sees a
// login request.
TEST_F(SftpClientTest, HostKeyIsJudgedBeforeAnyLogin) {
  const TrustCase cases[] = {
      {"both fingerprints", true, "", Known::None, true},
      {"one of several, blanks around", false, nullptr, Known::None, true},
      // One key of a server that holds two: whichever libssh2 would ask for first.
      {"ed25519 alone", false, "ed25519", Known::None, true},
      {"ecdsa alone", false, "ecdsa", Known::None, true},
      {"wrong fingerprint", false, "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", Known::None, false},
      {"nothing configured", false, "", Known::None, false},
      {"known_hosts plain", false, "", Known::Plain, true},
      {"known_hosts hashed", false, "", Known::Hashed, true},
      {"known_hosts other key", false, "", Known::OtherKey, false},
      {"known_hosts other port", false, "", Known::OtherPort, false},
      {"known_hosts unreadable", false, "", Known::Unreadable, false},
  };
  const std::string known = srv_.base() + "/known_hosts";
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.name);
    TmsSftpClient client(nullptr);
    srv_.Configure(client);
    if (c.fingerprints) {
      client.HostKeys = srv_.ed25519_fingerprint() + ";" + srv_.ecdsa_fingerprint();
    } else if (c.host_keys == nullptr) {
      // The wrong fingerprint comes first and blanks surround the separators, so the check has to
      // trim each item and go on after a mismatch.
      client.HostKeys = " SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA ; " +
                        srv_.ecdsa_fingerprint() + " ; " + srv_.ed25519_fingerprint() + " ";
    } else if (std::string(c.host_keys) == "ed25519") {
      client.HostKeys = srv_.ed25519_fingerprint();
    } else if (std::string(c.host_keys) == "ecdsa") {
      client.HostKeys = srv_.ecdsa_fingerprint();
    } else {
      client.HostKeys = c.host_keys;
    }
    // A file left by the case before would decide this one. Removing a file that is not there is
    // no error, so the first case passes here too.
    fs::remove(known);
    switch (c.known) {
      case Known::None: break;
      case Known::Plain: WriteFile(known, KnownHostsLines()); break;
      case Known::Hashed:
        WriteFile(known, KnownHostsLines());
        // ssh-keygen -H rewrites the file with hashed host names, which start with "|1|". The
        // count of 2 proves that both lines were converted; otherwise this case would only repeat
        // the plain one.
        ASSERT_EQ(ShellOutput("ssh-keygen -q -H -f " + known + " >/dev/null 2>&1 && grep -c '^|1|' " + known), "2");
        break;
      case Known::OtherKey: {
        ShellOutput("ssh-keygen -q -t ecdsa -b 256 -N '' -f " + srv_.base() + "/host_other");
        std::string other = ReadText(srv_.base() + "/host_other.pub");
        // A public key line has the form type, key, comment. Cutting at the last blank drops the
        // comment and leaves the two fields that belong behind the host in known_hosts.
        other = other.substr(0, other.rfind(' '));
        WriteFile(known, "[127.0.0.1]:" + std::to_string(srv_.port()) + " " + other + "\n");
        fs::remove(srv_.base() + "/host_other");
        fs::remove(srv_.base() + "/host_other.pub");
        break;
      }
      case Known::OtherPort:
        // The key is the right one but the entry names the next port, so an entry for the same
        // address must not be accepted when its port differs.
        WriteFile(known, "[127.0.0.1]:" + std::to_string(srv_.port() + 1) + " " +
                             srv_.host_public_key("ecdsa") + "\n");
        break;
      // Nothing is written here, and the file was removed above, so KnownHosts will name a path
      // that does not exist. That has to end in a refusal and not in trust.
      case Known::Unreadable: break;
    }
    if (c.known != Known::None) client.KnownHosts = known;
    const std::size_t log_before = srv_.log().size();
    if (c.trusted) {
      ASSERT_NO_THROW(client.Connect());
      EXPECT_TRUE(client.SessionActive());
      // Where both keys are trusted, the negotiation decides which one is shown, so either
      // fingerprint is a correct result.
      EXPECT_TRUE(client.ServerFingerprint() == srv_.ecdsa_fingerprint() ||
                  client.ServerFingerprint() == srv_.ed25519_fingerprint())
          << client.ServerFingerprint();
      // Only the ed25519 fingerprint was configured, so the connection can stand only if that key
      // type was the one negotiated.
      if (c.host_keys != nullptr && std::string(c.host_keys) == "ed25519") {
        EXPECT_EQ(client.ServerKeyType(), "ssh-ed25519");
      }
      EXPECT_TRUE(client.Stat(srv_.data()).IsDirectory);
      client.Quit();
      EXPECT_FALSE(client.SessionActive());
      // The log shows a login when there was one (so its absence below means something).
      EXPECT_TRUE(AuthenticationSince(srv_, log_before));
    } else {
      ExpectRaised<EmsSftpHostKeyError>([&] { client.Connect(); },
                                        [&](const EmsSftpHostKeyError& e) {
                                          const std::string text = e.what();
                                          // The fingerprint stays readable after the refusal, and
                                          // the message contains it, so a user can compare it with
                                          // the server's real one.
                                          EXPECT_FALSE(client.ServerFingerprint().empty());
                                          EXPECT_NE(text.find(client.ServerFingerprint()), std::string::npos) << text;
                                          // Where something was trusted, every key the
                                          // server showed was tried and is named.
                                          if (!client.HostKeys.empty() || !client.KnownHosts.empty()) {
                                            EXPECT_NE(text.find(srv_.ed25519_fingerprint()), std::string::npos) << text;
                                            EXPECT_NE(text.find(srv_.ecdsa_fingerprint()), std::string::npos) << text;
                                          }
                                        });
      EXPECT_FALSE(client.SessionActive());
      EXPECT_EQ(client.SocketHandle, ws::INVALID_SOCKET);
      // Nothing of a login reached the server.
      EXPECT_FALSE(AuthenticationSince(srv_, log_before)) << srv_.log();
    }
  }
}

// --- logins -------------------------------------------------------------------

TEST_F(SftpClientTest, KeyLoginWithAndWithoutPassphrase) {
  ASSERT_NO_THROW(client_.Connect());
  EXPECT_TRUE(client_.SessionActive());
  client_.Quit();

  // This key file is protected by a passphrase, and with a key file set the Password property
  // supplies that passphrase. The wrong one must therefore surface as a login error, without
  // falling back to some other way in.
  client_.KeyFile = srv_.client_key() + "_pp";
  client_.Password = "pass phrase";
  ASSERT_NO_THROW(client_.Connect());
  EXPECT_TRUE(client_.Stat(srv_.data()).IsDirectory);
  client_.Quit();

  client_.Password = "wrong phrase";
  ExpectRaised<EmsSftpLoginError>([&] { client_.Connect(); }, [](const EmsSftpLoginError&) {});
  EXPECT_FALSE(client_.SessionActive());
}

TEST_F(SftpClientTest, PasswordLoginAndWrongPassword) {
  if (srv_.password_user().empty())
    GTEST_SKIP() << "no user with a known password: the tests make one only when run as root";
  // Without the key file the client has only the password to offer, so a success here cannot come
  // from the key.
  client_.KeyFile.clear();
  client_.UserName = srv_.password_user();
  client_.Password = srv_.password();
  ASSERT_NO_THROW(client_.Connect());
  EXPECT_TRUE(client_.Stat(srv_.data()).IsDirectory);
  client_.Quit();

  client_.Password = srv_.password() + "x";
  ExpectRaised<EmsSftpLoginError>([&] { client_.Connect(); },
                                  [&](const EmsSftpLoginError& e) {
                                    EXPECT_NE(std::string(e.what()).find(srv_.password_user()),
                                              std::string::npos);
                                    // The wrong password is the real one with "x" added, so
                                    // searching for the real one would find either of them in the
                                    // message.
                                    EXPECT_EQ(std::string(e.what()).find(srv_.password()),
                                              std::string::npos);
                                  });
  EXPECT_FALSE(client_.SessionActive());
}

// --- listing and stat -----------------------------------------------------------

TEST_F(SftpClientTest, ListingGivesExactNamesTypesSizesAndTimes) {
  // The names hold what a parser or a shell might damage: blanks at either end, letters beyond
  // ASCII and a semicolon. Each file gets its own size, so a size attached to the wrong name is
  // noticed.
  const std::string d = srv_.data();
  const std::string names[] = {"  two leading blanks", "trailing blank ", "ünïcödé €.txt",
                               "semi;colon", "plain.txt"};
  // Made on the server's side (a Windows program could not make a name that ends
  // in a blank), sizes 1, 7, 49, ...
  std::string make = "cd '" + d + "'";
  std::int64_t size = 1;
  for (const std::string& n : names) {
    make += " && head -c " + std::to_string(size) + " /dev/zero | tr '\\0' x >'" + n + "'";
    size *= 7;
  }
  // Beyond 32 bits (sparse, so it takes no room).
  const std::int64_t big = (std::int64_t{5} << 30) + 3;
  make += " && mkdir 'sub folder' && truncate -s " + std::to_string(big) + " big.sparse";
  // The time is set after the content is written, because writing would set it to the present
  // again. It equals 981173106 seconds since 1970, the value compared below.
  make += " && touch -d '2001-02-03 04:05:06 UTC' plain.txt";
  bool made = false;
  ShellOutput(make, &made);
  ASSERT_TRUE(made) << make;
  ASSERT_NO_THROW(client_.Connect());
  const std::vector<TmsSftpEntry> list = client_.List(d);
  // Repeats the rule by which the files were made: the first name has 1 byte and each further one
  // seven times more, so "semi;colon", the fourth, has 343. An unknown name gives -1, which
  // matches no real size.
  auto Size = [&](const std::string& name) {
    std::int64_t n = 1;
    for (const std::string& m : names) {
      if (m == name) return n;
      n *= 7;
    }
    return std::int64_t{-1};
  };
  std::set<std::string> seen;
  for (const TmsSftpEntry& e : list) {
    seen.insert(e.Name);
    EXPECT_TRUE(e.HasSize && e.HasTime) << e.Name;
    if (e.Name == "sub folder") {
      EXPECT_TRUE(e.IsDirectory);
      EXPECT_FALSE(e.IsRegular);
    } else {
      EXPECT_TRUE(e.IsRegular) << e.Name;
      EXPECT_EQ(e.Size, e.Name == "big.sparse" ? big : Size(e.Name)) << e.Name;
    }
    if (e.Name == "plain.txt") {
      EXPECT_EQ(e.ModifyTime, 981173106);
    }
  }
  std::set<std::string> expected(std::begin(names), std::end(names));
  expected.insert("sub folder");
  expected.insert("big.sparse");
  // Comparing whole sets also catches extra entries such as "." and "..", and names that lost a
  // blank.
  EXPECT_EQ(seen, expected);

  const TmsSftpEntry st = client_.Stat(d + "/semi;colon");
  EXPECT_TRUE(st.IsRegular);
  EXPECT_EQ(st.Size, 7 * 7 * 7);
  EXPECT_EQ(client_.Stat(d + "/big.sparse").Size, big);
}

TEST_F(SftpClientTest, MissingFolderAndFileGiveNoSuchFile) {
  ASSERT_NO_THROW(client_.Connect());
  const std::string missing = srv_.data() + "/no such folder";
  // Status 2 is SFTP's code for a missing file. The same check serves the listing, the stat and
  // the download, so all three have to report it alike.
  auto no_such_file = [](const EmsSftpStatusError& e) {
    EXPECT_EQ(e.Status, 2u) << e.what();
    EXPECT_NE(std::string(e.what()).find("no such file"), std::string::npos) << e.what();
  };
  ExpectRaised<EmsSftpStatusError>([&] { client_.List(missing); }, no_such_file);
  ExpectRaised<EmsSftpStatusError>([&] { client_.Stat(missing + "/f"); }, no_such_file);
  TMemoryStream sink;
  ExpectRaised<EmsSftpStatusError>([&] { client_.Download(missing + "/f", &sink); }, no_such_file);
  // The refusal must come before anything is written, so the caller's stream is still empty.
  EXPECT_EQ(sink.Size(), 0);
  // The session goes on after a refused request.
  EXPECT_TRUE(client_.Stat(srv_.data()).IsDirectory);
}

// --- transfers ------------------------------------------------------------------

// The size a caller gives only sizes the read-ahead: a file is read to its end
// whether the hint is right, too small (the file grew since the listing), too
// large, absent, or the file empty, at the edges of libssh2's 30000-byte requests.
// A size given as just stated (the end after exactly its bytes is not asked for
// again) cuts nothing short either.
TEST_F(SftpClientTest, DownloadReadsTheWholeFileWhateverItsSizeHintSays) {
  ASSERT_NO_THROW(client_.Connect());
  const std::int64_t sizes[] = {0, 1, 5000, 29999, 30000, 30001, 120000, 1048576 + 7};
  for (const std::int64_t size : sizes) {
    const std::string bytes = RandomBytes(static_cast<std::size_t>(size));
    const std::string remote = srv_.data() + "/hint-" + std::to_string(size) + ".bin";
    WriteFile(remote, bytes);
    const std::int64_t hints[] = {-1, size, 0, size / 2, size + 1, size * 3 + 100000};
    for (const bool stated : {false, true}) {
      for (const std::int64_t hint : hints) {
        SCOPED_TRACE("size " + std::to_string(size) + ", hint " + std::to_string(hint) +
                     (stated ? ", stated" : ""));
        TMemoryStream out;
        EXPECT_EQ(client_.Download(remote, &out, 0, hint, stated), size);
        std::string got(static_cast<std::size_t>(out.Size()), '\0');
        out.SetPosition(0);
        if (!got.empty()) out.ReadBuffer(&got[0], out.Size());
        EXPECT_TRUE(got == bytes);
      }
      // From an offset the hint is still the whole file's size.
      if (size > 10) {
        TMemoryStream part;
        EXPECT_EQ(client_.Download(remote, &part, 10, size, stated), size - 10);
        EXPECT_EQ(part.Size(), size - 10);
        TMemoryStream short_hint;
        EXPECT_EQ(client_.Download(remote, &short_hint, 10, size / 2 + 10, stated), size - 10);
      }
    }
  }
}

TEST_F(SftpClientTest, UploadAndDownloadByteForByte) {
  // The total is 5255225 bytes: large enough to need many requests, and no multiple of a usual
  // block size, so the last piece is a short one.
  const std::string bytes = RandomBytes(5 * 1024 * 1024 + 12345);
  const std::string local_up = srv_.base() + "/up.bin";
  WriteFile(local_up, bytes);
  ASSERT_NO_THROW(client_.Connect());
  const std::string remote = srv_.data() + "/copy.bin";
  {
    TFileStream in(local_up, fmOpenRead);
    EXPECT_EQ(client_.Upload(&in, remote), static_cast<std::int64_t>(bytes.size()));
  }
  EXPECT_TRUE(ReadText(remote) == bytes);
  const TmsSftpEntry st = client_.Stat(remote);
  EXPECT_EQ(st.Size, static_cast<std::int64_t>(bytes.size()));

  const std::string local_down = srv_.base() + "/down.bin";
  {
    TFileStream out(local_down, fmCreate);
    EXPECT_EQ(client_.Download(remote, &out), static_cast<std::int64_t>(bytes.size()));
    // The file is closed explicitly so that a failure on closing shows up here, before the content
    // is read back and compared.
    EXPECT_TRUE(out.Close());
  }
  EXPECT_TRUE(ReadText(local_down) == bytes);

  // From an offset on: the rest of the file, appended where the stream stands.
  {
    TMemoryStream part;
    // The result counts the bytes moved by this call, not the size of the file: 5255225 less the
    // offset of 1000000 gives 4255225.
    EXPECT_EQ(client_.Download(remote, &part, 1000000), static_cast<std::int64_t>(bytes.size()) - 1000000);
    std::string got(static_cast<std::size_t>(part.Size()), '\0');
    part.SetPosition(0);
    part.ReadBuffer(&got[0], part.Size());
    EXPECT_TRUE(got == bytes.substr(1000000));
  }
  // Upload at an offset keeps the bytes before it.
  {
    TMemoryStream tail;
    // The stream holds only the bytes from 2000000 on, so its own position 0 belongs at offset
    // 2000000 of the remote file. It is rewound because writing leaves it at its end and the
    // upload would find nothing to read there.
    tail.WriteBuffer(bytes.data() + 2000000, static_cast<std::int64_t>(bytes.size()) - 2000000);
    tail.SetPosition(0);
    const std::string resumed = srv_.data() + "/resumed.bin";
    WriteFile(resumed, bytes.substr(0, 2000000));
    client_.Upload(&tail, resumed, 2000000);
    EXPECT_TRUE(ReadText(resumed) == bytes);
  }
}

TEST_F(SftpClientTest, RenameRemoveAndTimes) {
  const std::string d = srv_.data();
  WriteFile(d + "/new", "new bytes");
  WriteFile(d + "/old", "old bytes");
  ASSERT_NO_THROW(client_.Connect());

  // Without Overwrite an existing target stays as it is.
  EXPECT_THROW(client_.Rename(d + "/new", d + "/old", false), EmsSftpStatusError);
  EXPECT_EQ(ReadText(d + "/old"), "old bytes");
  EXPECT_EQ(ReadText(d + "/new"), "new bytes");

  client_.Rename(d + "/new", d + "/old", true);
  EXPECT_EQ(ReadText(d + "/old"), "new bytes");
  EXPECT_FALSE(fs::exists(d + "/new"));

  // A missing source never costs the target.
  EXPECT_THROW(client_.Rename(d + "/gone", d + "/old", true), EmsSftpStatusError);
  EXPECT_EQ(ReadText(d + "/old"), "new bytes");

  // The two times differ on purpose: if access and modification time changed places, the stat
  // below would return 1000000000.
  client_.SetTimes(d + "/old", 1000000000, 981173106);
  EXPECT_EQ(client_.Stat(d + "/old").ModifyTime, 981173106);

  client_.Remove(d + "/old");
  EXPECT_FALSE(fs::exists(d + "/old"));
  EXPECT_THROW(client_.Remove(d + "/old"), EmsSftpStatusError);
}

// --- a session that is cut ------------------------------------------------------

TEST_F(SftpClientTest, CutSessionFailsTheTransferNeverAShortSuccess) {
  // With 8 MiB the transfer is still under way when the first progress call cuts the connection.
  const std::string bytes = RandomBytes(8 * 1024 * 1024);
  WriteFile(srv_.data() + "/big", bytes);
  struct Case {
    const char* name;
    bool download;
  };
  for (const Case c : {Case{"download", true}, Case{"upload", false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_THROW(client_.Connect());
    bool cut = false;
    // The cut is made from inside the transfer, and the flag limits it to the first call. The flag
    // is checked afterwards too, since a failure before any data moved would prove nothing about a
    // cut transfer.
    client_.OnRemoteProgress = [&](void*, std::int64_t) {
      if (!cut) srv_.CutSessions();
      cut = true;
    };
    TMemoryStream stream;
    if (!c.download) {
      stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      stream.SetPosition(0);
    }
    // The value changes only if the call returns, so -1 afterwards shows that no shortened byte
    // count was handed back as a result.
    std::int64_t moved = -1;
    // The connection was lost (a reset, or the server's end of it): a new login
    // may finish the transfer, so the error says so.
    ExpectRaised<Exception>(
        [&] {
          moved = c.download ? client_.Download(srv_.data() + "/big", &stream)
                             : client_.Upload(&stream, srv_.data() + "/up");
        },
        [](const Exception& e) { EXPECT_EQ(e.Retry, rkLineLost) << e.ClassName() << ": " << e.what(); });
    EXPECT_EQ(moved, -1);
    EXPECT_TRUE(cut);
    EXPECT_FALSE(client_.SessionActive());
    // The handler refers to the local flag of this round, so it has to go before the flag does.
    client_.OnRemoteProgress = nullptr;
  }
}

// --- a server that stalls ---------------------------------------------------------

TEST_F(SftpClientTest, StalledServerEndsWithinTimeOut) {
  // The time-out is set low to keep the test short. It applies to the handshake as well as to a
  // running download, and both are tried below.
  client_.SetTimeOut(3);
  // The wait must end, and end as a time-out (how long it took is no test's
  // business: the time-out's own tests measure the counter).
  auto ends_in_time = [&](const char* what, auto call) {
    SCOPED_TRACE(what);
    EXPECT_THROW(call(), EmsTimedOutError);
  };
  // The handshake: the system takes the connection, sshd never answers.
  srv_.Freeze(true);
  ends_in_time("connect", [&] { client_.Connect(); });
  EXPECT_FALSE(client_.SessionActive());
  // The server has to run again here, because the next step needs a complete login before the
  // second freeze.
  srv_.Freeze(false);

  // A download once the session stands.
  WriteFile(srv_.data() + "/f", RandomBytes(1 << 20));
  ASSERT_NO_THROW(client_.Connect());
  srv_.Freeze(true);
  TMemoryStream sink;
  ends_in_time("download", [&] { client_.Download(srv_.data() + "/f", &sink); });
  // A session that timed out is not used again.
  EXPECT_FALSE(client_.SessionActive());
  EXPECT_EQ(client_.SocketHandle, ws::INVALID_SOCKET);
  // After the time-out the client refuses the call itself with EInvalidOperation and does not turn
  // to the server, which is still frozen.
  EXPECT_THROW(client_.Stat(srv_.data()), EInvalidOperation);
  // Quitting after a time-out does not wait for the (still frozen) server again.
  client_.Quit();
  EXPECT_FALSE(client_.SessionActive());
  srv_.Freeze(false);
}

TEST_F(SftpClientTest, CancelEndsAWait) {
  ASSERT_NO_THROW(client_.Connect());
  srv_.Freeze(true);
  TmsTimer timer;
  timer.SetInterval(500);
  // List does not return while the server is frozen, so Cancel has to come from a timer that fires
  // during the wait. The handler switches the timer off first so that it cancels only once.
  timer.SetOnTimer([&](void*) {
    timer.SetEnabled(false);
    client_.Cancel();
  });
  EXPECT_THROW(client_.List(srv_.data()), EmsCanceledError);
  EXPECT_FALSE(client_.SessionActive());
  srv_.Freeze(false);
}

}  // namespace
