// TmsRas: construction, the phonebook, the Service property, finding a
// connection that is up, and Connect / Disconnect.
#include "ras/msRasCmp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "net/msDeadline.h"
#include "net/msutils.h"
#include "platform/ascii_case.h"
#include "platform/dialogs.h"
#include "platform/message_pump.h"
#include "platform/modules.h"

namespace {

// A name field of a record the service filled: never read past its end, even
// when the service left it without a terminating zero.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, std::find(field, field + N, '\0'));
}

// Copies a text into a fixed field; the last byte always stays zero.
template <std::size_t N>
void SetField(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

TmsRas::TmsRas(TComponent* owner) : TComponent(owner) {
  FWindowHandle = plat::AllocateHWnd(
      [this](plat::WindowHandle wnd, std::uint32_t msg, plat::WParam wp, plat::LParam lp) {
        return WindowProc(wnd, msg, wp, lp);
      });
  FDialEventMessage = plat::RegisterWindowMessage(msras::kDialEventMessageName);
  FConnHandle = kNoConnection;
  FConnected = false;
  FCanceled = false;
  FTimeCounter = std::make_unique<TmsTimeCounter>();
  FTimeCounter->TimeOut = wait_bounds::kDialTimeOutSeconds;
  MinimizeAtConnect = false;
  RemovePassword = true;
  FEntries.clear();
  ForceService = true;
  // A missing library is no error: the component then finds and dials nothing.
  FRasLibrary = plat::LoadLibrary(msras::kRasLibraryName);
  EnumServices();
}

TmsRas::~TmsRas() {
  // A connection that is up stays up: the owner decides about hanging up.
  if (FRasLibrary != 0) plat::FreeLibrary(FRasLibrary);
  FRasLibrary = 0;
  FEntries.clear();
  FTimeCounter.reset();
  plat::DeallocateHWnd(FWindowHandle);
  FWindowHandle = 0;
}

void* TmsRas::Function(const char* name) const {
  if (FRasLibrary == 0) return nullptr;
  return plat::GetProcAddress(FRasLibrary, name);
}

int TmsRas::TimeOut() const { return FTimeCounter->TimeOut; }
void TmsRas::SetTimeOut(int seconds) { FTimeCounter->TimeOut = seconds; }

const TStringList& TmsRas::EnumServices() {
  FEntries.clear();
  auto enum_entries = reinterpret_cast<msras::TRasEnumEntriesA>(Function(msras::kRasEnumEntriesA));
  if (enum_entries == nullptr) return FEntries;
  std::vector<msras::RASENTRYNAMEA> names(msras::kMaxEntries);
  std::memset(names.data(), 0, names.size() * sizeof(msras::RASENTRYNAMEA));
  names[0].dwSize = msras::kRasEntryNameSize;
  msras::DWORD size = static_cast<msras::DWORD>(names.size() * sizeof(msras::RASENTRYNAMEA));
  msras::DWORD count = 0;
  FLastError = enum_entries(nullptr, nullptr, names.data(), &size, &count);
  if (FLastError != 0) return FEntries;
  // The buffer holds 25 records; a larger count would point past it.
  count = std::min<msras::DWORD>(count, msras::kMaxEntries);
  for (msras::DWORD i = 0; i < count; ++i) FEntries.push_back(FieldText(names[i].szEntryName));
  return FEntries;
}

void TmsRas::SetService(const std::string& value) {
  if (value.empty()) {
    FService.clear();
    return;
  }
  if (!RasAvailable()) {
    plat::ShowErrorBox("TmsRas component was unable to detect\rRAS on your system.");
    return;
  }
  if (FConnected) {
    plat::ShowErrorBox("This property can be set only before\restablishing the connection");
    return;
  }
  EnumServices();
  bool found = std::any_of(FEntries.begin(), FEntries.end(),
                           [&](const std::string& e) { return plat::SameTextAscii(e, value); });
  if (!found) {
    plat::ShowErrorBox("Invalid service name");
    FService.clear();
    return;
  }
  FService = value;
}

bool TmsRas::FindConnection() {
  auto enum_connections =
      reinterpret_cast<msras::TRasEnumConnectionsA>(Function(msras::kRasEnumConnectionsA));
  if (enum_connections == nullptr) return false;
  std::vector<msras::RASCONNA> conns(msras::kMaxConnections);
  std::memset(conns.data(), 0, conns.size() * sizeof(msras::RASCONNA));
  conns[0].dwSize = msras::kRasConnSize;
  msras::DWORD size = static_cast<msras::DWORD>(conns.size() * sizeof(msras::RASCONNA));
  msras::DWORD count = 0;
  FLastError = enum_connections(conns.data(), &size, &count);
  if (FLastError != 0) throw EmsRASError(FLastError);
  count = std::min<msras::DWORD>(count, msras::kMaxConnections);

  for (msras::DWORD i = 0; i < count; ++i) {
    if (FieldText(conns[i].szEntryName) == FService && conns[i].hrasconn != FConnHandle) {
      FConnHandle = conns[i].hrasconn;
      return true;
    }
  }
  if (ForceService) return false;

  auto projection =
      reinterpret_cast<msras::TRasGetProjectionInfoA>(Function(msras::kRasGetProjectionInfoA));
  if (projection == nullptr) return false;
  for (msras::DWORD i = 0; i < count; ++i) {
    msras::RASPPPIPA ip;
    std::memset(&ip, 0, sizeof ip);
    ip.dwSize = msras::kRasPppIpSize;
    msras::DWORD ip_size = msras::kRasPppIpSize;
    FLastError = projection(conns[i].hrasconn, msras::RASP_PppIp, &ip, &ip_size);
    if (FLastError != 0) throw EmsRASError(FLastError);
    if (!FieldText(ip.szIpAddress).empty()) {
      FConnHandle = conns[i].hrasconn;
      return true;
    }
  }
  return false;
}

void TmsRas::ResetState() {
  FConnHandle = kNoConnection;
  FConnected = false;
  FCanceled = false;
  FTimeCounter->TimedOut = false;
}

void TmsRas::Connect() {
  bool adopt = FindConnection() || FService.empty();
  if (!adopt) {
    auto get_params =
        reinterpret_cast<msras::TRasGetEntryDialParamsA>(Function(msras::kRasGetEntryDialParamsA));
    auto set_params =
        reinterpret_cast<msras::TRasSetEntryDialParamsA>(Function(msras::kRasSetEntryDialParamsA));
    auto dial = reinterpret_cast<msras::TRasDialA>(Function(msras::kRasDialA));
    if (get_params == nullptr || set_params == nullptr || dial == nullptr) return;

    // The record's password field holds 256 characters: a longer password would
    // be cut without a word, so it is refused before anything changes.
    if (Password.size() > static_cast<std::size_t>(msras::PWLEN))
      throw EmsRASError("Password longer than 256 characters: the dial-up entry cannot take it");

    FOwnsConnection = true;
    ResetState();

    msras::RASDIALPARAMSA params;
    std::memset(&params, 0, sizeof params);
    SetField(params.szEntryName, FService);
    params.dwSize = msras::kRasDialParamsSize;

    msras::BOOL password_retrieved = 0;
    FLastError = get_params(nullptr, &params, &password_retrieved);
    if (FLastError != 0) throw EmsRASError(FLastError);
    if (!password_retrieved) {
      SetField(params.szPassword, Password);
      FLastError = set_params(nullptr, &params, RemovePassword ? static_cast<msras::BOOL>(-1) : 0);
      if (FLastError != 0) throw EmsRASError(FLastError);
    }

    FConnHandle = 0;
    FLastError = dial(nullptr, nullptr, &params, msras::kNotifierWindow,
                      reinterpret_cast<void*>(FWindowHandle), &FConnHandle);
    if (FLastError != 0) {
      std::uint32_t code = FLastError;
      HangUp();
      throw EmsRASError(code);
    }

    WaitForDial();

    if (FLastError != 0) {
      std::uint32_t code = FLastError;
      HangUp();
      throw EmsRASError(code);
    }
    if (FCanceled) throw EmsRASError("Operation has been canceled");
    // A line that did not answer in time stays dialed (and owned) until Disconnect.
    if (FTimeCounter->TimedOut) throw EmsRASError("Operation timed out");
    if (MinimizeAtConnect) MinimizeDialog();
    return;
  }
  FConnected = true;
  FOwnsConnection = false;
}

// Dispatches the thread's messages until the dial is up, failed, canceled or
// timed out. Between passes the thread sleeps until there is something to
// dispatch, never past the deadline. The dial ends as a whole within TimeOut from
// here: one deadline, taken now; the counter keeps the time-out and tells it.
void TmsRas::WaitForDial() {
  const TmsDeadline deadline = TmsDeadline::After(FTimeCounter->TimeOut);
  if (!deadline.PumpUntil([this] { return FConnected || FLastError != 0 || FCanceled; }))
    FTimeCounter->TimedOut = true;
}

void TmsRas::Disconnect() {
  HangUp();
  FCanceled = true;
}
