// The hardware outputs an engine has opened, in port order. The editing thread opens and closes
// them; the play thread and the MIDI timer pass resolve ports through them without a lock or an
// allocation: each edit swaps in a whole new list.
#pragma once

#include <vector>

#include "platform/win/Types.h"
#include "seqengine/SwappedTable.h"

class CMidiOutDev;

class COpenMidiOutputs {
public:
    COpenMidiOutputs() = default;
    COpenMidiOutputs(const COpenMidiOutputs&) = delete;
    COpenMidiOutputs& operator=(const COpenMidiOutputs&) = delete;

    // Editing thread.
    void Append(CMidiOutDev* dev);
    void Clear();

    // Any thread.
    int GetCount();
    // The port modulo the count: a port past the opened devices wraps onto them, so a project made
    // with more devices than this machine has still plays. Null for a negative port or none open.
    CMidiOutDev* GetAt(int port);
    int IndexOf(CMidiOutDev* dev);

private:
    typedef std::vector<CMidiOutDev*> List;
    void Publish();

    List m_edited;  // the editing thread's copy
    CSwappedTable<List> m_table;
};
