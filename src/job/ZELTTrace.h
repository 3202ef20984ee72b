// The job trace: an optional second file, named by key `Trace` of the job's INI
// file, that tells why a job failed. It holds, per job, a stamped header line and
// then every command line sent and reply line received on the control connection,
// each data connection with its peer and byte count, the job's own log lines, and
// the class and message of every error at the step that caught it.
//
// Line forms (after a time of day with milliseconds):
//   > PASS ****                   a command line sent (secrets masked)
//   < 550 No such file            a reply line received
//   = data connection ...         a data connection that has ended
//   ! DownloadFiles: EmsServerError: 550 No such file
//                                 an error and the step that caught it
//   - Ricezione - a.txt  0KB      a line of the activity log
//   # job ended, result code 6    a note of the job's own
//
// The password never reaches the file: the argument of "PASS" and "ACCT" is
// always written as "****", and in every other line the configured password is
// blotted out wherever it stands as a token of its own (no letter or digit touching
// it), as when a server echoes it back; inside other words it is left, so a short
// password never turns the trace into stars nor shows where it occurs. Control characters of a line are written
// as \xHH, so a server cannot forge lines or send escape sequences to a terminal.
//
// Writing follows the activity log's rules: the file is opened for appending (never
// emptied), written and closed for every line, and a file that cannot be written is
// simply left out; the job never notices.
#pragma once
#include <cstdint>
#include <string>

// `Text` with `Secret` written as "****" wherever it stands as a token of its own
// (no letter or digit touching it); the same rule for every text that a person
// may read and a server may have put the password into.
std::string BlotOutSecret(const std::string& Text, const std::string& Secret);

class TZELTTrace {
 public:
  // Turns the trace on for one job: `FileName` is the file to append to (empty:
  // the trace stays off), `Secret` the text never to write (the password).
  void Open(const std::string& FileName, const std::string& Secret);
  // Off again; nothing more is written.
  void Close();
  bool Active() const { return !file_.empty(); }
  const std::string& FileName() const { return file_; }

  // The first line of a job's part: date and time, the INI file and what the job
  // is about to do.
  void Header(const std::string& Text);
  void Sent(const std::string& Line);
  void Received(const std::string& Line);
  // A data connection has ended. `Passive`: the client opened it.
  void DataConnection(const std::string& Address, std::uint16_t Port, bool Passive,
                      std::int64_t ByteCount);
  // An error that `Step` caught: its class name (empty when unknown) and message.
  void Failure(const std::string& Step, const std::string& ClassName,
               const std::string& Message);
  // A line of the activity log, as the job logged it.
  void Log(const std::string& Text);
  // Any other line of the job's own.
  void Note(const std::string& Text);

  // What a line becomes in the file (exposed for tests): masking and escaping.
  // A sent line comes with the protocol's own secrets (the argument of FTP's
  // "PASS" and "ACCT") masked already (TraceableCommandLine).
  std::string MaskSecret(const std::string& Text) const;
  std::string Clean(const std::string& Text) const;

 private:
  void Write(char Kind, const std::string& Text);

  std::string file_;
  std::string secret_;
};
