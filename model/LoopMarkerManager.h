// The slice markers of a loop clip, embedded in its loop settings and persisted inside their
// chunk. The markers in force are rebuilt from a grid of note values, the transients found in
// the audio and the markers the user placed, moved or switched off.
#pragma once
#include <vector>

#include "foundation/persist/PersistStream.h"

class CStream;
class CStreamLoopRemix;

struct LoopMarker {
    DWORD kind = 0;                  // 0 user marker, 1 automatic (grid or transient)
    LONGLONG position = 0;           // fixed-point ticks from the content start
    LONG samplePosition = 0;         // user markers: where they sit in the audio
    LONG disabled = 0;               // an automatic marker switched off: listed, cuts nothing
    BOOL moved = FALSE;              // a user marker made by moving another
    LONGLONG movedFromPosition = -1;
};

class CLoopMarkerManager : public COVKPersistObject {
public:
    enum : DWORD { kUser = 0, kAutomatic = 1 };

    CLoopMarkerManager(CStream* stream = nullptr, CStreamLoopRemix* remix = nullptr);
    CLoopMarkerManager(const CLoopMarkerManager& other);
    CLoopMarkerManager& operator=(const CLoopMarkerManager&) = delete;

    void SetOwners(CStream* stream, CStreamLoopRemix* remix) {
        m_pStream = stream;
        m_pRemix = remix;
    }
    const std::vector<LoopMarker>& GetMarkers() const { return m_markers; }
    void ClearMarkers() { m_markers.clear(); }
    LONG GetMarkerCount() const { return static_cast<LONG>(m_markers.size()); }
    // Inserted before the first marker at or after its position; FALSE when memory runs out.
    BOOL AddMarker(const LoopMarker& marker);
    // The same from fields (a user marker takes its sample position from the position); the
    // index it got, -1 when memory runs out.
    LONG AddMarker(DWORD kind, LONGLONG position, BOOL disabled, BOOL moved, LONGLONG movedFromPosition);
    // The first marker with from <= position <= to; -1 when none.
    LONG FindMarkerInRange(LONGLONG from, LONGLONG to) const;
    // FALSE for an index out of range.
    BOOL DisableMarker(LONG index);
    // An automatic marker is only switched off, a user marker removed.
    BOOL DeleteMarker(LONG index);
    // The marker becomes a user marker at newPosition that remembers where it came from; a
    // position of 0 or less only removes it.
    BOOL MoveMarker(LONG index, LONGLONG newPosition);
    // Removes every marker that is switched off or was moved.
    void PurgeMarkers();
    // The slice (audio event index) that begins at the marker; -1 when none.
    LONG FindSliceForMarker(LONG index) const;

    // Rebuilding from the loop settings: the edits kept, the grid and the transients remade, the
    // three merged into the markers in force.
    void CollectEditedMarkers();
    void CollectUserMarkers();
    void CollectDisabledMarkers();
    void BuildGridMarkers();
    void BuildTransientMarkers();
    void MergeMarkerLists();
    const std::vector<LoopMarker>& GetGridMarkers() const { return m_grid; }
    const std::vector<LoopMarker>& GetTransientMarkers() const { return m_transientMarkers; }

    // Rounded half up with the loop's fixed-point ticks per sample (0 without a loop).
    LONGLONG SamplesToFixedTicks(LONGLONG samples) const;
    LONGLONG FixedTicksToSamples(LONGLONG ticks) const;

    void CopyFrom(const CLoopMarkerManager& other, CStream* stream, CStreamLoopRemix* remix);
    LONGLONG GetTicksPerSampleAtEnable() const { return m_nTicksPerSampleAtEnable; }
    void SetTicksPerSampleAtEnable(LONGLONG v) { m_nTicksPerSampleAtEnable = v; }

    // Version 0: u32 count, then per marker kind (4), position (8), sample position (4),
    // disabled (4), moved (1), moved-from position (8). A load replaces the list only when the
    // whole chunk is good (the loop settings drop them for a clip that is no loop).
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    double TicksPerSample() const;

    CStream* m_pStream = nullptr;
    CStreamLoopRemix* m_pRemix = nullptr;
    std::vector<LoopMarker> m_markers;
    std::vector<LoopMarker> m_disabled;
    std::vector<LoopMarker> m_grid;
    std::vector<LoopMarker> m_transientMarkers;
    std::vector<LoopMarker> m_userMarkers;
    LONGLONG m_nTicksPerSampleAtEnable = 0;
};
