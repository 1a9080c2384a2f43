// Freezing soft synths: every soft-synth track of the selection is frozen with the MIDI tracks
// that play its synths (the track commands render it), its effects chain is bypassed so that the
// rendered clips play in place of the synth, and each synth's rack entry is frozen and taken out
// of playback (its plug-in let go when the engine opens every device). Thawing gives the synths
// and the chains back. A full run is one undo step; the quick variants switch between a freeze
// and a quick unfreeze, which keeps the rendered clips. Interface thread only.
#pragma once

#include <map>
#include <memory>
#include <set>

#include "app/documents/SynthFreezeHost.h"
#include "app/documents/TrackFreeze.h"
#include "commands/UndoAction.h"
#include "commands/selection/SelectionCallbacks.h"
#include "platform/com/Guid.h"
#include "platform/win/Types.h"

class CSeq;
class CSynthRack;
class CTrack;
class CTrkEvtSelection;
class CUndoComposite;
struct IEditDocument;

enum : UINT { kCmdFreezeSynths = 33951, kCmdThawSynths = 33954, kCmdQuickUnfreezeSynths = 33958 };

// The soft-synth track that the track plays or is: the last audio track fed by one of the synths
// the track drives or is fed by; null when there is none.
CTrack* FindSynthTrackOfTrack(CTrack* track);
// The soft-synth track and every track that drives its synths.
std::set<LONG> SynthTrackGroup(CTrack* synthTrack);

class CSynthFreezeBase : public CUndoAction, protected IForEachTrack {
public:
    ~CSynthFreezeBase() override;
    const std::set<LONG>& GetTrackIds() const { return m_trackIds; }
    const std::set<LONG>& GetSynthTracks() const { return m_synthTracks; }

protected:
    CSynthFreezeBase(CTrkEvtSelection* selection, ISynthFreezeHost* host, BOOL full);
    int OnTrack(CTrkEvtSelection* selection, CTrack* track) override;
    // A track command for each soft-synth track over the track and its MIDI tracks from 0 to the
    // project's end, kept in the group; FALSE when one cannot be made.
    BOOL RunTrackCommands(IFreezeRenderer* renderer);
    virtual std::unique_ptr<CUndoAction> MakeTrackCommand(CTrkEvtSelection* selection, IFreezeRenderer* renderer) = 0;
    // Rack entries and chains as they were before the command.
    void SaveStates();
    void RestoreStates();
    // Every synth's rack entry in the state (1 frozen and out of playback; 0 and 2 playing), the
    // soft-synth tracks' chains bypassed exactly while frozen.
    void ApplySynthFreezeState(DWORD state);
    BOOL TracksPresent() const;
    // The strips of the walked tracks that are not audio tracks (the MIDI tracks that play the
    // synths); hidden only when the freeze options say so.
    void ShowMidiTracks(BOOL show);
    void HideMidiTracksIfChosen();
    BOOL Run(CTrkEvtSelection* selection, IFreezeRenderer* renderer, DWORD state);
    void TellViews();

    struct EntryState {
        DWORD freeze = 0;
        BOOL connected = FALSE;
        BOOL unloaded = FALSE;
    };
    void ApplyEntry(int index, const EntryState& state);

    CSeq* m_project;
    IEditDocument* m_document;
    ISynthFreezeHost* m_host;
    BOOL m_full;
    BOOL m_release = FALSE;  // the engine opens every device: a frozen synth's plug-in is let go
    BOOL m_hideMidiTracks = FALSE;
    BOOL m_clearWavePreview = FALSE;  // the freeze: each soft-synth track's preview switch goes off
    std::unique_ptr<CUndoComposite> m_group;  // the track commands, in both variants
    ClipIdSet m_synthIds;
    std::set<LONG> m_trackIds, m_synthTracks;
    std::map<GUID, EntryState, ClipIdLess> m_savedEntries;
    std::map<LONG, BOOL> m_savedBypass;
};

class CCmdFreezeSynths final : public CSynthFreezeBase {
public:
    // Full: every soft-synth track of the selection rendered and its synths frozen, the done
    // command for the history. Quick (after a quick unfreeze): the kept clips and the frozen
    // synths back, nothing rendered. Null on failure with the project as it was. The selection is
    // cleared either way.
    static std::unique_ptr<CCmdFreezeSynths> Create(CTrkEvtSelection* selection, IFreezeRenderer* renderer,
                                                    ISynthFreezeHost* host, BOOL full);
    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

private:
    using CSynthFreezeBase::CSynthFreezeBase;
    std::unique_ptr<CUndoAction> MakeTrackCommand(CTrkEvtSelection* selection, IFreezeRenderer* renderer) override;
};

class CCmdThawSynths final : public CSynthFreezeBase {
public:
    // Full: the rendered clips deleted, the synths playing again. Quick: the rendered clips kept
    // hidden, the synths playing in state 2. Null (nothing changed) when a soft-synth track of
    // the selection is not frozen.
    static std::unique_ptr<CCmdThawSynths> Create(CTrkEvtSelection* selection, IFreezeRenderer* renderer,
                                                  ISynthFreezeHost* host, BOOL full);
    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

private:
    using CSynthFreezeBase::CSynthFreezeBase;
    std::unique_ptr<CUndoAction> MakeTrackCommand(CTrkEvtSelection* selection, IFreezeRenderer* renderer) override;
};
