// Freezing audio tracks: the time ranges that hold a track's material are rendered offline into
// new clips on the track, the clips they replace are hidden with their effects bypassed, and the
// track's strip takes a neutral setting, its own kept in the track's freeze record. Thawing shows
// the replaced clips again and gives the strip back. A full run is one undo step; the quick
// variants only switch clips and states between a freeze and a quick unfreeze, which keeps the
// rendered clips hidden on the track. Interface thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "commands/UndoAction.h"
#include "commands/selection/SelectionCallbacks.h"
#include "foundation/RangeSet.h"
#include "platform/com/Guid.h"
#include "platform/win/Types.h"

class CFreezePersist;
class CSeq;
class CStream;
class CTrack;
class CTrkEvtSelection;
class CUndoComposite;
struct IEditDocument;

enum : UINT { kCmdFreezeTracks = 33949, kCmdQuickUnfreezeTracks = 33952, kCmdThawTracks = 33953 };
// A freeze hides the clips it replaced (and a quick unfreeze the clips it rendered).
inline constexpr DWORD kClipHiddenByFreeze = 0x4;

// The "FreezeSettings" key of the application; a value missing, of the wrong size or out of
// range (a tail that is no number, below 0 or above a day) reads as its default.
struct CFreezeOptions {
    BOOL fastBounce = TRUE;
    double tailSeconds = 5.0;
    BOOL hideMidiTracks = FALSE;
    BOOL singleBouncePerTrack = TRUE;
    BOOL removeSilence = FALSE;
};
CFreezeOptions GetFreezeOptions();
struct RemoveSilenceOptions;
// The gate a freeze's remove silence uses, kept in the same key so that it survives a restart;
// a value missing or out of its range reads as the gate's default.
RemoveSilenceOptions GetFreezeSilenceOptions();
// Both written into the key; FALSE when the key cannot be written.
BOOL SaveFreezeOptions(const CFreezeOptions& options, const RemoveSilenceOptions& silence);

// The ranges of one track's material (whole ticks) as a freeze renders them: each range's end
// taken on by the tail (ticks from seconds through the project's tempo), and with a single bounce
// one range from the first start to the last end.
CRangeSet FreezeRenderRanges(const CRangeSet& ranges, CSeq* project, const CFreezeOptions& options);

// The tracks and their material from 0 to the end of the project's last track, as the freeze
// commands take them; the selection is cleared first.
void SelectFreezeMaterial(CTrkEvtSelection* selection, const std::vector<LONG>& trackIds);

// What renders a freeze's audio: the track alone over [from, thru) (fixed-point ticks) into a
// new clip on the track at from, in channels (1 or 2), as a step of group. E_ABORT when the render
// or the clip failed (the user was told); *made: the new clip. trackEffects: the track's own
// effects are heard in the render (a freeze), else left out (a clip that plays on through them).
struct IFreezeRenderer {
    virtual HRESULT RenderTrackRange(CTrack* track, LONGLONG from, LONGLONG thru, LONG channels, BOOL fast,
                                     BOOL trackEffects, CUndoComposite* group, CStream** made) = 0;

protected:
    ~IFreezeRenderer() = default;
};

// Clips kept silent in the renders made on this thread while this lives. The render's copy of the
// project mutes them (the temporary mute), so the project itself is not touched: a clip without a
// clip object, as a MIDI clip read from a file is, gets none for this and is muted all the same.
class CRenderMutedClips {
public:
    explicit CRenderMutedClips(const std::vector<CStream*>& clips);
    ~CRenderMutedClips();
    CRenderMutedClips(const CRenderMutedClips&) = delete;
    CRenderMutedClips& operator=(const CRenderMutedClips&) = delete;

    // The places (track index, clip index) in the project of the clips kept silent on this thread.
    static void AddPlaces(CSeq* project, std::vector<std::pair<LONG, LONG>>* places);

private:
    std::vector<CStream*> m_clips;
    CRenderMutedClips* m_previous;
};

