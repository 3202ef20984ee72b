// The job trace file: line forms, masking of secrets, and the job's wiring of the
// errors its steps catch.
#include "job/ZELTTrace.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "job/ZELTunit.h"
#include "platform/ascii_case.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace {

std::string TwoDigits(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

// Time of day with milliseconds: the trace is read for what happened when, and
// the time-outs of the components are whole seconds.
std::string TimeOfDay(TDateTime now) {
  int h = 0, m = 0, s = 0, ms = 0;
  plat::DecodeTime(now, h, m, s, ms);
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03d", h, m, s, ms);
  return b;
}

// Year-month-day: one form whatever the regional settings, so traces of different
// machines read alike.
std::string DateOf(TDateTime now) {
  int y = 0, mo = 0, d = 0;
  plat::DecodeDate(now, y, mo, d);
  return std::to_string(y) + "-" + TwoDigits(mo) + "-" + TwoDigits(d);
}

const char* const kMask = "****";

// Letters and digits, and every byte of a multi-byte character: what makes a word.
bool IsWordByte(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  return c >= 0x80 || std::isalnum(c) != 0;
}

// A host or address text as it stands before ":port": an IPv6 address in brackets.
std::string HostBeforePort(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

void TZELTTrace::Open(const std::string& FileName, const std::string& Secret) {
  file_ = FileName;
  secret_ = Secret;
}

void TZELTTrace::Close() {
  file_.clear();
  for (char& c : secret_) c = '\0';
  secret_.clear();
}

std::string TZELTTrace::Clean(const std::string& Text) const {
  const std::string t = MaskSecret(Text);
  std::string out;
  out.reserve(t.size());
  for (char ch : t) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string BlotOutSecret(const std::string& Text, const std::string& Secret) {
  if (Secret.empty()) return Text;
  // Only where the password stands as a token of its own (a server that echoes
  // it): no letter or digit touches it on either side. Blotting out every
  // occurrence would turn each "e" of every line into stars for the password "e",
  // which both ruins the text and tells what the password is.
  std::string out;
  std::size_t from = 0;
  const std::size_t n = Secret.size();
  for (std::size_t at = Text.find(Secret); at != std::string::npos; at = Text.find(Secret, at + 1)) {
    if (at < from) continue;
    // The password said twice in a row is one token too.
    std::size_t end = at + n;
    while (Text.compare(end, n, Secret) == 0) end += n;
    if ((at > 0 && IsWordByte(Text[at - 1])) || (end < Text.size() && IsWordByte(Text[end])))
      continue;
    out.append(Text, from, at - from);
    for (std::size_t k = at; k < end; k += n) out += kMask;
    from = end;
  }
  out.append(Text, from, std::string::npos);
  return out;
}

std::string TZELTTrace::MaskSecret(const std::string& Text) const { return BlotOutSecret(Text, secret_); }

void TZELTTrace::Write(char Kind, const std::string& Text) {
  if (!Active()) return;
  const TDateTime now = plat::Now();
  // Opened, appended to and closed for each line, like the activity log; a trace
  // that cannot be written is left out without a word.
  plat::AppendText(file_, TimeOfDay(now) + " " + Kind + " " + Text + "\r\n");
}

void TZELTTrace::Header(const std::string& Text) {
  if (!Active()) return;
  const TDateTime now = plat::Now();
  plat::AppendText(file_, "==== " + DateOf(now) + " " + TimeOfDay(now) + " " + Clean(Text) +
                              "\r\n");
}

void TZELTTrace::Sent(const std::string& Line) { Write('>', Clean(Line)); }

void TZELTTrace::Received(const std::string& Line) { Write('<', Clean(Line)); }

void TZELTTrace::DataConnection(const std::string& Address, std::uint16_t Port, bool Passive,
                                std::int64_t ByteCount) {
  Write('=', "data connection " + Clean(HostBeforePort(Address)) + ":" + std::to_string(Port) +
                 (Passive ? " passive" : " active") + ", " + std::to_string(ByteCount) +
                 " bytes");
}

void TZELTTrace::Failure(const std::string& Step, const std::string& ClassName,
                         const std::string& Message) {
  Write('!', Step + ": " + (ClassName.empty() ? std::string() : Clean(ClassName) + ": ") +
                 Clean(Message));
}

void TZELTTrace::Log(const std::string& Text) { Write('-', Clean(Text)); }

void TZELTTrace::Note(const std::string& Text) { Write('#', Clean(Text)); }

// ---------------------------------------------------------------- the job's side

void TMainForm::StartTrace(const std::string& ConfigPath) {
  const std::string path = ResolveTracePath(Config.Trace, plat::HostExePath());
  // The host reads the activity log, the error file and its INI file: a trace
  // named like one of them would write into it, so there is no trace then.
  for (const std::string& taken : {Config.LogFile, Config.ErrFile, ConfigPath})
    if (!path.empty() && plat::SameTextAscii(path, plat::NativePath(taken))) return;
  Trace.Open(path, Config.Pwd);
  if (!Trace.Active()) return;
  ReadKeysOnce();
  const std::string& mode = Keys_.trace_mode;
  Trace.Header("job: INI " + ConfigPath + ", server " + Config.Server + ", user " + Config.User +
               (Config.Pwd.empty() ? " (no password)" : " (password set)") + ", " +
               mode + ", operation " + Config.Operation +
               ", remote " + Config.Remote + ", local " + Config.Local + ", mask " +
               Config.Mask);
  // The session, made at the first login attempt, reports through the hooks the
  // form gives it (MakeSession).
}

void TMainForm::TraceFailure(const char* Step) {
  if (!Trace.Active()) return;
  // Called inside a catch handler: the error being handled is thrown again here
  // and caught by type, the common exception base first.
  try {
    throw;
  } catch (const Exception& e) {
    Trace.Failure(Step, e.ClassName(), e.Message);
  } catch (const std::bad_alloc& e) {
    Trace.Failure(Step, "std::bad_alloc", e.what());
  } catch (const std::exception& e) {
    Trace.Failure(Step, "std::exception", e.what());
  } catch (...) {
    Trace.Failure(Step, std::string(), "unknown error");
  }
}

void TMainForm::TraceNote(const std::string& Text) { Trace.Note(Text); }

void TMainForm::TraceEnd(std::int32_t ResultCode) {
  if (!Trace.Active()) return;
  Trace.Note("job ended, result code " + std::to_string(ResultCode));
  Trace.Close();
}
