// The slice markers of a loop clip, embedded in its loop settings and persisted inside their
// chunk. Only the markers in force are kept here; building them from the grid and the detected
// transients belongs to the audio loops, which are not built yet.
#pragma once
#include <vector>

#include "foundation/persist/PersistStream.h"

struct LoopMarker {
    DWORD kind = 0;                  // 0 user marker, 1 automatic (grid or transient)
    LONGLONG position = 0;           // fixed-point ticks from the content start
    LONG samplePosition = 0;
    LONG disabled = 0;
    BOOL moved = FALSE;
    LONGLONG movedFromPosition = -1;
};

class CLoopMarkerManager : public COVKPersistObject {
public:
    CLoopMarkerManager();
    CLoopMarkerManager(const CLoopMarkerManager& other);
    CLoopMarkerManager& operator=(const CLoopMarkerManager&) = delete;

    const std::vector<LoopMarker>& GetMarkers() const { return m_markers; }
    // Kept ascending by position.
    BOOL AddMarker(const LoopMarker& marker);
    void CopyFrom(const CLoopMarkerManager& other) { m_markers = other.m_markers; }

    // Version 0: u32 count, then per marker kind (4), position (8), sample position (4),
    // disabled (4), moved (1), moved-from position (8). A load replaces the list only when the
    // whole chunk is good.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    std::vector<LoopMarker> m_markers;
};
