// Bounce to Clip(s): the selected audio of each selected track rendered offline into one new
// clip per track over the part of the selection that the track's selected clips cover; all the
// bounces of a run are one undo step.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <utility>

#include "commands/UndoAction.h"
#include "commands/selection/SelectionCallbacks.h"
#include "platform/win/Types.h"

class CSeq;
class CStream;
class CTrack;
class CTrkEvtSelection;
class CUndoComposite;
struct IEditDocument;
struct IFreezeRenderer;

enum : UINT { kCmdBounceSelectionToClips = 34248 };

class CCmdBounceSelectionToClips final : public CUndoAction, IForEachTrack, IForEachEvent {
public:
    // channelMode 0 mono, 1 stereo, 2 each track as wide as its selected clips (stereo when one
    // of them is). The done command for the history; null when nothing was bounced, with the
    // project as it was (a failed render has told the user).
    // trackEffects: the tracks' own effects are heard in the render (the clips then hold them).
    static std::unique_ptr<CCmdBounceSelectionToClips> Create(CTrkEvtSelection* selection, IFreezeRenderer* renderer,
                                                              LONG channelMode, BOOL trackEffects = FALSE);
    ~CCmdBounceSelectionToClips() override;

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;
    // The clip each bounced track got, by track id.
    const std::map<LONG, CStream*>& CreatedClips() const { return m_created; }
    // The selected clips each bounced track's render took, by track id.
    const std::map<LONG, std::set<CStream*>>& BouncedClips() const { return m_selectedClips; }

private:
    CCmdBounceSelectionToClips(CTrkEvtSelection* selection, IFreezeRenderer* renderer, LONG channelMode);
    int OnTrack(CTrkEvtSelection* selection, CTrack* track) override;
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    BOOL Execute(CTrkEvtSelection* selection);
    BOOL BounceTrack(CTrack* track);
    void TellViews();

    CSeq* m_project;
    IEditDocument* m_document;
    IFreezeRenderer* m_renderer;  // while the command is made only
    LONG m_channelMode;
    BOOL m_trackEffects = FALSE;
    std::unique_ptr<CUndoComposite> m_group;
    CTrack* m_current = nullptr;
    LONGLONG m_from = 0, m_thru = 0;  // the selection's times (fixed-point ticks)
    // Per track id: the range to bounce (fixed-point ticks), its width, its first selected clip
    // and the clips that take part.
    std::map<LONG, std::pair<LONGLONG, LONGLONG>> m_ranges;
    std::map<LONG, LONG> m_channels;
    std::map<LONG, CStream*> m_firstClip;
    std::map<LONG, std::set<CStream*>> m_selectedClips;
    std::map<LONG, CStream*> m_created;
};
