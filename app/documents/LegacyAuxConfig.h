// The aux bus list of an older project body: one name per aux bus, each applied as that aux bus
// feeding the first output bus. Written as that many empty names (the current program keeps its
// buses in the graph's own chunk).
#pragma once

#include "foundation/persist/PersistStream.h"

class CLegacyBuses;
class CSeq;

class CLegacyAuxConfig final : public COVKPersistObject {
public:
    // buses: the project graph's bus lists, null without an engine document.
    CLegacyAuxConfig(CSeq* project, CLegacyBuses* buses, LONG count);
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    CSeq* m_project;
    CLegacyBuses* m_buses;
    LONG m_count;
};
