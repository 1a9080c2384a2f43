// Commands that change a property of tracks: the selected tracks, else one track (the current
// one, as the caller names it). The record duplicates the tracks and the command changes the
// duplicates; do, undo and redo exchange the changed property between each duplicate and its live
// track (the record's swap exchanges clips, not track properties).
#pragma once

#include <vector>

#include "commands/FenwCommand.h"
#include "platform/mfc/String.h"

class CTrack;
struct IEditDocument;

class CCmdSetTrackProperty : public CFenwCommand {
public:
    // trackId -1: the selected tracks, else the fallback track (-1: none).
    CCmdSetTrackProperty(LONG trackId, LONG fallbackId) : m_trackId(trackId), m_fallbackId(fallbackId) {}

    // The views hear of the change once the tracks are swapped in.
    BOOL Do(CTrkEvtSelection* selection) override;
    BOOL Undo() override;
    BOOL Redo() override;
    BOOL HasCustomSnapshot() override { return TRUE; }
    BOOL UseNotifyingGuard() override { return FALSE; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;
    // The change of one duplicate: FALSE aborts the command.
    virtual BOOL OnTrack(CTrack* track) = 0;
    // The property changes places between the live track and its duplicate.
    virtual void ExchangeProperty(CTrack* live, CTrack* duplicate) = 0;
    void ExchangeAll();
    // The views' update after each do, undo and redo.
    virtual void NotifyChange();

    LONG m_trackId;
    LONG m_fallbackId;
    std::vector<LONG> m_targets;
    IEditDocument* m_document = nullptr;
};

// Renames the tracks (never the reserved track).
class CCmdTrackName : public CCmdSetTrackProperty {
public:
    static constexpr UINT kCommandId = 32915;
    CCmdTrackName(const CString& name, LONG trackId, LONG fallbackId)
        : CCmdSetTrackProperty(trackId, fallbackId), m_name(name) {}
    UINT GetCommandId() override { return kCommandId; }

protected:
    BOOL OnTrack(CTrack* track) override;
    void ExchangeProperty(CTrack* live, CTrack* duplicate) override;
    void NotifyChange() override;

private:
    CString m_name;
};
