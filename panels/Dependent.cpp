#include "panels/Dependent.h"

#include <algorithm>

#include "panels/Panel.h"

namespace {

// Shared by every open panel: a change started in one panel updates the dirty nodes of all.
std::vector<CDependent*> g_dirty;
BOOL g_busy = FALSE;
const WCHAR g_emptyName[1] = {0};

}  // namespace

CDependent::~CDependent() {
    for (size_t i = 0; i < m_links.size(); ++i)
        if (CDependent* other = m_links[i]) Unlink(other);
    m_links.clear();
    m_linkTypes.clear();
    if (m_listed) {
        auto it = std::find(g_dirty.begin(), g_dirty.end(), this);
        if (it != g_dirty.end()) {
            // A running propagation walks the list by position: leave a hole rather than shift it.
            if (g_busy)
                *it = nullptr;
            else
                g_dirty.erase(it);
        }
    }
}

const WCHAR* CDependent::GetName() { return g_emptyName; }

BOOL CDependent::SetValue(int value, BOOL notify, CDependent* origin, BOOL force) {
    if (value == m_value) return FALSE;
    MarkDirty();
    m_value = value;
    MarkOutputsDirty();
    if (notify) Propagate(m_owner, origin);
    return TRUE;
}

BOOL CDependent::BeginUpdate() {
    if (m_dirty && !m_updating) {
        m_dirty = FALSE;
        m_updating = TRUE;
    }
    return TRUE;
}

BOOL CDependent::Update(DWORD) {
    m_dirty = FALSE;
    m_updating = FALSE;
    return TRUE;
}

int CDependent::AddLink(CDependent* other, EDependencyType type) {
    if (other) other->OnLinked();
    m_links.push_back(other);
    m_linkTypes.push_back(type);
    return static_cast<int>(m_links.size());
}

void CDependent::Link(CDependent* other, EDependencyType type) {
    if (other && type != Output) other->AddLink(this, type == Mutual ? Mutual : Output);
    AddLink(other, type);
}

int CDependent::RemoveLink(CDependent* other) {
    for (size_t i = 0; i < m_links.size(); ++i) {
        if (m_links[i] != other) continue;
        // Cleared before the call: a variable may free itself inside OnUnlinked.
        m_links[i] = nullptr;
        m_linkTypes[i] = static_cast<EDependencyType>(0);
        if (other) other->OnUnlinked();
        return static_cast<int>(i + 1);
    }
    return 0;
}

void CDependent::RemoveLinkAt(int position) {
    if (position < 1 || position > static_cast<int>(m_links.size())) return;
    CDependent* other = m_links[position - 1];
    if (!other) return;
    other->RemoveLink(this);
    m_links[position - 1] = nullptr;
    m_linkTypes[position - 1] = static_cast<EDependencyType>(0);
    other->OnUnlinked();
}

void CDependent::Unlink(CDependent* other) {
    if (other) other->RemoveLink(this);
    RemoveLink(other);
}

CDependent* CDependent::GetLink(int position, EDependencyType* type) const {
    if (position < 1 || position > static_cast<int>(m_links.size())) return nullptr;
    if (type) *type = m_linkTypes[position - 1];
    return m_links[position - 1];
}

CDependent* CDependent::GetInput(int position) const {
    EDependencyType type;
    CDependent* node = GetLink(position, &type);
    return node && (type & Input) ? node : nullptr;
}

CDependent* CDependent::GetOutput(int position) const {
    EDependencyType type;
    CDependent* node = GetLink(position, &type);
    return node && (type & Output) ? node : nullptr;
}

void CDependent::MarkDirty() {
    if (m_dirty || m_updating || m_listed) return;
    m_dirty = TRUE;
    m_listed = TRUE;
    g_dirty.push_back(this);
}

void CDependent::MarkOutputsDirty() {
    for (int i = 1; i <= static_cast<int>(m_links.size()); ++i)
        if (CDependent* node = GetOutput(i)) node->MarkDirty();
}

const std::vector<CDependent*>& CDependent::DirtyList() { return g_dirty; }
BOOL CDependent::IsPropagating() { return g_busy; }

void CDependent::AbortRun() {
    // Every listed node is idle again, so it follows the next change (a node left updating
    // would be refused by MarkDirty for the rest of the session).
    for (CDependent* node : g_dirty) {
        if (!node) continue;
        node->m_dirty = FALSE;
        node->m_updating = FALSE;
        node->m_listed = FALSE;
    }
    g_dirty.clear();
    g_busy = FALSE;
}

BOOL CDependent::Propagate(CPanel* panel, CDependent* origin) {
    if (g_busy) return TRUE;
    g_busy = TRUE;
    const DWORD now = panel ? panel->GetNowTicks() : 0;
    size_t start = 0;
    int waves = 0;
    while (start < g_dirty.size()) {
        if (++waves > kMaxWaves) {
            AbortRun();
            if (panel) panel->ReportMessage(kPanelValuesNeverSettle);
            return FALSE;
        }
        const size_t end = g_dirty.size();
        for (size_t i = start; i < end; ++i) {
            CDependent* node = g_dirty[i];
            if (node && !node->BeginUpdate()) {
                AbortRun();
                return FALSE;
            }
        }
        for (size_t i = start; i < end; ++i) {
            CDependent* node = g_dirty[i];
            if (!node) continue;
            // Off the list before the update, so the update may mark it for a later wave.
            node->m_listed = FALSE;
            if (node == origin) {
                // Prepared but not updated: not overwritten by its own source during the move,
                // yet idle afterwards so it follows later changes.
                node->m_dirty = FALSE;
                node->m_updating = FALSE;
                continue;
            }
            if (!node->Update(now)) {
                AbortRun();
                return FALSE;
            }
        }
        start = end;
    }
    for (CDependent* node : g_dirty)
        if (node) node->m_listed = FALSE;
    g_dirty.clear();
    g_busy = FALSE;
    return TRUE;
}
