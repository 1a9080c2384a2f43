/*
 * Answers the connection queries by scanning the network interfaces afresh at each call, with
 * nothing cached. The dial-up functions never scan: they check their arguments and then report no
 * connections or an invalid handle.
 */
#include "platform/win/Internet.h"

#include <cstdlib>
#include <cstring>

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include "platform/win/Errors.h"

namespace {

// An interface that is up and running, not loopback, with an IPv4 or IPv6 address.
bool HasLiveInterface() {
    // Any other value of the variable falls through to the scan.
    const char* forced = std::getenv("TALVO_NETWORK");
    if (forced && std::strcmp(forced, "online") == 0) return true;
    if (forced && std::strcmp(forced, "offline") == 0) return false;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool live = false;
    for (ifaddrs* a = list; a && !live; a = a->ifa_next) {
        // The list has one entry per address, so an interface may appear several times; an entry
        // without an address has a null ifa_addr, which must be ruled out before sa_family is
        // read.
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
        if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING)) continue;
        int family = a->ifa_addr->sa_family;
        live = family == AF_INET || family == AF_INET6;
    }
    freeifaddrs(list);
    return live;
}

}  // namespace

BOOL InternetGetConnectedState(DWORD* flags, DWORD) {
    bool online = HasLiveInterface();
    if (flags) *flags = online ? INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED : INTERNET_CONNECTION_OFFLINE;
    SetLastError(ERROR_SUCCESS);
    return online ? TRUE : FALSE;
}

DWORD InternetAttemptConnect(DWORD) { return HasLiveInterface() ? ERROR_SUCCESS : ERROR_INTERNET_CANNOT_CONNECT; }

DWORD RasEnumConnectionsW(LPRASCONNW connections, DWORD* bytes, DWORD* count) {
    if (!bytes || !count) return ERROR_INVALID_PARAMETER;
    if (connections && connections->dwSize != sizeof(RASCONNW)) return ERROR_INVALID_SIZE;
    // Without a buffer, *bytes must come in as 0; with one, its value is not looked at. Success
    // leaves both outputs at 0.
    if (!connections && *bytes != 0) return ERROR_INVALID_PARAMETER;
    *count = 0;
    *bytes = 0;
    return ERROR_SUCCESS;
}

DWORD RasHangUpW(HRASCONN) { return ERROR_INVALID_HANDLE; }

// Arguments are checked before the handle, so a null status or wrong dwSize gets its own error;
// status is never written.
DWORD RasGetConnectStatusW(HRASCONN, LPRASCONNSTATUSW status) {
    if (!status) return ERROR_INVALID_PARAMETER;
    if (status->dwSize != sizeof(RASCONNSTATUSW)) return ERROR_INVALID_SIZE;
    return ERROR_INVALID_HANDLE;
}
