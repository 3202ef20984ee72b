// The dial-up component TmsRas and its error type EmsRASError.
//
// TmsRas lists the phonebook's dial-up entries, adopts a connection that is
// already up or dials the selected entry and waits for it while pumping the
// thread's messages, reports each dial step through OnStatusChange and hangs up
// only a connection it dialed itself. The service library "rasapi32.dll" is
// opened by name; each of its functions is looked up right before each use, so a
// system without it still gets a working (if empty-handed) component.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/component.h"
#include "platform/exceptions.h"
#include "platform/plat_types.h"
#include "ras/msRasAPI.h"

class TmsTimeCounter;

// A service failure: its code and the service's text for it, or a text of the
// component's own (time-out, cancel, refused input) with ErrorCode 0.
class EmsRASError : public Exception {
 public:
  // The text comes from "RasGetErrorStringA" of a freshly opened service library;
  // "RAS error no <code>" when the service has no text; empty without the library.
  explicit EmsRASError(std::uint32_t code);
  explicit EmsRASError(const std::string& text);
  explicit EmsRASError(const char* text) : EmsRASError(std::string(text)) {}
  const char* ClassName() const override { return "EmsRASError"; }

  std::int32_t ErrorCode = 0;
};

// (Sender, RASStatusStr)
using TRASNotifyEvent = std::function<void(void* Sender, std::string RASStatusStr)>;

class TmsRas : public TComponent {
 public:
  explicit TmsRas(TComponent* owner);
  ~TmsRas() override;

  // The phonebook's entry names, enumerated anew. The list stays the component's.
  const TStringList& EnumServices();
  // Adopts a connection that is up or dials Service and waits until it is up.
  // Raises EmsRASError on a service failure, a time-out or a cancel.
  void Connect();
  // Hangs up a connection this component dialed; ends a running dial wait.
  void Disconnect();

  // --- published properties ---
  const std::string& Service() const { return FService; }
  // Checks the name against the phonebook; reports problems with an error box
  // and never raises.
  void SetService(const std::string& value);
  bool ForceService = true;        // adopt only a connection of Service
  bool MinimizeAtConnect = false;  // minimise the dial dialog after a dial
  std::string Password;            // used when the entry stores none
  bool RemovePassword = true;      // do not keep Password in the phonebook
  int TimeOut() const;             // seconds of message dispatching for a dial
  void SetTimeOut(int seconds);
  TRASNotifyEvent OnStatusChange;
  TNotifyEvent OnDisconnected;

  // --- state, for owners and tests ---
  const TStringList& Entries() const { return FEntries; }
  msras::HRASCONN ConnHandle() const { return FConnHandle; }
  std::uint32_t DialEventMessage() const { return FDialEventMessage; }
  plat::WindowHandle WindowHandle() const { return FWindowHandle; }
  bool OwnsConnection() const { return FOwnsConnection; }
  plat::ModuleHandle RasLibrary() const { return FRasLibrary; }
  std::uint32_t LastError() const { return FLastError; }
  TmsTimeCounter& TimeCounter() const { return *FTimeCounter; }
  bool Canceled() const { return FCanceled; }
  bool Connected() const { return FConnected; }

  // --- the component's inner steps (public so that tests can drive them) ---
  bool RasAvailable() const { return !FEntries.empty(); }
  // True when a connection was adopted into ConnHandle.
  bool FindConnection();
  void ResetState();
  void HangUp();
  // The text for a connection state: the service library's string, else ours.
  std::string StatusText(std::uint32_t state) const;
  void MinimizeDialog();
  plat::LResult WindowProc(plat::WindowHandle wnd, std::uint32_t msg, plat::WParam wp,
                           plat::LParam lp);

  // No connection.
  static constexpr msras::HRASCONN kNoConnection = 0xFFFFFFFFu;

 private:
  void* Function(const char* name) const;
  void WaitForDial();
  void FireDisconnected();

  TStringList FEntries;
  std::string FService;
  msras::HRASCONN FConnHandle = kNoConnection;
  std::uint32_t FDialEventMessage = 0;
  plat::WindowHandle FWindowHandle = 0;
  bool FOwnsConnection = false;
  plat::ModuleHandle FRasLibrary = 0;
  std::uint32_t FLastError = 0;
  std::unique_ptr<TmsTimeCounter> FTimeCounter;
  bool FCanceled = false;
  bool FConnected = false;
};
