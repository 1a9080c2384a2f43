#include "foundation/InetConnect.h"

#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

namespace {

const DWORD kConnections = 20;
// A hang-up that never reports the connection gone stops waiting after this long.
const DWORD kHangUpWaitMs = 3000;

std::vector<RASCONNW> Enumerate() {
    std::vector<RASCONNW> entries(kConnections);
    for (auto& e : entries) e.dwSize = sizeof(RASCONNW);
    DWORD bytes = static_cast<DWORD>(entries.size() * sizeof(RASCONNW));
    DWORD count = 0;
    if (RasEnumConnectionsW(entries.data(), &bytes, &count) != ERROR_SUCCESS) count = 0;
    entries.resize(count < kConnections ? count : kConnections);
    return entries;
}

}  // namespace

BOOL CInetConnect::IsConnected() {
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0);
}

DWORD CInetConnect::Connect() {
    if (IsConnected()) return 0;
    std::vector<RASCONNW> before = Enumerate();
    DWORD result = InternetAttemptConnect(0);
    std::vector<RASCONNW> after = Enumerate();
    m_dialled = nullptr;
    for (const auto& a : after) {
        bool known = false;
        for (const auto& b : before) known = known || b.hrasconn == a.hrasconn;
        if (!known) {
            m_dialled = a.hrasconn;
            break;
        }
    }
    return result;
}

void CInetConnect::HangUp() {
    if (!m_dialled || RasHangUpW(m_dialled) != ERROR_SUCCESS) return;
    RASCONNSTATUSW status = {};
    status.dwSize = sizeof status;
    const DWORD start = GetTickCount();
    // Gone when the handle is no longer valid; any other failure, or a long wait, ends it too.
    while (RasGetConnectStatusW(m_dialled, &status) == ERROR_SUCCESS && GetTickCount() - start < kHangUpWaitMs) Sleep(0);
}
