// A scripted dial-up service for tests: the eight "rasapi32.dll" functions over a
// phonebook and a list of connections that the test gives, with dial progress
// posted as "RASDIALEVENT" messages from the thread's message pump (timers), never
// from another thread.
//
// POSIX: the module is registered in-process under "rasapi32.dll".
// Win32: the module is a real DLL named rasapi32.dll (tests/ras/win32_module)
// placed beside the test program and loaded in preference to Wine's own; the
// session talks to it through its exported ScriptedRas_Configure/_Report.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scripted_ras {

struct Connection {
  std::uint32_t handle = 0;
  std::string entry;
  std::string ip;  // empty: no PPP IP projection
};

struct DialStep {
  std::uint32_t state = 0;
  std::uint32_t error = 0;
};

struct Script {
  std::vector<std::string> entries;        // the phonebook, in this order
  std::vector<Connection> connections;     // connections up before any dial
  bool stored_password = false;            // entries store a password
  std::vector<DialStep> dial_steps;        // posted one by one after RasDialA
  unsigned step_ms = 20;                   // pause before each step
  std::uint32_t dial_handle = 0x5001;      // handle RasDialA hands out
  std::string dial_ip = "10.0.0.2";        // IP of a dialed connection once up
  std::map<std::uint32_t, std::string> error_texts;  // RasGetErrorStringA
  // A forced result for a function ("RasDialA" -> 633 ...); 0 is not forced.
  std::map<std::string, std::uint32_t> results;
  // String resources (POSIX only; the Win32 DLL has a fixed string table:
  // kScriptedString131).
  std::map<unsigned, std::string> strings;
};

// The dial: states 0, 2, 5, 14, then connected.
std::vector<DialStep> FullDial();

// What the module saw.
struct Record {
  std::vector<std::string> calls;  // function names in call order
  std::vector<std::uint32_t> hangups;
  std::string dial_entry;
  std::string dial_password;
  std::uint32_t dial_notifier_kind = 0;
  std::uint32_t dial_params_size = 0;
  bool set_params_called = false;
  std::int32_t set_params_remove = 0;
  std::string set_params_password;
  std::uint32_t enum_entries_size = 0;      // buffer size offered
  std::uint32_t enum_entries_rec_size = 0;  // first record's size field
  std::uint32_t enum_conns_size = 0;
  std::uint32_t enum_conns_rec_size = 0;
  std::uint32_t projection_number = 0;
  std::uint32_t projection_rec_size = 0;
  std::vector<Connection> connections;  // connections up now
  int Count(const std::string& function) const;
};

// The status text string resource 131 that the module always offers.
constexpr const char* kScriptedString131 = "Scripted: user verified";

// Puts the scripted module in place for its lifetime; a new Configure resets it.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // False when the module could not be put in place (Win32: DLL not found).
  bool ok() const { return ok_; }
  void Configure(const Script& script);
  Record Report() const;

 private:
  bool ok_ = false;
  // The scripted module, loaded by the Win32 session only.
  [[maybe_unused]] std::uintptr_t module_ = 0;
};

// Text forms shared by the session and the module.
std::string EncodeScript(const Script& script);
Record DecodeRecord(const std::string& text);

}  // namespace scripted_ras
