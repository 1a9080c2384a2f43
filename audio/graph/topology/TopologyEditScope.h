// The edit nesting of the topology manager's own operations (shared by its source files).
#pragma once

#include "audio/graph/topology/TopologyManager.h"

// The nesting of edits. The last leave of an edit entered with the rebuild flag asks for one
// rebuild; the rebuild itself reads the graph when it runs.
class CTopologyManager::EditScope {
public:
    EditScope(CTopologyManager* m, DWORD flags) : m_m(m) { m->BeginEdit(flags); }
    ~EditScope() { m_m->EndEdit(); }
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;

private:
    CTopologyManager* m_m;
};
