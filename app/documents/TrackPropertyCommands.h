// Undoable commands that set one property on the tracks they act on: the selected tracks, else the
// current track. Each remembers every target's value before the change, keyed by track id.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "commands/UndoAction.h"

class CFenwirthDoc;
class CTrack;

class CTrackPropUndoAction : public CUndoAction {
public:
    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

    // Collects the targets and carries the change out the first time.
    BOOL Do(CFenwirthDoc* doc);
    void SetNewValue(double value) { m_newValue = value; }
    // The tracks to change in place of the selected or current ones (a macro names its track).
    void SetTargets(std::vector<LONG> ids) {
        m_targets = std::move(ids);
        m_hasTargets = TRUE;
    }
    const std::map<LONG, double>& GetPrevious() const { return m_previous; }

    // The kinds, one per command.
    enum class Kind { Volume, Pan, KeyPlus, VelPlus, TimePlus, Chan, Bank, Patch, Mute, Archive };
    static std::unique_ptr<CTrackPropUndoAction> Make(Kind kind);
    static BOOL KindFromCommand(UINT id, Kind* out);

protected:
    CTrackPropUndoAction(UINT nameId, LONG hint) : m_nameId(nameId), m_hint(hint) {}
    virtual double GetValue(CTrack* track) = 0;
    virtual void SetValue(CTrack* track, double value) = 0;
    // What a do or redo writes, given the track's value before it (the new value by default).
    virtual double RedoValue(double previous) { return m_newValue; }
    void Apply(BOOL redo);
    // Each target, in ascending id, becomes the echo track where it can (a MIDI track of the
    // project bound to the engine), so that MIDI input is heard through the edited tracks.
    void FollowEchoTargets();
    // Whether a do or redo (TRUE) or an undo follows its targets with the echo track.
    virtual BOOL FollowsEcho(BOOL redo) const { return FALSE; }

    double m_newValue = 0.0;
    std::map<LONG, double> m_previous;
    BOOL m_hasMidiTarget = FALSE;
    BOOL m_hasAudioTarget = FALSE;
    UINT m_nameId;
    LONG m_hint;
    CFenwirthDoc* m_document = nullptr;
    std::vector<LONG> m_targets;
    BOOL m_hasTargets = FALSE;
};


// The targets of a track command: the selected tracks, else the current track (never the
// reserved track); whether any of them is a MIDI or an audio track.
std::vector<LONG> CollectTrackTargets(CFenwirthDoc* doc, BOOL* hasMidi, BOOL* hasAudio);
