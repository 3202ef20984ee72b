// The scripted dial-up service. One file serves three builds:
//  - QF_SCRIPTED_RAS_DLL: the Win32 DLL rasapi32.dll (engine + Windows timers +
//    exports, see tests/ras/win32_module);
//  - POSIX test support: the engine registered in-process under "rasapi32.dll";
//  - Win32 test support: the session that drives the DLL through its exports.
#include "scripted_ras.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "ras/msRasAPI.h"

#if defined(QF_SCRIPTED_RAS_DLL)
#include <windows.h>
// Defined in the two builds that hold the engine. The Win32 test build leaves it undefined and
// compiles just the text forms and the session.
#define QF_SCRIPTED_ENGINE 1
#elif !defined(_WIN32)
#include "platform/message_pump.h"
#include "platform/modules.h"
#define QF_SCRIPTED_ENGINE 1
#else
#include "platform/modules.h"
#endif

namespace scripted_ras {

// A dial that succeeds. The last step matters most: NextStep adds the connection when it meets
// RASCS_Connected with error 0.
std::vector<DialStep> FullDial() {
  return {{msras::RASCS_OpenPort, 0},
          {msras::RASCS_ConnectDevice, 0},
          {msras::RASCS_Authenticate, 0},
          {msras::RASCS_Authenticated, 0},
          {msras::RASCS_Connected, 0}};
}

// Matches the exact exported name, such as "RasDialA" with its suffix. The engine logs a call
// before it looks at forced results or arguments, so failed calls count too.
int Record::Count(const std::string& function) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), function));
}

// ---------------------------------------------------------------------------
// Text forms: one item a line, fields split by tabs; tabs, line ends and
// backslashes inside a field are escaped.

