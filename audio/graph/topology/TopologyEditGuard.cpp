#include "audio/graph/topology/TopologyEditGuard.h"

#include <atomic>

#include "audio/graph/topology/TopologyManager.h"

namespace {

// One engine streams at a time, so the restart values are the program's, not a graph's. 64-bit:
// a 32-bit sample position runs out after some hours.
std::atomic<LONGLONG> g_restartPosition{kNoRestartPosition};
std::atomic<LONGLONG> g_companionPosition{0};

}  // namespace

BOOL IsRestartPositionPending() { return g_restartPosition.load() != kNoRestartPosition; }

BOOL TakeRestartPosition(LONGLONG* position, LONGLONG* companion) {
    const LONGLONG p = g_restartPosition.exchange(kNoRestartPosition);
    if (p == kNoRestartPosition) return FALSE;
    if (position) *position = p;
    if (companion) *companion = g_companionPosition.load();
    return TRUE;
}

void ClearRestartPosition() { g_restartPosition.store(kNoRestartPosition); }

TopologyEditGuard::TopologyEditGuard(CTopologyManager* manager, DWORD flags)
    : m_manager(manager), m_host(manager ? manager->EditHost() : nullptr) {
    if (m_host) m_host->EditGuardEnter(LONG(flags));
    else if (m_manager) m_manager->BeginEdit(flags);
}

TopologyEditGuard::~TopologyEditGuard() {
    if (m_host) m_host->EditGuardLeave();
    else if (m_manager) m_manager->EndEdit();
}

void TopologyEditGuard::SetRestartPosition(LONGLONG position) {
    // The companion is where the source stands now; without a graph, the position itself.
    LONGLONG companion = position;
    if (m_manager)
        if (ITopologySource* source = m_manager->GetAudioSource()) companion = source->GetPosition();
    g_companionPosition.store(companion);
    g_restartPosition.store(position);
}

HRESULT TopologyEditGuard::MarkNodeDirty(LONG busId) {
    if (m_host) m_host->MarkTrackBusDirty(busId);
    return S_OK;
}
