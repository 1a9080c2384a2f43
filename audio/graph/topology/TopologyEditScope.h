// The edit nesting of the topology manager's own operations (shared by its source files).
#pragma once

#include "audio/graph/topology/TopologyManager.h"

// The nesting of edits. The last leave of an edit entered with the rebuild flag asks for one
// rebuild; the rebuild itself reads the graph when it runs.
class CTopologyManager::EditScope {
public:
    EditScope(CTopologyManager* m, DWORD flags) : m_m(m) {
        m->m_editCount.fetch_add(1, std::memory_order_acq_rel);
        m->m_editFlags |= flags;
    }
    ~EditScope() {
        if (m_m->m_editCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (m_m->m_editFlags & 1) m_m->m_rebuildRequests.fetch_add(1, std::memory_order_acq_rel);
        m_m->m_editFlags = 0;
    }
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;

private:
    CTopologyManager* m_m;
};