namespace {

// After this a field holds no raw tab or line end, so Lines can split the text first and unescape
// afterwards. The backslash itself must be doubled, or a field holding a backslash and a "t" would
// come back as a tab.
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Reverses Escape. An escaped character other than t, n or r stands for itself, which is how a
// doubled backslash becomes one. A lone backslash at the very end is kept.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits into lines and fields before unescaping. Even an empty line yields one empty field, so
// the decoders may read f[0] without a check.
std::vector<std::vector<std::string>> Lines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      std::size_t tab = line.find('\t', start);
      // On the last field tab is npos, and the huge count that results makes substr run to the end
      // of the line.
      fields.push_back(Unescape(line.substr(start, tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    lines.push_back(fields);
  }
  return lines;
}

// Builds one line at a time: Item writes the key, each << puts a tab before its value, End closes
// the line. The key is written unescaped, so it must hold no tab, line end or backslash.
class Writer {
 public:
  Writer& Item(const std::string& key) {
    out_ << key;
    return *this;
  }
  Writer& operator<<(const std::string& v) {
    out_ << '\t' << Escape(v);
    return *this;
  }
  Writer& operator<<(std::uint64_t v) {
    out_ << '\t' << v;
    return *this;
  }
  void End() { out_ << '\n'; }
  std::string Text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// A missing field reads as 0, but a field that is present must be a number: std::stoul throws on
// other text, including an empty field.
std::uint32_t Num(const std::vector<std::string>& f, std::size_t i) {
  return i < f.size() ? static_cast<std::uint32_t>(std::stoul(f[i])) : 0;
}
std::string Str(const std::vector<std::string>& f, std::size_t i) {
  return i < f.size() ? f[i] : std::string();
}

void WriteConnections(Writer& w, const std::vector<Connection>& conns) {
  for (const Connection& c : conns) {
    w.Item("conn") << c.handle << c.entry << c.ip;
    w.End();
  }
}

}  // namespace

// Lists become one line per element in their own order, which keeps the dial steps in sequence; an
// empty list writes nothing. Keys and field order must match DecodeScript.
std::string EncodeScript(const Script& s) {
  Writer w;
  for (const std::string& e : s.entries) {
    w.Item("entry") << e;
    w.End();
  }
  WriteConnections(w, s.connections);
  w.Item("stored_password") << std::uint64_t(s.stored_password ? 1 : 0);
  w.End();
  for (const DialStep& st : s.dial_steps) {
    w.Item("step") << st.state << st.error;
    w.End();
  }
  w.Item("step_ms") << std::uint64_t(s.step_ms);
  w.End();
  w.Item("dial_handle") << s.dial_handle;
  w.End();
  w.Item("dial_ip") << s.dial_ip;
  w.End();
  for (const auto& t : s.error_texts) {
    w.Item("error_text") << t.first << t.second;
    w.End();
  }
  for (const auto& r : s.results) {
    w.Item("result") << r.first << r.second;
    w.End();
  }
  for (const auto& t : s.strings) {
    w.Item("string") << std::uint64_t(t.first) << t.second;
    w.End();
  }
  return w.Text();
}

// Lines with an unknown key are skipped, and values without a line keep what Script starts with,
// except dial_ip. Empty text is therefore a valid script, used to reset the engine.
[[maybe_unused]] static Script DecodeScript(const std::string& text) {
  Script s;
  // A text without a dial_ip line must give an empty address, whatever Script starts with.
  s.dial_ip.clear();
  for (const auto& f : Lines(text)) {
    const std::string& k = f[0];
    if (k == "entry") s.entries.push_back(Str(f, 1));
    else if (k == "conn") s.connections.push_back({Num(f, 1), Str(f, 2), Str(f, 3)});
    else if (k == "stored_password") s.stored_password = Num(f, 1) != 0;
    else if (k == "step") s.dial_steps.push_back({Num(f, 1), Num(f, 2)});
    else if (k == "step_ms") s.step_ms = Num(f, 1);
    else if (k == "dial_handle") s.dial_handle = Num(f, 1);
    else if (k == "dial_ip") s.dial_ip = Str(f, 1);
    else if (k == "error_text") s.error_texts[Num(f, 1)] = Str(f, 2);
    else if (k == "result") s.results[Str(f, 1)] = Num(f, 2);
    else if (k == "string") s.strings[Num(f, 1)] = Str(f, 2);
  }
  return s;
}

// Counterpart of DecodeRecord, which reads the values by position: a field added in the middle of
// a line shifts the indexes there.
[[maybe_unused]] static std::string EncodeRecord(const Record& r) {
  Writer w;
  for (const std::string& c : r.calls) {
    w.Item("call") << c;
    w.End();
  }
  for (std::uint32_t h : r.hangups) {
    w.Item("hangup") << h;
    w.End();
  }
  w.Item("dial") << r.dial_entry << r.dial_password << r.dial_notifier_kind
                 << r.dial_params_size;
  w.End();
  // The signed flag goes through 32 bits unsigned, so -1 is written as 4294967295 and DecodeRecord
  // casts it back to -1. Widened directly it would be 18446744073709551615, which std::stoul
  // cannot return where unsigned long has 32 bits.
  w.Item("set_params") << std::uint64_t(r.set_params_called ? 1 : 0)
                       << std::uint64_t(static_cast<std::uint32_t>(r.set_params_remove))
                       << r.set_params_password;
  w.End();
  w.Item("sizes") << r.enum_entries_size << r.enum_entries_rec_size << r.enum_conns_size
                  << r.enum_conns_rec_size << r.projection_number << r.projection_rec_size;
  w.End();
  WriteConnections(w, r.connections);
  return w.Text();
}

// Rebuilds the lists by appending in line order, so the order of the calls survives the trip. The
// indexes follow the order in which EncodeRecord writes the fields, with the key at 0.
Record DecodeRecord(const std::string& text) {
  Record r;
  for (const auto& f : Lines(text)) {
    const std::string& k = f[0];
    if (k == "call") r.calls.push_back(Str(f, 1));
    else if (k == "hangup") r.hangups.push_back(Num(f, 1));
    else if (k == "dial") {
      r.dial_entry = Str(f, 1);
      r.dial_password = Str(f, 2);
      r.dial_notifier_kind = Num(f, 3);
      r.dial_params_size = Num(f, 4);
    } else if (k == "set_params") {
      r.set_params_called = Num(f, 1) != 0;
      r.set_params_remove = static_cast<std::int32_t>(Num(f, 2));
      r.set_params_password = Str(f, 3);
    } else if (k == "sizes") {
      r.enum_entries_size = Num(f, 1);
      r.enum_entries_rec_size = Num(f, 2);
      r.enum_conns_size = Num(f, 3);
      r.enum_conns_rec_size = Num(f, 4);
      r.projection_number = Num(f, 5);
      r.projection_rec_size = Num(f, 6);
    } else if (k == "conn") {
      r.connections.push_back({Num(f, 1), Str(f, 2), Str(f, 3)});
    }
  }
  return r;
}

// ---------------------------------------------------------------------------
// The engine: the eight functions over the script.

#if defined(QF_SCRIPTED_ENGINE)

namespace engine {

using msras::DWORD;

constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorCannotFindPhonebookEntry = 623;
constexpr DWORD kErrorInvalidSize = 632;

// Hooks of the build: post a notification, run NextStep after `ms` from the pump.
void PostDialEvent(void* notifier, DWORD state, DWORD error);
// At most one step is pending at a time. Both builds turn a delay of 0 into 1 ms, so a step runs
// from the message loop and not inside the call that scheduled it.
void ScheduleStep(unsigned ms);
void CancelStep();

// The script stays as configured, while record.connections is the live list that dialing and
// hanging up change. next_step is the index of the step to play next and has meaning only while
// dialing is true. The notifier is kept as an opaque value for PostDialEvent.
struct State {
  Script script;
  Record record;
  bool dialing = false;
  std::size_t next_step = 0;
  void* notifier = nullptr;
};

State& G() {
  static State state;
  return state;
}

// Starts afresh: the pending step is cancelled, then the script, record and dial state are
// replaced together, so nothing of an earlier script carries over.
void Configure(const std::string& text) {
  CancelStep();
  G() = State{};
  G().script = DecodeScript(text);
  // The live list starts as a copy, because the engine adds and removes connections there and
  // leaves the script alone.
  G().record.connections = G().script.connections;
}

std::string Report() { return EncodeRecord(G().record); }

// A forced result of a function, or 0.
DWORD Forced(const char* name) {
  // A result of 0 in the script has the same effect as no entry: the function runs its normal
  // course.
  auto it = G().script.results.find(name);
  return it == G().script.results.end() ? 0 : it->second;
}

// Zero-fills the field and cuts the text to capacity - 1, so the result is terminated: a
// 20-character text in a field of 16 keeps 15. The capacity must be at least 1, since 0 - 1 would
// wrap to a huge count.
void Copy(char* field, std::size_t capacity, const std::string& text) {
  std::memset(field, 0, capacity);
  std::memcpy(field, text.data(), std::min(text.size(), capacity - 1));
}

// Drops all connections with this handle; an unknown handle changes nothing.
void RemoveConnection(DWORD handle) {
  auto& c = G().record.connections;
  c.erase(std::remove_if(c.begin(), c.end(),
                         [&](const Connection& x) { return x.handle == handle; }),
          c.end());
}

// Plays one step per timer event and arms the timer for the next. With FullDial it runs five
// times: four steps post and reschedule, the fifth adds the connection, posts, and ends the dial
// with no timer left.
void NextStep() {
  State& g = G();
  // Also the way out for a script without steps: the dial is accepted, yet no notification
  // follows.
  if (!g.dialing || g.next_step >= g.script.dial_steps.size()) {
    g.dialing = false;
    return;
  }
  DialStep step = g.script.dial_steps[g.next_step++];
  // The list is changed before the event is posted, so a program reacting to RASCS_Connected
  // already finds the connection through RasEnumConnectionsA and can ask for its address.
  if (step.error == 0 && step.state == msras::RASCS_Connected)
    g.record.connections.push_back({g.script.dial_handle, g.record.dial_entry, g.script.dial_ip});
  // A failed step also takes away a connection listed earlier under the dial handle, as when a
  // script connects first and reports an error later.
  if (step.error != 0) RemoveConnection(g.script.dial_handle);
  PostDialEvent(g.notifier, step.state, step.error);
  // An error ends the dial even when steps remain in the script.
  if (step.error != 0 || g.next_step >= g.script.dial_steps.size()) {
    g.dialing = false;
    return;
  }
  ScheduleStep(g.script.step_ms);
}

// Checks in a fixed order: log the call, forced result, null pointers, record size, buffer size.
// The caller must set dwSize in the first record even when it only wants to learn the needed size,
// and a null buffer is refused.
DWORD QF_STDCALL RasEnumEntriesA(const char*, const char*, msras::RASENTRYNAMEA* buf, DWORD* cb,
                                 DWORD* count) {
  State& g = G();
  g.record.calls.push_back("RasEnumEntriesA");
  if (DWORD r = Forced("RasEnumEntriesA")) return r;
  if (buf == nullptr || cb == nullptr || count == nullptr) return kErrorInvalidParameter;
  // Noted before the check, so a test can see the sizes a caller passed even when they are
  // refused. A later call overwrites them.
  g.record.enum_entries_size = *cb;
  g.record.enum_entries_rec_size = buf->dwSize;
  if (buf->dwSize != msras::kRasEntryNameSize) return kErrorInvalidSize;
  const auto& names = g.script.entries;
  DWORD needed = static_cast<DWORD>(names.size() * sizeof(msras::RASENTRYNAMEA));
  *count = static_cast<DWORD>(names.size());
  // The needed size goes back through cb, and count is already set, so the caller can allocate and
  // call again. With three names and room for one, it gets the size of three records and no names.
  // With no names, 0 bytes are needed and the call succeeds.
  if (*cb < needed) {
    *cb = needed;
    return msras::ERROR_BUFFER_TOO_SMALL;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    buf[i].dwSize = msras::kRasEntryNameSize;
    Copy(buf[i].szEntryName, sizeof buf[i].szEntryName, names[i]);
  }
  return 0;
}

// Same protocol as RasEnumEntriesA, but over the live list, so the answer changes as a dial
// connects, fails or is hung up.
DWORD QF_STDCALL RasEnumConnectionsA(msras::RASCONNA* buf, DWORD* cb, DWORD* count) {
  State& g = G();
  g.record.calls.push_back("RasEnumConnectionsA");
  if (DWORD r = Forced("RasEnumConnectionsA")) return r;
  if (buf == nullptr || cb == nullptr || count == nullptr) return kErrorInvalidParameter;
  g.record.enum_conns_size = *cb;
  g.record.enum_conns_rec_size = buf->dwSize;
  if (buf->dwSize != msras::kRasConnSize) return kErrorInvalidSize;
  const auto& conns = g.record.connections;
  DWORD needed = static_cast<DWORD>(conns.size() * sizeof(msras::RASCONNA));
  *count = static_cast<DWORD>(conns.size());
  if (*cb < needed) {
    *cb = needed;
    return msras::ERROR_BUFFER_TOO_SMALL;
  }
  for (std::size_t i = 0; i < conns.size(); ++i) {
    buf[i].dwSize = msras::kRasConnSize;
    buf[i].hrasconn = conns[i].handle;
    Copy(buf[i].szEntryName, sizeof buf[i].szEntryName, conns[i].entry);
    Copy(buf[i].szDeviceType, sizeof buf[i].szDeviceType, "modem");
    Copy(buf[i].szDeviceName, sizeof buf[i].szDeviceName, "Scripted modem");
  }
  return 0;
}

// Answers only for the IP projection. The handle is looked up in the live list, so the dial handle
// gives kErrorInvalidHandle until its RASCS_Connected step has run, unless the script listed it
// from the start.
DWORD QF_STDCALL RasGetProjectionInfoA(msras::HRASCONN conn, DWORD projection, void* buf,
                                       DWORD* cb) {
  State& g = G();
  g.record.calls.push_back("RasGetProjectionInfoA");
  if (DWORD r = Forced("RasGetProjectionInfoA")) return r;
  if (buf == nullptr || cb == nullptr) return kErrorInvalidParameter;
  auto* ip = static_cast<msras::RASPPPIPA*>(buf);
  g.record.projection_number = projection;
  g.record.projection_rec_size = ip->dwSize;
  if (projection != msras::RASP_PppIp || *cb < msras::kRasPppIpSize ||
      ip->dwSize != msras::kRasPppIpSize)
    return kErrorInvalidSize;
  for (const Connection& c : g.record.connections) {
    if (c.handle == conn) {
      ip->dwError = 0;
      Copy(ip->szIpAddress, sizeof ip->szIpAddress, c.ip);
      return 0;
    }
  }
  return kErrorInvalidHandle;
}

// The entry must be among the script's entries. The number and user name are fixed; the password
// and its flag both follow stored_password, so an empty password comes with a flag of 0.
DWORD QF_STDCALL RasGetEntryDialParamsA(const char*, msras::RASDIALPARAMSA* params,
                                        msras::BOOL* password_retrieved) {
  State& g = G();
  g.record.calls.push_back("RasGetEntryDialParamsA");
  if (DWORD r = Forced("RasGetEntryDialParamsA")) return r;
  if (params == nullptr || password_retrieved == nullptr) return kErrorInvalidParameter;
  if (params->dwSize != msras::kRasDialParamsSize) return kErrorInvalidSize;
  // The scan stops at the first NUL or after 257 characters, so a field without a terminator is
  // not read past that length.
  std::string name(params->szEntryName,
                   std::find(params->szEntryName, params->szEntryName + 257, '\0'));
  if (std::find(g.script.entries.begin(), g.script.entries.end(), name) == g.script.entries.end())
    return kErrorCannotFindPhonebookEntry;
  Copy(params->szPhoneNumber, sizeof params->szPhoneNumber, "0123456789");
  Copy(params->szUserName, sizeof params->szUserName, "dialuser");
  Copy(params->szPassword, sizeof params->szPassword, g.script.stored_password ? "stored" : "");
  *password_retrieved = g.script.stored_password ? 1 : 0;
  return 0;
}

// Records the arguments of the latest call and stores nothing: RasGetEntryDialParamsA keeps
// answering from the script afterwards. Neither the entry name nor dwSize is checked.
DWORD QF_STDCALL RasSetEntryDialParamsA(const char*, msras::RASDIALPARAMSA* params,
                                        msras::BOOL remove_password) {
  State& g = G();
  g.record.calls.push_back("RasSetEntryDialParamsA");
  if (DWORD r = Forced("RasSetEntryDialParamsA")) return r;
  if (params == nullptr) return kErrorInvalidParameter;
  g.record.set_params_called = true;
  g.record.set_params_remove = remove_password;
  g.record.set_params_password.assign(
      params->szPassword, std::find(params->szPassword, params->szPassword + 257, '\0'));
  return 0;
}

// Returns at once; the dial itself is played by NextStep from the message loop, beginning step_ms
// later. The handle is handed out now, but joins the connections only at RASCS_Connected.
DWORD QF_STDCALL RasDialA(void*, const char*, msras::RASDIALPARAMSA* params, DWORD notifier_kind,
                          void* notifier, msras::HRASCONN* conn) {
  State& g = G();
  g.record.calls.push_back("RasDialA");
  if (params == nullptr || conn == nullptr) return kErrorInvalidParameter;
  g.record.dial_entry.assign(params->szEntryName,
                             std::find(params->szEntryName, params->szEntryName + 257, '\0'));
  g.record.dial_password.assign(params->szPassword,
                                std::find(params->szPassword, params->szPassword + 257, '\0'));
  g.record.dial_notifier_kind = notifier_kind;
  g.record.dial_params_size = params->dwSize;
  *conn = g.script.dial_handle;
  // Comes after the record and the handle are filled in, so a forced failure still shows what was
  // dialed and leaves the caller a handle to hang up. No step is scheduled then.
  if (DWORD r = Forced("RasDialA")) return r;
  // A second dial takes over: it replaces the notifier and starts again from step 0.
  g.notifier = notifier;
  g.dialing = true;
  g.next_step = 0;
  ScheduleStep(g.script.step_ms);
  return 0;
}

// Ends a dial in progress or drops a connection. It does not consult the forced results, and the
// handle is logged even when it is unknown.
DWORD QF_STDCALL RasHangUpA(msras::HRASCONN conn) {
  State& g = G();
  g.record.calls.push_back("RasHangUpA");
  g.record.hangups.push_back(conn);
  // Without this the remaining steps would still post events and could connect a handle that was
  // already hung up.
  if (conn == g.script.dial_handle && g.dialing) {
    g.dialing = false;
    CancelStep();
  }
  // Must be worked out before the removal, after which the handle would look unknown.
  bool known = std::any_of(g.record.connections.begin(), g.record.connections.end(),
                           [&](const Connection& c) { return c.handle == conn; });
  RemoveConnection(conn);
  // The dial handle is accepted even when it is not connected, as after a failed or unfinished
  // dial. Other handles succeed only if they were in the list.
  return known || conn == g.script.dial_handle ? 0 : kErrorInvalidHandle;
}

// Knows only the texts given in the script; for another code the buffer is left untouched. A text
// too long for the buffer is cut and still terminated.
DWORD QF_STDCALL RasGetErrorStringA(unsigned code, char* buf, DWORD size) {
  State& g = G();
  g.record.calls.push_back("RasGetErrorStringA");
  if (buf == nullptr || size == 0) return kErrorInvalidParameter;
  auto it = g.script.error_texts.find(code);
  if (it == g.script.error_texts.end()) return kErrorInvalidParameter;
  Copy(buf, size, it->second);
  return 0;
}

}  // namespace engine

#endif  // QF_SCRIPTED_ENGINE

}  // namespace scripted_ras

// ---------------------------------------------------------------------------
// The three builds.

#if defined(QF_SCRIPTED_RAS_DLL)

namespace scripted_ras::engine {

// Identifier of the pending timer, 0 when there is none.
static UINT_PTR g_timer = 0;

// A Windows timer repeats until it is killed, so it is cancelled first to act as a one-shot. The
// order matters: NextStep may arm a new timer, which a later CancelStep would kill.
static void CALLBACK StepTimer(HWND, UINT, UINT_PTR, ::DWORD) {
  CancelStep();
  NextStep();
}

// Registering the same name gives the same message number in the receiving program. The state
// travels in wParam and the error in lParam, and posting means the receiver handles it later, not
// within NextStep.
void PostDialEvent(void* notifier, DWORD state, DWORD error) {
  static const UINT message = RegisterWindowMessageA(msras::kDialEventMessageName);
  PostMessageA(static_cast<HWND>(notifier), message, state, static_cast<LPARAM>(error));
}

// A thread timer with a callback: it runs from whatever message loop the
// thread is in, like the notifications of the real service.
void ScheduleStep(unsigned ms) {
  // Without a window, SetTimer ignores the given identifier and creates a new timer, so the old
  // one has to be killed or both would run.
  CancelStep();
  g_timer = SetTimer(nullptr, 0, ms == 0 ? 1 : ms, StepTimer);
}

void CancelStep() {
  if (g_timer != 0) KillTimer(nullptr, g_timer);
  g_timer = 0;
}

}  // namespace scripted_ras::engine

using RDWORD = msras::DWORD;

// Exported under their plain names through the .def file.
extern "C" {
void ScriptedRas_Configure(const char* script) {
  scripted_ras::engine::Configure(script != nullptr ? script : "");
}
// Copies the record's text (NUL-terminated) when it fits; returns its length.
int ScriptedRas_Report(char* buffer, int size) {
  std::string text = scripted_ras::engine::Report();
  // The terminator needs one extra byte: a text of 10 characters is copied only when size is at
  // least 11. Otherwise the buffer stays untouched and the returned length tells the caller what
  // to allocate.
  if (buffer != nullptr && size > static_cast<int>(text.size())) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  return static_cast<int>(text.size());
}
// This and the exports below pass their arguments on in order. The full engine:: name is needed to
// reach the engine's function and not the export of the same name.
RDWORD __stdcall RasEnumEntriesA(const char* a, const char* b, msras::RASENTRYNAMEA* c, RDWORD* d,
                                RDWORD* e) {
  return scripted_ras::engine::RasEnumEntriesA(a, b, c, d, e);
}
RDWORD __stdcall RasEnumConnectionsA(msras::RASCONNA* a, RDWORD* b, RDWORD* c) {
  return scripted_ras::engine::RasEnumConnectionsA(a, b, c);
}
RDWORD __stdcall RasGetProjectionInfoA(msras::HRASCONN a, RDWORD b, void* c, RDWORD* d) {
  return scripted_ras::engine::RasGetProjectionInfoA(a, b, c, d);
}
RDWORD __stdcall RasGetEntryDialParamsA(const char* a, msras::RASDIALPARAMSA* b, msras::BOOL* c) {
  return scripted_ras::engine::RasGetEntryDialParamsA(a, b, c);
}
RDWORD __stdcall RasSetEntryDialParamsA(const char* a, msras::RASDIALPARAMSA* b, msras::BOOL c) {
  return scripted_ras::engine::RasSetEntryDialParamsA(a, b, c);
}
RDWORD __stdcall RasDialA(void* a, const char* b, msras::RASDIALPARAMSA* c, RDWORD d, void* e,
                         msras::HRASCONN* f) {
  return scripted_ras::engine::RasDialA(a, b, c, d, e, f);
}
RDWORD __stdcall RasHangUpA(msras::HRASCONN a) { return scripted_ras::engine::RasHangUpA(a); }
RDWORD __stdcall RasGetErrorStringA(unsigned a, char* b, RDWORD c) {
  return scripted_ras::engine::RasGetErrorStringA(a, b, c);
}
}

#elif !defined(_WIN32)

namespace scripted_ras {

namespace engine {

// Window that receives the step timer; 0 outside a session, when ScheduleStep and CancelStep do
// nothing.
static plat::WindowHandle g_window = 0;
constexpr std::uintptr_t kStepTimer = 1;

void PostDialEvent(void* notifier, DWORD state, DWORD error) {
  plat::PostMessage(reinterpret_cast<plat::WindowHandle>(notifier),
                    plat::RegisterWindowMessage(msras::kDialEventMessageName), state,
                    static_cast<plat::LParam>(error));
}

void ScheduleStep(unsigned ms) {
  if (g_window != 0) plat::SetTimer(g_window, kStepTimer, ms == 0 ? 1 : ms);
}

void CancelStep() {
  if (g_window != 0) plat::KillTimer(g_window, kStepTimer);
}

}  // namespace engine

namespace {

// Static, so the table registered by address outlives any one session. Sessions share it, as they
// share the engine state and g_window, so only one may exist at a time.
plat::ModuleExports& Exports() {
  static plat::ModuleExports exports;
  return exports;
}

}  // namespace

Session::Session() {
  engine::g_window = plat::AllocateHWnd(
      [](plat::WindowHandle wnd, std::uint32_t msg, plat::WParam wp, plat::LParam lp) {
        // Cancel first, then step: NextStep may arm the same timer again, and cancelling
        // afterwards would stop the dial.
        if (msg == plat::WM_TIMER && wp == engine::kStepTimer) {
          engine::CancelStep();
          engine::NextStep();
          return plat::LResult(0);
        }
        return plat::DefWindowProc(wnd, msg, wp, lp);
      });
  engine::Configure("");
  auto& f = Exports().functions;
  f.clear();
  // The keys are the names a program looks up, so they must be spelled exactly like the real
  // exports.
  f["RasEnumEntriesA"] = reinterpret_cast<void*>(&engine::RasEnumEntriesA);
  f["RasEnumConnectionsA"] = reinterpret_cast<void*>(&engine::RasEnumConnectionsA);
  f["RasGetProjectionInfoA"] = reinterpret_cast<void*>(&engine::RasGetProjectionInfoA);
  f["RasGetEntryDialParamsA"] = reinterpret_cast<void*>(&engine::RasGetEntryDialParamsA);
  f["RasSetEntryDialParamsA"] = reinterpret_cast<void*>(&engine::RasSetEntryDialParamsA);
  f["RasDialA"] = reinterpret_cast<void*>(&engine::RasDialA);
  f["RasHangUpA"] = reinterpret_cast<void*>(&engine::RasHangUpA);
  f["RasGetErrorStringA"] = reinterpret_cast<void*>(&engine::RasGetErrorStringA);
  Exports().strings = {{131, kScriptedString131}};
  plat::RegisterModule(msras::kRasLibraryName, &Exports());
  ok_ = engine::g_window != 0;
}

// The module is unregistered before the engine is torn down. CancelStep has to run while g_window
// is still set, since with 0 it would skip the timer; the final Configure then just clears the
// state.
Session::~Session() {
  plat::RegisterModule(msras::kRasLibraryName, nullptr);
  engine::CancelStep();
  plat::DeallocateHWnd(engine::g_window);
  engine::g_window = 0;
  engine::Configure("");
}

// Goes through the text form even within one process, so the encoding is exercised here as it is
// with the DLL.
void Session::Configure(const Script& script) {
  engine::Configure(EncodeScript(script));
  // Resets the table before applying the script, so strings of an earlier script vanish and a
  // script may still override 131.
  Exports().strings = {{131, kScriptedString131}};
  for (const auto& s : script.strings) Exports().strings[s.first] = s.second;
  plat::RegisterModule(msras::kRasLibraryName, &Exports());
}

Record Session::Report() const { return DecodeRecord(engine::Report()); }

}  // namespace scripted_ras

#else  // Win32 test programs: the DLL beside the program is the module.

namespace scripted_ras {

namespace {
using ConfigureFn = void (*)(const char*);
using ReportFn = int (*)(char*, int);
}  // namespace

// Both control exports must be present. A library of the same name without them, such as the
// system's own, leaves ok_ false, and Configure and Report then do nothing.
Session::Session() {
  module_ = plat::LoadLibrary(msras::kRasLibraryName);
  ok_ = module_ != 0 && plat::GetProcAddress(module_, "ScriptedRas_Configure") != nullptr &&
        plat::GetProcAddress(module_, "ScriptedRas_Report") != nullptr;
  if (ok_) Configure(Script{});
}

Session::~Session() {
  // Resetting also cancels a pending step timer, whose callback lies in the DLL and must not fire
  // once the DLL is unloaded.
  if (ok_) Configure(Script{});
  if (module_ != 0) plat::FreeLibrary(module_);
}

void Session::Configure(const Script& script) {
  if (!ok_) return;
  auto configure = reinterpret_cast<ConfigureFn>(plat::GetProcAddress(module_, "ScriptedRas_Configure"));
  configure(EncodeScript(script).c_str());
}

Record Session::Report() const {
  if (!ok_) return Record{};
  auto report = reinterpret_cast<ReportFn>(plat::GetProcAddress(module_, "ScriptedRas_Report"));
  // Asks for the length first, then fetches the text with room for the terminator: length 200
  // gives a buffer of 201, cut back to 200 afterwards. No message loop runs between the two calls,
  // so no step can change the record.
  int size = report(nullptr, 0);
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  report(&text[0], size + 1);
  text.resize(static_cast<std::size_t>(size));
  return DecodeRecord(text);
}

}  // namespace scripted_ras

#endif
