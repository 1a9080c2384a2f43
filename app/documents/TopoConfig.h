// The topology configuration of a project body, made for one save or load: the legacy bus list
// of old files (read only, built as buses in the graph for files before version 12), the project's synth rack in its two forms and the audio graph's
// topology chunk. Without a graph the chunk a load found is kept as it was and written back, so
// that a project opened where the engine is closed loses nothing on its next save.
#pragma once

#include <vector>

#include "foundation/persist/PersistStream.h"

class CLegacyBuses;
class CPersistArchive;
class CSeq;
class CSynthRack;

class CTopoConfig final : public COVKPersistObject {
public:
    struct Links {
        CSeq* project = nullptr;
        CSynthRack* rack = nullptr;  // the project's synth rack; null when it has none
        // The graph's topology chunk face; null when the project has no graph.
        IPersistStreamInit* topology = nullptr;
        // The topology chunk kept from a load without a graph (whole, header included).
        std::vector<BYTE>* keptTopology = nullptr;
        // Entries of the legacy bus list (the project metrics' topology bus count).
        LONG legacyBusCount = 0;
        // The project graph's legacy bus lists; null without a graph.
        CLegacyBuses* legacyBuses = nullptr;
    };

    explicit CTopoConfig(const Links& links);
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    HRESULT SerializeLegacyBuses(CPersistArchive* ar);
    HRESULT SerializeRackTopology(CPersistArchive* ar);
    HRESULT SerializeTopology(CPersistArchive* ar);
    HRESULT SerializeRack(CPersistArchive* ar);

    Links m_links;
};

// The archive's next chunk whole (u64 length with its header, u32 tag, payload), its length
// checked against what the archive has left before anything is held.
HRESULT ReadWholeChunk(CPersistArchive* ar, std::vector<BYTE>* bytes);
