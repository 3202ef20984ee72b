// Whole jobs in process: the built library is loaded beside this program and its
// RunFTP runs against the project's scripted FTP peer on loopback, for what real
// servers will not do on demand (refusals at a chosen file, odd sizes, unsafe
// listings) and for the paths that end early. The activity log and the error file
// lie beside this program, as they lie beside any host.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/whole_job.h"

using jobtest::Exists;
using jobtest::ReadFile;
using jobtest::WriteFile;
namespace fs = std::filesystem;

namespace {

using qftest::FileLine;

// Tests that compare a whole log build it as Join(Opening(), own lines), so an extra, missing or
// reordered line anywhere in the log fails them.
class JobRun : public qftest::WholeJob {
 protected:
  // The lines every job that reached the login writes first.
  static std::vector<std::string> Opening() {
    // Ends with attempt N1, so it fits only jobs whose first login attempt succeeds; tests with
    // further attempts spell out their list or index into the log. The empty first entry is the
    // blank line that begins a job's part of the log.
    return {"", "Inizializazione...", "Avvio connessione internet ...",
            "Ricerca Server in corso ...", "Tentativo di connessione N1 ..."};
  }
  static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(JobRun, MissingConfigurationReturnsOneWithThreeLines) {
  EXPECT_EQ(RunPath((root_.path() / "absent.ini").string()), 1);
  // The job stops before any network step: neither the connection lines of Opening() nor the
  // closing blank line follow the error.
  EXPECT_EQ(StampedMessages(),
            (std::vector<std::string>{"", "Inizializazione...",
                                      "Errore: Impossibile trovare il file di configurazione!"}));
  // The error file holds the bare message, while the log puts "Errore: " before the same text.
  EXPECT_EQ(ErrorFileMessage(), "Impossibile trovare il file di configurazione!");
  EXPECT_EQ(peer_.Connections(), 0);
}

TEST_F(JobRun, DownloadFailingAtTheThirdOfFiveKeepsTheFirstTwoAndWritesNoMarker) {
  for (int i = 1; i <= 5; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    // Length and content both depend on i (f3.txt would be 300 times '3'), so a file saved under
    // another's name cannot compare equal.
    peer_.files[name] = std::string(100 * i, static_cast<char>('0' + i));
    peer_.listing += FileLine(name, 100 * i);
  }
  // Scripted replies are spent in order, one for each RETR, so the third file asked for is the one
  // refused.
  peer_.Script("RETR", {"150 Opening", "150 Opening", "550 Cannot read file"});
  EXPECT_EQ(Run(PlainIni("DL")), 6);
  EXPECT_EQ(ReadFile(local_ / "f1.txt"), peer_.files["f1.txt"]);
  EXPECT_EQ(ReadFile(local_ / "f2.txt"), peer_.files["f2.txt"]);
  for (const char* n : {"f3.txt", "f4.txt", "f5.txt"}) EXPECT_FALSE(Exists(local_ / n)) << n;
  EXPECT_FALSE(Marker("ZELT3OK.LOG"));
  EXPECT_FALSE(Marker("ZELT3END.LOG"));
  // Files of 100, 200 and 300 bytes all show as 0KB. The line for f3.txt is there because a file
  // is announced before the server has answered for it.
  EXPECT_EQ(StampedMessages(),
            Join(Opening(),
                 {"Ricezione - f1.txt  0KB", "Ricezione - f2.txt  0KB", "Ricezione - f3.txt  0KB",
                  "Errore: Errore di ricezione dati!", "Disconnessione in corso ...", ""}));
  EXPECT_EQ(ErrorFileMessage(), "Errore di ricezione dati!");
  // Three RETR commands, the refused one included, show that f4.txt and f5.txt were not asked for
  // once f3.txt had failed.
  int retr = 0;
  for (const std::string& v : peer_.Verbs()) retr += v == "RETR";
  EXPECT_EQ(retr, 3);
  EXPECT_EQ(peer_.Verbs().back(), "QUIT");
}

TEST_F(JobRun, UploadFailingAtTheThirdOfFiveSendsTwo) {
  for (int i = 1; i <= 5; ++i)
    WriteFile(local_ / ("u" + std::to_string(i) + ".txt"), std::string(10, 'a' + i));
  peer_.Script("STOR", {"150 Ok", "150 Ok", "553 Not allowed"});
  EXPECT_EQ(Run(PlainIni("UL")), 5);
  // The names come from the STOR commands in the order sent, because the test does not assume in
  // which order the job walks the local folder.
  std::vector<std::string> stored;
  for (const std::string& c : peer_.Commands())
    if (c.rfind("STOR ", 0) == 0) stored.push_back(c.substr(5));
  // The refused third STOR is counted too; only the first two entries are files whose bytes
  // reached the peer.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(peer_.Received(stored[0]), ReadFile(local_ / stored[0]));
  EXPECT_EQ(peer_.Received(stored[1]), ReadFile(local_ / stored[1]));
  EXPECT_FALSE(Marker("ZELT3END.LOG"));
  const std::vector<std::string> m = StampedMessages();
  // Also keeps the index below from wrapping round: m.size() is unsigned, so subtracting 3 from a
  // smaller size would give a huge number. The error stands third from the end, before the logout
  // line and the closing blank one.
  ASSERT_GE(m.size(), 4u);
  EXPECT_EQ(m[m.size() - 3], "Errore: Errore di trasmissione dati!");
}

TEST_F(JobRun, RefusedServerDeleteAfterReceiptFailsTheDownload) {
  peer_.files["a.txt"] = "alpha";
  peer_.files["b.txt"] = "beta";
  peer_.listing = FileLine("a.txt", 5) + FileLine("b.txt", 4);
  // Answers the DELE sent after a.txt has been received. That one refusal ends the whole download,
  // so b.txt is never fetched.
  peer_.Script("DELE", {"550 Permission denied"});
  fs::create_directory(root_.path() / "INBOX");
  EXPECT_EQ(Run(PlainIni("DL", "DeleteS=1\r\nLocalInbox=1\r\n")), 6);
  // The file was received and moved into the inbox before the refusal.
  EXPECT_EQ(ReadFile(root_.path() / "INBOX" / "a.txt"), "alpha");
  EXPECT_FALSE(Exists(local_ / "a.txt"));
  EXPECT_FALSE(Exists(local_ / "b.txt"));
  EXPECT_FALSE(Marker("ZELT3OK.LOG"));
  EXPECT_FALSE(Marker("ZELT3END.LOG"));
  // The deletion is announced before the server refuses it, so its line appears although a.txt
  // stays on the server.
  EXPECT_EQ(StampedMessages(), Join(Opening(), {"Ricezione - a.txt  0KB", "Eliminazione - a.txt",
                                                "Errore: Errore di ricezione dati!",
                                                "Disconnessione in corso ...", ""}));
}

TEST_F(JobRun, SizesTheServerCannotGiveComeFromTheListing) {
  peer_.files["big.bin"] = std::string(2048, 'x');
  peer_.files["refused.bin"] = std::string(1536, 'y');
  peer_.files["unknown.bin"] = "zz";
  peer_.listing = FileLine("big.bin", 2048) + FileLine("refused.bin", 1536) +
                  "-rw-r--r--   1 ftp      ftp      huge Jan 01 12:00 unknown.bin\r\n";
  // A size that no 64-bit number holds, a refused "SIZE", and one whose listing size
  // is no number.
  peer_.Script("SIZE", {"213 99999999999999999999", "550 SIZE not allowed in ASCII mode", "550 No"});
  EXPECT_EQ(Run(PlainIni("DL")), 0);
  EXPECT_EQ(ReadFile(local_ / "big.bin"), peer_.files["big.bin"]);
  EXPECT_EQ(ReadFile(local_ / "refused.bin"), peer_.files["refused.bin"]);
  EXPECT_EQ(ReadFile(local_ / "unknown.bin"), "zz");
  // The shown size is rounded, not cut: 1536 bytes are 1.5 KB and appear as 2KB. With no usable
  // size from either source, unknown.bin shows 0KB and is still fetched.
  EXPECT_EQ(StampedMessages(),
            Join(Opening(), {"Ricezione - big.bin  2KB", "Ricezione - refused.bin  2KB",
                             "Ricezione - unknown.bin  0KB", "Disconnessione in corso ...", ""}));
  EXPECT_TRUE(Marker("ZELT3OK.LOG"));
  EXPECT_TRUE(Marker("ZELT3END.LOG"));
}

TEST_F(JobRun, ListedNamesThatCannotBeLocalFilesAreNeverFetched) {
  peer_.files["ok.txt"] = "fine";
  for (const char* bad : {"../escape.txt", "sub/x.txt", "..", ".", "a\\b.txt", "tab\tname.txt"}) {
    peer_.files[bad] = "evil";
    peer_.listing += FileLine(bad, 4);
  }
  peer_.listing += FileLine("ok.txt", 4);
  // Mask=* lets every name through the mask, so a skipped file was skipped for its name alone.
  EXPECT_EQ(Run(PlainIni("dl", "Mask=*\r\n")), 0);
  std::vector<std::string> retr;
  // SIZE is collected as well as RETR: a rejected name must not be sent to the server in either
  // command.
  for (const std::string& c : peer_.Commands())
    if (c.rfind("RETR ", 0) == 0 || c.rfind("SIZE ", 0) == 0) retr.push_back(c);
  EXPECT_EQ(retr, (std::vector<std::string>{"SIZE ok.txt", "RETR ok.txt"}));
  EXPECT_EQ(ReadFile(local_ / "ok.txt"), "fine");
  EXPECT_FALSE(Exists(root_.path() / "escape.txt"));
  // Counting the files catches a bad name saved under some altered name, which checking for
  // particular names would miss.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(local_)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
}

TEST_F(JobRun, UnreachableServerMakesFiveAttemptsAndNoLogout) {
  // A port that was free a moment ago: nobody listens there.
  std::uint16_t closed_port;
  {
    // The peer only serves to obtain a port number; leaving this block destroys it, and the port
    // is closed before the job runs.
    qftest::ScriptedFtpPeer gone;
    closed_port = gone.Port();
  }
  EXPECT_EQ(Run("[ZELT]\r\nServer=127.0.0.1:" + std::to_string(closed_port) +
                "\r\nLocal=" + local_.string() + "\r\nOperation=DL\r\n"),
            3);
  // There are two error lines, and the error file keeps the last. No logout line appears, since no
  // login succeeded.
  EXPECT_EQ(
      StampedMessages(),
      (std::vector<std::string>{
          "", "Inizializazione...", "Avvio connessione internet ...", "Ricerca Server in corso ...",
          "Tentativo di connessione N1 ...", "Tentativo di connessione N2 ...",
          "Tentativo di connessione N3 ...", "Tentativo di connessione N4 ...",
          "Tentativo di connessione N5 ...", "Errore: Connessione al server non riuscita!",
          "Errore: Verificare la connessione ad internet.", ""}));
  EXPECT_EQ(ErrorFileMessage(), "Verificare la connessione ad internet.");
}

TEST_F(JobRun, RefusedLoginIsRetriedFiveTimes) {
  // Three refusals for five possible attempts: the fourth finds the script used up and is
  // accepted, so the job returns 0.
  peer_.Script("PASS", {"530 Login incorrect.", "530 Login incorrect.", "530 Login incorrect."});
  EXPECT_EQ(Run(PlainIni("DL")), 0);
  const std::vector<std::string> m = StampedMessages();
  ASSERT_GE(m.size(), 8u);
  // N1 stands at index 4 of the log, as in Opening(), so N4 is at 4 + 3 = 7.
  EXPECT_EQ(m[7], "Tentativo di connessione N4 ...");
  EXPECT_EQ(m[8], "Disconnessione in corso ...");
}

TEST_F(JobRun, RefusedRemoteFolderGivesFourAndStillLogsOut) {
  peer_.Script("CWD", {"550 No such directory"});
  // An old marker with known text shows whether the job deleted or rewrote it; an absent one could
  // not tell.
  WriteFile(root_.path() / "ZELT3END.LOG", "from an earlier job");
  EXPECT_EQ(Run(PlainIni("DL")), 4);
  EXPECT_EQ(StampedMessages(), Join(Opening(), {"Errore: Percorso specificato non valido!",
                                                "Disconnessione in corso ...", ""}));
  EXPECT_EQ(peer_.Verbs().back(), "QUIT");
  // Markers are only touched once both folders are current.
  EXPECT_EQ(ReadFile(root_.path() / "ZELT3END.LOG"), "from an earlier job");
}

TEST_F(JobRun, EmptyOrMissingLocalFolderGivesFour) {
  for (const std::string& local : {std::string(), (root_.path() / "nowhere").string()}) {
    std::string ini = PlainIni("UL");
    // The pattern stops at the carriage return, so only the value of Local changes and the keys
    // after it stay intact.
    ini = std::regex_replace(ini, std::regex("Local=[^\r]*"), "Local=" + local);
    EXPECT_EQ(Run(ini), 4) << "Local='" << local << "'";
    EXPECT_EQ(ErrorFileMessage(), "Percorso specificato non valido!");
  }
}

TEST_F(JobRun, SyncWithFailingUploadStillDownloads) {
  WriteFile(local_ / "up.txt", "local bytes");
  peer_.files["down.txt"] = "remote bytes";
  peer_.listing = FileLine("down.txt", 12);
  peer_.Script("STOR", {"553 Could not create file."});
  // The upload's 5 remains the result although the download after it succeeds. The mixed case of
  // "Sy" is accepted too.
  EXPECT_EQ(Run(PlainIni("Sy")), 5);
  EXPECT_EQ(ReadFile(local_ / "down.txt"), "remote bytes");
  EXPECT_TRUE(Marker("ZELT3OK.LOG"));
  EXPECT_TRUE(Marker("ZELT3END.LOG"));
  EXPECT_EQ(ErrorFileMessage(), "Errore di trasmissione dati!");
}

TEST_F(JobRun, SyncWithBothFailingGivesSixAndBothLines) {
  WriteFile(local_ / "up.txt", "local bytes");
  peer_.listing = FileLine("down.txt", 12);  // listed, but RETR finds nothing
  peer_.Script("STOR", {"553 Could not create file."});
  // When both halves fail, the download's 6 is returned in place of the upload's 5, but the log
  // keeps both errors.
  EXPECT_EQ(Run(PlainIni("SY")), 6);
  EXPECT_EQ(StampedMessages(),
            Join(Opening(), {"Trasmissione - up.txt  0KB", "Errore: Errore di trasmissione dati!",
                             "Ricezione - down.txt  0KB", "Errore: Errore di ricezione dati!",
                             "Disconnessione in corso ...", ""}));
}

TEST_F(JobRun, OtherOperationsTransferNothingAndRefusedLogoutChangesNothing) {
  peer_.files["a.txt"] = "a";
  peer_.listing = FileLine("a.txt", 1);
  peer_.Script("QUIT", {"500 No"});
  for (const char* op : {"", "X", "DLX"}) {
    const int code = Run(PlainIni(op));
    if (std::string(op) == "DLX") {
      EXPECT_EQ(code, 0);  // only the first two characters count
      EXPECT_TRUE(Exists(local_ / "a.txt"));
    } else {
      EXPECT_EQ(code, 0) << op;
      EXPECT_FALSE(Exists(local_ / "a.txt")) << op;
      EXPECT_FALSE(Marker("ZELT3END.LOG")) << op;
    }
  }
  EXPECT_FALSE(Exists(err_path_));
}

TEST_F(JobRun, InvalidMaskFailsTheOperation) {
  peer_.files["a.txt"] = "a";
  peer_.listing = FileLine("a.txt", 1);
  // With a file on each side, both directions would have something to move, so the failures come
  // from the unclosed bracket in the mask. Each direction reports it with its own code, 6 or 5.
  WriteFile(local_ / "b.txt", "b");
  EXPECT_EQ(Run(PlainIni("DL", "Mask=[a\r\n")), 6);
  EXPECT_EQ(Run(PlainIni("UL", "Mask=[a\r\n")), 5);
  EXPECT_FALSE(Marker("ZELT3END.LOG"));
}

TEST_F(JobRun, SecondJobWithoutErrorRemovesTheErrorFileAndTheLogGrows) {
  EXPECT_EQ(RunPath((root_.path() / "absent.ini").string()), 1);
  ASSERT_TRUE(Exists(err_path_));
  // Marks where the second job's lines begin. The first job writes three, so the second starts at
  // index 3 with its blank line.
  const std::size_t first = StampedMessages().size();
  EXPECT_EQ(Run(PlainIni("DL")), 0);
  EXPECT_FALSE(Exists(err_path_));
  const std::vector<std::string> m = StampedMessages();
  EXPECT_GT(m.size(), first);
  EXPECT_EQ(m[first], "");
  EXPECT_EQ(m[first + 1], "Inizializazione...");
}

}  // namespace
