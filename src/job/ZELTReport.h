// The job report (key Report): at the end of a job, one JSON document that says
// what the job did, for a program to read (a monitor, a scheduler's check). It is
// written whole or not at all: under a hidden temporary name in the report's
// folder, renamed onto the report's name once complete, so a reader only ever
// finds the last job's whole report or the one before it.
//
// The document (version 1; README.md and the man page give the schema):
//   version, job, start, end, host, protocol, operation,
//   result {code, meaning}, login {ok, cause}, errors [{line, cause}],
//   files [{name, name_bytes?, direction, bytes, outcome, why, cause, deleted,
//   moved_to}], nothing_matched {mask, where [{side, folder}]} or null, totals.
// Strings are UTF-8: the job's texts in the system's code page are converted, and
// a byte that is no part of a valid UTF-8 sequence becomes U+FFFD; a file name
// with such bytes also gets "name_bytes", its exact bytes in hexadecimal.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "job/ZELTSummary.h"

// The current time in whole seconds since 1970 UTC.
std::int64_t NowUtcSeconds();

// One file the job took up.
struct TReportFile {
  std::string name;
  bool upload = false;
  std::int64_t bytes = -1;  // -1: not known
  // "sent", "received", "skipped", "kept" (received, left in Local), "failed".
  std::string outcome;
  std::string why;      // skipped, kept: why
  std::string cause;    // failed (or a later step of the file failed): the cause
  std::string deleted;  // "local" (sent, DeleteC), "server" (received, DeleteS) or ""
  std::string movedTo;  // the inbox file it was moved to, or ""
};

// An error line of the job and the cause shown under it.
struct TReportError {
  std::string line;
  std::string cause;
};

struct TZELTReport {
  std::string job;                          // the INI file read
  std::int64_t startUtc = NowUtcSeconds();  // the job's window was made
  std::string host;                         // the Server value
  std::string protocol;  // "FTP", "FTPS explicit", "FTPS implicit", "SFTP" or "unknown"
  std::string operation;
  bool loginTried = false;  // the job got as far as the login
  bool loggedIn = false;
  std::string loginCause;
  std::vector<TReportError> errors;
  std::vector<TReportFile> files;
  // Whether the texts are in the system's code page (converted to UTF-8).
  bool codePage = true;
};

// "2027-01-04T07:34:13Z".
std::string IsoUtc(std::int64_t seconds);
// `text` as a JSON string, quotes included (see the header comment for the bytes).
std::string JsonString(const std::string& text);
// Whether `text` is valid UTF-8 throughout.
bool ValidUtf8(const std::string& text);
// The whole document.
std::string ReportJson(const TZELTReport& report, const TJobTally& tally, std::int64_t endUtc,
                       std::int32_t code);