struct ClipIdLess {
    bool operator()(const GUID& a, const GUID& b) const;
};
using ClipIdSet = std::set<GUID, ClipIdLess>;

// What freeze and thaw share: the tracks they walked, the clips to hide and to show when frozen,
// each track's record as it was before the command, and the switches between the states.
class CFreezeCommandBase : public CUndoAction, protected IForEachTrack, protected IForEachEvent {
public:
    ~CFreezeCommandBase() override;
    // The tracks the command acts on.
    const std::set<LONG>& GetTrackIds() const { return m_trackIds; }

protected:
    CFreezeCommandBase(CTrkEvtSelection* selection, IFreezeRenderer* renderer, BOOL full);
    CTrack* FindTrack(LONG id) const;
    // Every walked track is still in the project: a command whose track went cannot step, so
    // that its group is never stepped twice.
    BOOL TracksPresent() const;
    // The track's clips whose clip-object id is in ids.
    std::vector<CStream*> ClipsOf(LONG trackId, const ClipIdSet& ids) const;
    // mode 1 (frozen): the hide ids hidden and bypassed, the show ids shown with effects; else
    // the other way round.
    void ApplyClipStates(LONG mode);
    void ApplyTrackClipStates(LONG trackId, LONG mode);
    // state 1: the strip's settings into the record and the frozen setting applied; 0 and 2: the
    // record's settings back. Then the strip's freeze state.
    void ApplyFreezeState(LONG state);
    void ApplyTrackFreezeState(LONG trackId, LONG state);
    // Every walked track's record and freeze state as they were before the command ran.
    void RestoreRecords();
    void SaveRecord(CTrack* track);
    // Frozen: one layer; else as many as the visible clips use.
    void SetLayerCounts(BOOL frozen);
    // Every walked track's layer count as it was before the command.
    void RestoreLayers();
    void TellViews();

    CSeq* m_project;
    IEditDocument* m_document;     // tells the views; may be null
    IFreezeRenderer* m_renderer;  // while the command is made only
    std::unique_ptr<CUndoComposite> m_group;  // null in the quick variants
    CTrack* m_current = nullptr;
    std::set<LONG> m_trackIds;  // the audio tracks walked
    std::map<LONG, ClipIdSet> m_hide, m_show;
    std::map<LONG, LONG> m_channels;      // each track's frozen channel count
    std::map<LONG, LONG> m_savedLayers;   // each walked track's layer count before
    std::map<LONG, std::unique_ptr<CFreezePersist>> m_savedRecords;
    std::map<LONG, LONG> m_savedModes;
};

class CCmdFreezeTracks final : public CFreezeCommandBase {
public:
    // Full: renders and returns the done command for the history. Quick (a track whose rendered
    // clips a quick unfreeze kept): shows them again; nothing is rendered. Null on failure, with
    // the project as it was. The selection is cleared either way.
    static std::unique_ptr<CCmdFreezeTracks> Create(CTrkEvtSelection* selection, IFreezeRenderer* renderer, BOOL full);

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

private:
    using CFreezeCommandBase::CFreezeCommandBase;
    int OnTrack(CTrkEvtSelection* selection, CTrack* track) override;
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    BOOL Execute(CTrkEvtSelection* selection);
    void Rollback();

    std::map<LONG, CRangeSet> m_ranges;
    std::set<LONG> m_synthTracks;  // the walked audio tracks a soft synth feeds
};

class CCmdThawTracks final : public CFreezeCommandBase {
public:
    // Full: the rendered clips deleted, freeze state 0, one undo step. Quick: the rendered clips
    // kept hidden, freeze state 2. Only a frozen track is thawed and only the clips its freeze
    // rendered are deleted; null (nothing changed) when no selected track is frozen.
    static std::unique_ptr<CCmdThawTracks> Create(CTrkEvtSelection* selection, IFreezeRenderer* renderer, BOOL full);

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

private:
    using CFreezeCommandBase::CFreezeCommandBase;
    int OnTrack(CTrkEvtSelection* selection, CTrack* track) override;
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    BOOL Execute(CTrkEvtSelection* selection);
};
