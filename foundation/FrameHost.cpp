#include "foundation/FrameHost.h"

#include <cstring>

namespace {

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

}  // namespace

void CBaseAppHost::AddFrame(CWnd*, LPCWSTR) {}
void CBaseAppHost::RemoveFrame(CWnd*) {}
BOOL CBaseAppHost::HitTestDropArea(const RECT*, const GUID*) { return FALSE; }

CBaseAppHostList& CBaseAppHostList::Instance() {
    // Never destroyed: hosts that are statics themselves unregister during exit.
    static CBaseAppHostList* list = new CBaseAppHostList;
    return *list;
}

BOOL CBaseAppHostList::Register(const GUID& hostType, CBaseAppHost* host) {
    if (!host || !SameGuid(host->GetHostType(), hostType) || Contains(hostType)) return FALSE;
    m_hosts.push_back(host);
    return TRUE;
}

BOOL CBaseAppHostList::Unregister(const GUID& hostType) {
    for (auto it = m_hosts.begin(); it != m_hosts.end(); ++it) {
        if (SameGuid((*it)->GetHostType(), hostType)) {
            m_hosts.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

CBaseAppHost* CBaseAppHostList::Find(const GUID& hostType) const {
    for (CBaseAppHost* host : m_hosts)
        if (SameGuid(host->GetHostType(), hostType)) return host;
    return nullptr;
}

BOOL CBaseAppHostList::Contains(const GUID& hostType) const { return Find(hostType) ? TRUE : FALSE; }

BOOL CBaseAppHostList::CallHost(const GUID& hostType, CWnd* frame, LPCWSTR title) {
    CBaseAppHost* host = Find(hostType);
    if (!host) return FALSE;
    host->AddFrame(frame, title);
    return TRUE;
}

BOOL CBaseAppHostList::CallHost(const GUID& hostType, CWnd* frame) {
    CBaseAppHost* host = Find(hostType);
    if (!host) return FALSE;
    host->RemoveFrame(frame);
    return TRUE;
}

BOOL CBaseAppHostList::HitTest(const RECT* dragged, const GUID* host, GUID* hitType) const {
    // A host may unregister while it answers: walk a copy.
    const std::vector<CBaseAppHost*> hosts = m_hosts;
    for (CBaseAppHost* h : hosts) {
        if (h->HitTestDropArea(dragged, host)) {
            if (hitType) *hitType = h->GetHostType();
            return TRUE;
        }
    }
    return FALSE;
}
