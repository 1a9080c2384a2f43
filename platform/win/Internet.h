// The connection check and dial-up calls, answered from the machine's network interfaces: a
// machine with an interface that is up and running (loopback aside) with an address is online
// through its LAN. There is no dial-up here: no connection to enumerate, dialling fails with
// ERROR_INTERNET_CANNOT_CONNECT, and connection handles are never valid. TALVO_NETWORK=online or
// =offline fixes the answer (for tests and for machines whose interfaces mislead).
#pragma once

#include "platform/win/GuidType.h"
#include "platform/win/Types.h"

#define INTERNET_CONNECTION_MODEM 0x01u
#define INTERNET_CONNECTION_LAN 0x02u
#define INTERNET_CONNECTION_PROXY 0x04u
#define INTERNET_RAS_INSTALLED 0x10u
#define INTERNET_CONNECTION_OFFLINE 0x20u
#define INTERNET_CONNECTION_CONFIGURED 0x40u

#ifndef ERROR_INTERNET_CANNOT_CONNECT
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#endif
#ifndef ERROR_BUFFER_TOO_SMALL
#define ERROR_BUFFER_TOO_SMALL 603L
#endif
#ifndef ERROR_INVALID_SIZE
#define ERROR_INVALID_SIZE 632L
#endif

// TRUE when online; flags receive how (INTERNET_CONNECTION_LAN), or INTERNET_CONNECTION_OFFLINE.
BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved);
// ERROR_SUCCESS when online, else ERROR_INTERNET_CANNOT_CONNECT (there is nothing to dial).
DWORD InternetAttemptConnect(DWORD reserved);

// ---- Dial-up connections ----
DECLARE_LAYER_HANDLE(HRASCONN);

#define RAS_MaxEntryName 256
#define RAS_MaxDeviceType 16
#define RAS_MaxDeviceName 128
#define RAS_MaxPhoneNumber 128

typedef struct {
    DWORD dwSize;  // sizeof(RASCONNW)
    HRASCONN hrasconn;
    WCHAR szEntryName[RAS_MaxEntryName + 1];
    WCHAR szDeviceType[RAS_MaxDeviceType + 1];
    WCHAR szDeviceName[RAS_MaxDeviceName + 1];
    WCHAR szPhonebook[MAX_PATH];
    DWORD dwSubEntry;
    GUID guidEntry;
} RASCONNW, *LPRASCONNW;

typedef enum { RASCS_OpenPort = 0, RASCS_Connected = 0x2000, RASCS_Disconnected = 0x2001 } RASCONNSTATE;

typedef struct {
    DWORD dwSize;  // sizeof(RASCONNSTATUSW)
    RASCONNSTATE rasconnstate;
    DWORD dwError;
    WCHAR szDeviceType[RAS_MaxDeviceType + 1];
    WCHAR szDeviceName[RAS_MaxDeviceName + 1];
    WCHAR szPhoneNumber[RAS_MaxPhoneNumber + 1];
} RASCONNSTATUSW, *LPRASCONNSTATUSW;

// *count receives the connections (none here); ERROR_INVALID_SIZE for a first entry whose dwSize
// is not sizeof(RASCONNW), ERROR_INVALID_PARAMETER for null counts.
DWORD RasEnumConnectionsW(LPRASCONNW connections, DWORD* bytes, DWORD* count);
// ERROR_INVALID_HANDLE: no handle names a connection here.
DWORD RasHangUpW(HRASCONN connection);
DWORD RasGetConnectStatusW(HRASCONN connection, LPRASCONNSTATUSW status);
