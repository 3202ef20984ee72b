// The Remote Access Service surface this library uses: the ANSI records in the
// versions their size values name, the function types looked up by name in
// "rasapi32.dll", and the constants the dial-up component passes or tests.
//
// The layouts are written out here (no system RAS header): handles are fixed
// 32-bit fields so that the records have the same sizes on 64-bit POSIX as on
// 32-bit Windows, where they must match what the platform expects byte for byte.
#pragma once
#include <cstdint>

#include "platform/plat_types.h"

namespace msras {

using DWORD = std::uint32_t;
using BOOL = std::int32_t;  // Windows BOOL: 0 false, anything else true
// A connection handle as the service hands it out; 32 bits on 32-bit Windows.
using HRASCONN = std::uint32_t;

// Character capacities (without the terminating zero).
constexpr int RAS_MaxEntryName = 256;
constexpr int RAS_MaxDeviceType = 16;
constexpr int RAS_MaxDeviceName = 128;
constexpr int RAS_MaxPhoneNumber = 128;
constexpr int RAS_MaxCallbackNumber = 128;
constexpr int RAS_MaxIpAddress = 15;
constexpr int UNLEN = 256;
constexpr int PWLEN = 256;
constexpr int DNLEN = 15;

// Size values written into the records' size fields: they select these versions.
constexpr DWORD kRasEntryNameSize = 264;
constexpr DWORD kRasConnSize = 412;
constexpr DWORD kRasDialParamsSize = 1052;
constexpr DWORD kRasPppIpSize = 24;

// How many records the component offers the service in one call.
constexpr int kMaxEntries = 25;      // buffer of 6600 bytes
constexpr int kMaxConnections = 10;  // buffer of 4120 bytes

struct RASENTRYNAMEA {
  DWORD dwSize;
  char szEntryName[RAS_MaxEntryName + 1];
};

struct RASCONNA {
  DWORD dwSize;
  HRASCONN hrasconn;
  char szEntryName[RAS_MaxEntryName + 1];
  char szDeviceType[RAS_MaxDeviceType + 1];
  char szDeviceName[RAS_MaxDeviceName + 1];
};

struct RASDIALPARAMSA {
  DWORD dwSize;
  char szEntryName[RAS_MaxEntryName + 1];
  char szPhoneNumber[RAS_MaxPhoneNumber + 1];
  char szCallbackNumber[RAS_MaxCallbackNumber + 1];
  char szUserName[UNLEN + 1];
  char szPassword[PWLEN + 1];
  char szDomain[DNLEN + 1];
};

struct RASPPPIPA {
  DWORD dwSize;
  DWORD dwError;
  char szIpAddress[RAS_MaxIpAddress + 1];
};

static_assert(sizeof(RASENTRYNAMEA) == kRasEntryNameSize, "RASENTRYNAMEA layout");
static_assert(sizeof(RASCONNA) == kRasConnSize, "RASCONNA layout");
static_assert(sizeof(RASDIALPARAMSA) == kRasDialParamsSize, "RASDIALPARAMSA layout");
static_assert(sizeof(RASPPPIPA) == kRasPppIpSize, "RASPPPIPA layout");
static_assert(sizeof(RASENTRYNAMEA) * kMaxEntries == 6600, "entry buffer");
static_assert(sizeof(RASCONNA) * kMaxConnections == 4120, "connection buffer");

// Projection number of the PPP IP control protocol.
constexpr DWORD RASP_PppIp = 0x8021;
// Notifier kind of RasDialA: the notifier is a window that gets "RASDIALEVENT".
constexpr DWORD kNotifierWindow = 0xFFFFFFFF;
// Name of the registered message that carries dial progress.
constexpr const char* kDialEventMessageName = "RASDIALEVENT";

// Result codes the component knows by number.
constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603;
constexpr DWORD ERROR_LINE_BUSY = 676;  // used by tests

// Connection states reported with each dial notification.
constexpr DWORD RASCS_OpenPort = 0;
constexpr DWORD RASCS_PortOpened = 1;
constexpr DWORD RASCS_ConnectDevice = 2;
constexpr DWORD RASCS_DeviceConnected = 3;
constexpr DWORD RASCS_AllDevicesConnected = 4;
constexpr DWORD RASCS_Authenticate = 5;
constexpr DWORD RASCS_Authenticated = 14;
constexpr DWORD RASCS_StartAuthentication = 19;
constexpr DWORD RASCS_LogonNetwork = 21;
constexpr DWORD RASCS_Connected = 0x2000;  // 8192
constexpr DWORD RASCS_Disconnected = 0x2001;

// The eight functions, looked up by these names right before each use.
constexpr const char* kRasEnumEntriesA = "RasEnumEntriesA";
constexpr const char* kRasEnumConnectionsA = "RasEnumConnectionsA";
constexpr const char* kRasGetProjectionInfoA = "RasGetProjectionInfoA";
constexpr const char* kRasGetEntryDialParamsA = "RasGetEntryDialParamsA";
constexpr const char* kRasSetEntryDialParamsA = "RasSetEntryDialParamsA";
constexpr const char* kRasDialA = "RasDialA";
constexpr const char* kRasHangUpA = "RasHangUpA";
constexpr const char* kRasGetErrorStringA = "RasGetErrorStringA";
constexpr const char* kRasLibraryName = "rasapi32.dll";

// (reserved, phonebook, entries, in/out buffer size, out count)
using TRasEnumEntriesA = DWORD(QF_STDCALL*)(const char*, const char*, RASENTRYNAMEA*,
                                             DWORD*, DWORD*);
// (connections, in/out buffer size, out count)
using TRasEnumConnectionsA = DWORD(QF_STDCALL*)(RASCONNA*, DWORD*, DWORD*);
// (connection, projection number, record, in/out record size)
using TRasGetProjectionInfoA = DWORD(QF_STDCALL*)(HRASCONN, DWORD, void*, DWORD*);
// (phonebook, record, out: a stored password was retrieved)
using TRasGetEntryDialParamsA = DWORD(QF_STDCALL*)(const char*, RASDIALPARAMSA*, BOOL*);
// (phonebook, record, remove the stored password)
using TRasSetEntryDialParamsA = DWORD(QF_STDCALL*)(const char*, RASDIALPARAMSA*, BOOL);
// (dial extensions, phonebook, record, notifier kind, notifier, out: connection)
using TRasDialA = DWORD(QF_STDCALL*)(void*, const char*, RASDIALPARAMSA*, DWORD, void*,
                                      HRASCONN*);
using TRasHangUpA = DWORD(QF_STDCALL*)(HRASCONN);
// (code, buffer, buffer size)
using TRasGetErrorStringA = DWORD(QF_STDCALL*)(unsigned, char*, DWORD);

}  // namespace msras
