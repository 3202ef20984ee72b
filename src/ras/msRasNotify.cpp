// TmsRas: dial notifications, their status texts, hang-up and the dial dialog.
#include <exception>

#include "platform/dialogs.h"
#include "platform/message_pump.h"
#include "platform/modules.h"
#include "ras/msRasCmp.h"

namespace {

struct StatusEntry {
  std::uint32_t state;
  unsigned string_id;
  const char* builtin;
};

// The service library's string numbers for the states, and our own texts for
// when it has none.
constexpr StatusEntry kStatusTable[] = {
    {msras::RASCS_OpenPort, 120, "Initializing..."},
    {msras::RASCS_ConnectDevice, 122, "Dialing..."},
    {msras::RASCS_DeviceConnected, 122, "Dialing..."},
    {msras::RASCS_AllDevicesConnected, 122, "Dialing..."},
    {msras::RASCS_Authenticate, 124, "Verifying user name and password"},
    {msras::RASCS_StartAuthentication, 124, "Verifying user name and password"},
    {msras::RASCS_Authenticated, 131, "User name and password verified"},
    {msras::RASCS_LogonNetwork, 128, "Logging on to Network"},
    {msras::RASCS_Connected, 129, "Successfully connected"},
};

// Resource strings are read into a buffer of 255 characters, terminator included.
constexpr std::size_t kStatusTextCapacity = 254;

}  // namespace

std::string TmsRas::StatusText(std::uint32_t state) const {
  unsigned id = 0;
  const char* builtin = "";
  for (const StatusEntry& e : kStatusTable) {
    if (e.state == state) {
      id = e.string_id;
      builtin = e.builtin;
      break;
    }
  }
  std::string text;
  // Without the service library there are no service strings; module 0 would
  // mean this library's own resources, which hold no such texts.
  if (FRasLibrary != 0) text = plat::LoadString(FRasLibrary, id);
  if (text.size() > kStatusTextCapacity) text.resize(kStatusTextCapacity);
  if (!text.empty()) return text;
  return builtin;
}

plat::LResult TmsRas::WindowProc(plat::WindowHandle wnd, std::uint32_t msg, plat::WParam wp,
                                 plat::LParam lp) {
  if (msg != FDialEventMessage || FDialEventMessage == 0)
    return plat::DefWindowProc(wnd, msg, wp, lp);

  const std::uint32_t state = static_cast<std::uint32_t>(wp);
  const std::uint32_t error = static_cast<std::uint32_t>(lp);
  try {
    // The handler runs first, so it still sees the previous Connected.
    if (OnStatusChange) OnStatusChange(this, StatusText(state & 0xFFFFu));
    if (!FConnected) FConnected = (wp == msras::RASCS_Connected);
    if (error != 0) {
      FLastError = error;
      // During a dial the wait ends on LastError; once up, the error has to
      // reach whoever is dispatching messages now.
      if (FConnected) throw EmsRASError(error);
    }
  } catch (...) {
    // Never through the system's dispatch frames: the pump raises it again in
    // the code that dispatched this message.
    plat::CarryException(std::current_exception());
  }
  return 0;
}

void TmsRas::MinimizeDialog() {
  // The dialog may take a moment to appear after the connected notification.
  plat::Sleep(1000);
  plat::SendSysCommandToWindowClass("#32770", plat::SC_MINIMIZE);
}

void TmsRas::FireDisconnected() {
  if (OnDisconnected) OnDisconnected(this);
}

void TmsRas::HangUp() {
  auto hang_up = reinterpret_cast<msras::TRasHangUpA>(Function(msras::kRasHangUpA));
  if (hang_up == nullptr) return;
  if (RasAvailable() && FOwnsConnection) {
    hang_up(FConnHandle);  // the result is of no use: nothing waits for the line
    FireDisconnected();
  }
  FConnected = false;
  FConnHandle = kNoConnection;
}
