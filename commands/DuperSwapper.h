// The undo record of a command: the tracks and clips the command edits are duplicated into a
// scratch project, the command edits the duplicates, and each swap exchanges the duplicates'
// contents with the live objects, so that live tracks and clips keep their identity and the
// selections that name them follow. The first swap puts the edit in place, the next takes it
// back, the next repeats it. Interface thread only.
#pragma once

#include <map>
#include <vector>

#include "commands/selection/SelectionCallbacks.h"
#include "platform/win/Types.h"

class CSeq;
class CStream;
class CMeterMap;
class CTempoMap;
class CTrack;
class CTrkEvtSelection;
class CUndoHistory;
struct IEditDocument;

class CDuperSwapper final : public ISelectionAdviseSink {
public:
    // A record for the project, with a copy of the selection in the scratch project that follows
    // the duplicates; null, nothing left, on failure.
    static CDuperSwapper* Create(CSeq* project, CTrkEvtSelection* selection, IEditDocument* document);
    static void Release(CDuperSwapper* record) { delete record; }

    CSeq* GetProject() const { return m_live; }
    CSeq* GetScratchProject() const { return m_scratch; }

    // The duplicate of the live track with that id in the scratch project (made on first ask).
    BOOL AddTrack(LONG id, CTrack** duplicate);
    // The duplicate of a live stream, with the other clips of the project that share its events;
    // the selection copies follow the duplicates.
    BOOL AddStream(CStream* stream, CStream** duplicate);
    // A stream made in a duplicate track moves into the live track on the next swap.
    BOOL AddNewStream(CStream* stream);
    // The stream is no longer exchanged (its duplicate, if any, stays in the scratch project).
    // FALSE when it was not registered.
    BOOL ForgetStream(CStream* live);
    // The live stream whose duplicate this is leaves the project on the next swap.
    BOOL RemoveStream(CStream* duplicate);
    int GetStreamCount() const { return static_cast<int>(m_streams.size()); }
    // A track made in the scratch project comes into the live project at the display position
    // (-1: wherever the project puts it) on the next swap, and leaves on the one after.
    BOOL AddNewTrack(CTrack* track, LONG index);
    // The live track whose duplicate this is leaves the project on the next swap and comes back at
    // its position on the one after. FALSE when clips of the duplicate are registered.
    BOOL RemoveTrack(CTrack* duplicate);
    // Snapshots, once each: the scratch project gets its own copy of the tempo and meter maps (or
    // of the markers) for the command to edit; each swap exchanges them with the live ones.
    BOOL AddTempoMeterMaps();
    BOOL AddMarkers();
    // The scratch project's maps the command edits once AddTempoMeterMaps has made them; null
    // before.
    CTempoMap* GetTempoMapCopy() const;
    CMeterMap* GetMeterMapCopy() const;

    // The stream (a duplicate or a new stream of the record) is selected as a clip in the
    // project's selections once the edit is swapped in; undo gives them back as they were.
    BOOL SelectAfterSwap(CStream* stream);

    // Exchanges every registered pair. FALSE, with nothing exchanged, when a clip that must move
    // has no track to go to: the history then keeps its place.
    BOOL Swap(BOOL resetSelections, BOOL useGuard, BOOL notifyingGuard);

    void OnSelectionDestroyed(CTrkEvtSelection* selection) override;

private:
    CDuperSwapper(CSeq* live, CSeq* scratch, IEditDocument* document) : m_live(live), m_scratch(scratch), m_document(document) {}
    ~CDuperSwapper();
    BOOL DuplicateStream(CStream* stream, CStream** duplicate);
    bool OnMovingTrack(CStream* stream) const;

    CSeq* m_live;
    CSeq* m_scratch;
    IEditDocument* m_document;
    CUndoHistory* m_history = nullptr;
    // Live track -> duplicate.
    std::map<CTrack*, CTrack*> m_tracks;
    // Live stream -> duplicate; a null duplicate moves the stream between the projects.
    std::vector<std::pair<CStream*, CStream*>> m_streams;
    // Where each moving stream stood in its live track when it last left it: coming back it takes
    // that place again, so that streams of one start keep their order (-1: not known).
    std::map<CStream*, LONG> m_places;
    // Each live track's clip list as it stood before the last swap, by track id: the next swap
    // gives it that order back, so that clips of one start are listed as they were.
    std::map<LONG, std::vector<CStream*>> m_clipOrders;
    // Live selection -> its copy in the scratch project.
    std::vector<std::pair<CTrkEvtSelection*, CTrkEvtSelection*>> m_selections;
    BOOL m_changed = FALSE;
    // Tracks that move between the projects, with their display position (-1: none).
    std::vector<std::pair<CTrack*, LONG>> m_movingTracks;
    int m_swaps = 0;
    BOOL m_tempoMeter = FALSE;
    BOOL m_markers = FALSE;
};
