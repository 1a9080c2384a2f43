// Undo actions of a clip's pitch-editing region: the plug-in taken out of the clip's effect host
// (its state and region kept so that undo puts an equivalent one back), the clip's region flag,
// and a new position of the region after the clip moved. The plug-in is an outside component:
// a failure of its calls fails the action, never the program.
#pragma once

#include <vector>

#include "commands/UndoAction.h"
#include "commands/undo/UndoComposite.h"
#include "model/TonfixRegion.h"
#include "platform/win/Types.h"

class CClip;
class CClipFxHost;
class CSeq;
class CStream;
class CTrkEvtSelection;

// The stream's clip object when it is a pitch-editing region, else null (no reference added).
CClip* TonfixRegionOf(CStream* stream);
// The selection's clips selected as clips that are pitch-editing regions.
std::vector<CStream*> SelectedTonfixRegions(CTrkEvtSelection* selection);
// to gets an effect host of its own whose plug-in (when from's host holds one) carries from's
// region and state: a pasted region is edited apart from the one it was copied from.
HRESULT CopyTonfixPlugIn(CClip* from, CClip* to);
// Whether the clip is a region whose effect host holds a plug-in to tell of a move.
BOOL HoldsTonfixPlugIn(CClip* clip);
// Takes every selected clip that is a pitch-editing region out of the selection, before a
// command that would rewrite the audio its plug-in analysed. TRUE when one was taken out.
BOOL RemoveTonfixFromSelection(CTrkEvtSelection* selection);
// Where the stream's content starts, in samples: the position a region moves by.
LONGLONG ContentStartSamples(CStream* stream);

class CCmdDeleteTonfixPlugin final : public CUndoAction {
public:
    // Removes the host's plug-in at once; null when project or host is missing or the removal
    // fails (nothing is then changed).
    static CCmdDeleteTonfixPlugin* Create(CSeq* project, CClipFxHost* host, const GUID& clipId);
    // The same without running it: the caller runs the first Redo once its edit is in place.
    static CCmdDeleteTonfixPlugin* Prepare(CSeq* project, CClipFxHost* host, const GUID& clipId);
    ~CCmdDeleteTonfixPlugin() override;

    // A new plug-in with the saved region and state, then the clip (found by its id) made a
    // region again. FALSE without a saved state.
    BOOL Undo() override;
    // The removal: the plug-in's region and state are saved first. A host without a plug-in
    // has nothing to remove (TRUE); a plug-in without the region face, or one whose calls fail,
    // is left in place and the action fails.
    BOOL Redo() override;
    BOOL CanRedo() override { return m_state != kDone ? TRUE : FALSE; }

    LONGLONG GetRegionStart() const { return m_regionStart; }
    LONGLONG GetRegionLength() const { return m_regionLength; }
    BOOL HoldsState() const { return m_savedState ? TRUE : FALSE; }

private:
    CCmdDeleteTonfixPlugin(CSeq* project, CClipFxHost* host, const GUID& clipId);
    BOOL Remove();
    BOOL Recreate();
    BOOL Reactivate();

    CSeq* m_project;
    CClipFxHost* m_host;
    GUID m_clipId;
    LONGLONG m_regionStart = 0;
    LONGLONG m_regionLength = 0;
    HGLOBAL m_savedState = nullptr;
};

// Sets the clip's region flag; undo gives it back the value it had.
class CCmdSetClipTonfixProperty final : public CUndoAction {
public:
    static CCmdSetClipTonfixProperty* Create(CClip* clip, BOOL value);
    ~CCmdSetClipTonfixProperty() override;
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CCmdSetClipTonfixProperty(CClip* clip, BOOL value);
    CClip* m_clip;
    BOOL m_value;
    BOOL m_previous = FALSE;
};

// Tells a clip's plug-in a new region position; undo tells it the old one. A clip that is no
// region answers "nothing done", which counts as success.
class CCmdSetTonfixRegion final : public CUndoAction {
public:
    // Run at once; null when the clip is missing or the plug-in refuses.
    static CCmdSetTonfixRegion* Create(CClip* clip, LONGLONG newFirst, LONGLONG newSecond, LONGLONG oldFirst,
                                       LONGLONG oldSecond, LONG mode);
    // Not run yet: the caller runs the first Redo once its edit is in place.
    static CCmdSetTonfixRegion* Prepare(CClip* clip, LONGLONG newFirst, LONGLONG newSecond, LONGLONG oldFirst,
                                        LONGLONG oldSecond, LONG mode);
    ~CCmdSetTonfixRegion() override;
    BOOL Undo() override;
    BOOL Redo() override;
    BOOL CanRedo() override { return m_state != kDone ? TRUE : FALSE; }

private:
    CCmdSetTonfixRegion(CClip* clip, LONGLONG newFirst, LONGLONG newSecond, LONGLONG oldFirst, LONGLONG oldSecond,
                        LONG mode);
    CClip* m_clip;
    LONGLONG m_newFirst;
    LONGLONG m_newSecond;
    LONGLONG m_oldFirst;
    LONGLONG m_oldSecond;
    LONG m_mode;
};

// Takes the plug-in off every clip selected as a whole that is a region, and makes each an
// ordinary clip: one step, undone by putting the plug-ins back with their state and the clips
// made regions again.
class CCmdRemoveTonfixRegion final : public CUndoAction {
public:
    enum : UINT { kCommandId = 34359 };
    // Whether the selection holds a clip to take the region off.
    static BOOL CanRemove(CTrkEvtSelection* selection);
    // Done at once; null, every removal made so far taken back, when one fails or there is
    // nothing to remove.
    static CCmdRemoveTonfixRegion* Create(CTrkEvtSelection* selection);
    CString GetName() override { return m_group.GetName(); }
    BOOL Undo() override;
    BOOL Redo() override;

private:
    CCmdRemoveTonfixRegion() : m_group(kCommandId) { m_state = kDone; }
    CUndoComposite m_group;
};
