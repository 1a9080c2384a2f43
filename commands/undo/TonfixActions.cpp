/*
 * Clips' pitch-editing regions are copied, removed, flagged and repositioned here, mostly as
 * actions that can be undone. Create builds an action and performs it at once, while Prepare
 * leaves the first Redo to the caller. The actions move between done and undone through m_state,
 * which changes only after the work has succeeded, so a failed call can be tried again. Removing
 * the regions of a selection files up to two steps per clip in one group: the plug-in taken out of
 * its host, then the region flag cleared.
 */
#include "commands/undo/TonfixActions.h"

#include <memory>
#include <new>

#include "commands/selection/EvtSel.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TonfixRegion.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Errors.h"
#include "platform/win/Memory.h"

namespace {

// Filed by the constructors that take out a plug-in or change the flag; CCmdSetTonfixRegion files
// no hint.
constexpr LONG kTonfixHintTrack = 15;

}  // namespace

// Builds a complete new host first and hands it to the target last, so a failure at any step
// leaves the target with the host it had. A source host without a plug-in is no error: the target
// then gets an empty host.
HRESULT CopyTonfixPlugIn(CClip* from, CClip* to) {
    if (!from || !to || !from->GetFxHost()) return E_POINTER;
    CClipFxHost* host = CClipFxHost::Create();
    if (!host) return E_OUTOFMEMORY;
    IUnknown* source = nullptr;
    from->GetFxHost()->GetPlugIn(&source);
    HRESULT hr = S_OK;
    if (source) {
        LONGLONG start = 0, length = 0;
        HGLOBAL block = nullptr;
        hr = SaveTonfixState(source, &start, &length, &block);
        source->Release();
        if (SUCCEEDED(hr)) hr = host->CreatePlugIn();
        // Stays null when CreatePlugIn failed, so the release below is skipped.
        IUnknown* made = nullptr;
        if (SUCCEEDED(hr)) host->GetPlugIn(&made);
        if (SUCCEEDED(hr)) hr = made ? LoadTonfixState(made, start, length, &block) : E_FAIL;
        if (made) made->Release();
        // The block went to LoadTonfixState by address, so it is freed here only if the pointer is
        // still set afterwards. This also covers a failure before the load.
        if (block) GlobalFree(block);
    }
    if (SUCCEEDED(hr)) to->SetFxHost(host);
    host->Release();
    return hr;
}

CClip* TonfixRegionOf(CStream* stream) {
    IClip* object = nullptr;
    if (!stream || stream->GetStreamKind() == 2 || FAILED(stream->GetClip(&object)) || !object) return nullptr;
    CClip* clip = dynamic_cast<CClip*>(object);
    // The reference from GetClip is dropped before the pointer is returned, so callers borrow the
    // clip and must not release it.
    object->Release();
    return clip && clip->IsTonfixRegion() ? clip : nullptr;
}

BOOL HoldsTonfixPlugIn(CClip* clip) {
    return clip && clip->IsTonfixRegion() && clip->GetFxHost() && clip->GetFxHost()->HasPlugIn() ? TRUE : FALSE;
}

BOOL RemoveTonfixFromSelection(CTrkEvtSelection* selection) {
    if (!selection) return FALSE;
    BOOL changed = FALSE;
    for (CStream* s : selection->GetSelectedStreams())
        if (TonfixRegionOf(s) && selection->DeselectStream(s)) changed = TRUE;
    return changed;
}

// The stream must not be null; unlike the helpers above, this one does not check.
LONGLONG ContentStartSamples(CStream* stream) { return stream->GetAbsoluteStart().GetSamples(); }

// ---- CCmdDeleteTonfixPlugin ------------------------------------------------------------------

CCmdDeleteTonfixPlugin::CCmdDeleteTonfixPlugin(CSeq* project, CClipFxHost* host, const GUID& clipId)
    : m_project(project), m_host(host), m_clipId(clipId) {
    // The host is kept alive for undo even if the clip lets go of it. The project is held without
    // a reference and must outlive the action.
    m_host->AddRef();
    AddHint(kTonfixHintTrack, -1, 0, nullptr);
}

CCmdDeleteTonfixPlugin::~CCmdDeleteTonfixPlugin() {
    if (m_savedState) GlobalFree(m_savedState);
    m_host->Release();
}

CCmdDeleteTonfixPlugin* CCmdDeleteTonfixPlugin::Prepare(CSeq* project, CClipFxHost* host, const GUID& clipId) {
    if (!project || !host) return nullptr;
    return new (std::nothrow) CCmdDeleteTonfixPlugin(project, host, clipId);
}

CCmdDeleteTonfixPlugin* CCmdDeleteTonfixPlugin::Create(CSeq* project, CClipFxHost* host, const GUID& clipId) {
    CCmdDeleteTonfixPlugin* action = Prepare(project, host, clipId);
    // A failed first run deletes the action, whose destructor gives back the host reference.
    if (action && !action->Redo()) {
        delete action;
        return nullptr;
    }
    return action;
}

BOOL CCmdDeleteTonfixPlugin::Redo() {
    // The state is tested first, so a second Redo in a row never reaches the host.
    if (m_state == kDone || !Remove()) return FALSE;
    m_state = kDone;
    return TRUE;
}

BOOL CCmdDeleteTonfixPlugin::Undo() {
    if (m_state != kDone || !Recreate()) return FALSE;
    m_state = kUndone;
    // The plug-in is back in the host; a clip that cannot take it again keeps it unused.
    Reactivate();
    return TRUE;
}

BOOL CCmdDeleteTonfixPlugin::Remove() {
    IUnknown* plugIn = nullptr;
    m_host->GetPlugIn(&plugIn);
    // An empty host counts as done but saves nothing. While m_savedState is null, Undo returns
    // FALSE.
    if (!plugIn) return TRUE;
    LONGLONG start = 0, length = 0;
    HGLOBAL block = nullptr;
    // The state is saved before the plug-in is touched: a failure leaves it in place.
    HRESULT hr = SaveTonfixState(plugIn, &start, &length, &block);
    if (SUCCEEDED(hr)) {
        ITonfixRegion* region = TonfixFaceOf<ITonfixRegion>(plugIn, IID_ITonfixRegion);
        // Detach has to succeed before the host drops the plug-in; on failure the new block is
        // freed and the members keep their earlier values.
        hr = region ? GuardedTonfixCall([&] { return region->Detach(); }) : E_NOINTERFACE;
        if (region) region->Release();
    }
    plugIn->Release();
    if (FAILED(hr)) {
        if (block) GlobalFree(block);
        return FALSE;
    }
    m_host->RemovePlugIn();
    m_regionStart = start;
    m_regionLength = length;
    // A block still held from an earlier removal is replaced, not leaked.
    if (m_savedState) GlobalFree(m_savedState);
    m_savedState = block;
    return TRUE;
}

BOOL CCmdDeleteTonfixPlugin::Recreate() {
    // CreatePlugIn comes last because it is the only one of the three that changes the host. A
    // host that already holds a plug-in is refused, not overwritten.
    if (!m_savedState || m_host->HasPlugIn() || FAILED(m_host->CreatePlugIn())) return FALSE;
    IUnknown* plugIn = nullptr;
    m_host->GetPlugIn(&plugIn);
    const HRESULT hr = LoadTonfixState(plugIn, m_regionStart, m_regionLength, &m_savedState);
    if (plugIn) plugIn->Release();
    // A plug-in that could not take its state back is not left half made.
    if (FAILED(hr)) m_host->RemovePlugIn();
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

// Looks the clip up by id, as no clip pointer is kept, and sets the flag only if that clip still
// uses this very host.
BOOL CCmdDeleteTonfixPlugin::Reactivate() {
    IClip* found = nullptr;
    if (FAILED(m_project->FindClipById(m_clipId, &found)) || !found) return FALSE;
    CClip* clip = dynamic_cast<CClip*>(found);
    BOOL ok = clip && clip->GetFxHost() == m_host && SUCCEEDED(clip->SetTonfixRegion(TRUE)) ? TRUE : FALSE;
    // Released only after the last use of clip, which is the same object and has no reference of
    // its own.
    found->Release();
    return ok;
}

// ---- CCmdSetClipTonfixProperty ---------------------------------------------------------------

CCmdSetClipTonfixProperty::CCmdSetClipTonfixProperty(CClip* clip, BOOL value)
    : m_clip(clip), m_value(value ? TRUE : FALSE) {
    m_clip->AddRef();
    AddHint(kTonfixHintTrack, -1, 0, nullptr);
}

CCmdSetClipTonfixProperty::~CCmdSetClipTonfixProperty() { m_clip->Release(); }

CCmdSetClipTonfixProperty* CCmdSetClipTonfixProperty::Create(CClip* clip, BOOL value) {
    if (!clip) return nullptr;
    auto* action = new (std::nothrow) CCmdSetClipTonfixProperty(clip, value);
    if (action && !action->Redo()) {
        delete action;
        return nullptr;
    }
    return action;
}

BOOL CCmdSetClipTonfixProperty::Redo() {
    if (m_state == kDone) return FALSE;
    // Read before the change but stored only once it succeeded. With the flag TRUE and m_value
    // FALSE, m_previous becomes TRUE and Undo sets TRUE again. Each Redo reads it afresh.
    const BOOL was = m_clip->IsTonfixRegion();
    if (FAILED(m_clip->SetTonfixRegion(m_value))) return FALSE;
    m_previous = was;
    m_state = kDone;
    return TRUE;
}

BOOL CCmdSetClipTonfixProperty::Undo() {
    if (m_state != kDone || FAILED(m_clip->SetTonfixRegion(m_previous))) return FALSE;
    m_state = kUndone;
    return TRUE;
}

// ---- CCmdSetTonfixRegion ---------------------------------------------------------------------

CCmdSetTonfixRegion::CCmdSetTonfixRegion(CClip* clip, LONGLONG newFirst, LONGLONG newSecond, LONGLONG oldFirst,
                                         LONGLONG oldSecond, LONG mode)
    : m_clip(clip), m_newFirst(newFirst), m_newSecond(newSecond), m_oldFirst(oldFirst), m_oldSecond(oldSecond),
      m_mode(mode) {
    m_clip->AddRef();
}

CCmdSetTonfixRegion::~CCmdSetTonfixRegion() { m_clip->Release(); }

// The old pair is taken from the caller as given, never read from the clip, so it must be noted
// before the edit moves anything.
CCmdSetTonfixRegion* CCmdSetTonfixRegion::Prepare(CClip* clip, LONGLONG newFirst, LONGLONG newSecond,
                                                  LONGLONG oldFirst, LONGLONG oldSecond, LONG mode) {
    if (!clip) return nullptr;
    return new (std::nothrow) CCmdSetTonfixRegion(clip, newFirst, newSecond, oldFirst, oldSecond, mode);
}

CCmdSetTonfixRegion* CCmdSetTonfixRegion::Create(CClip* clip, LONGLONG newFirst, LONGLONG newSecond,
                                                 LONGLONG oldFirst, LONGLONG oldSecond, LONG mode) {
    CCmdSetTonfixRegion* action = Prepare(clip, newFirst, newSecond, oldFirst, oldSecond, mode);
    if (action && !action->Redo()) {
        delete action;
        return nullptr;
    }
    return action;
}

BOOL CCmdSetTonfixRegion::Redo() {
    // With old (0, 48000) and new (24000, 48000), Redo sends 24000 and 48000, and Undo sends 0 and
    // 48000, both with the same mode.
    if (m_state == kDone || FAILED(m_clip->UpdateTonfixRegion(m_newFirst, m_newSecond, m_mode))) return FALSE;
    m_state = kDone;
    return TRUE;
}

BOOL CCmdSetTonfixRegion::Undo() {
    if (m_state != kDone || FAILED(m_clip->UpdateTonfixRegion(m_oldFirst, m_oldSecond, m_mode))) return FALSE;
    m_state = kUndone;
    return TRUE;
}

// ---- CCmdRemoveTonfixRegion ------------------------------------------------------------------

std::vector<CStream*> SelectedTonfixRegions(CTrkEvtSelection* selection) {
    std::vector<CStream*> out;
    if (!selection) return out;
    for (CStream* s : selection->GetSelectedStreams()) {
        const CEvtSel* entry = selection->GetEventSel(s);
        // A stream without a selection entry, or whose clip is not itself selected, is passed
        // over.
        if (entry && entry->IsClipSelected() && TonfixRegionOf(s)) out.push_back(s);
    }
    return out;
}

BOOL CCmdRemoveTonfixRegion::CanRemove(CTrkEvtSelection* selection) {
    return SelectedTonfixRegions(selection).empty() ? FALSE : TRUE;
}

CCmdRemoveTonfixRegion* CCmdRemoveTonfixRegion::Create(CTrkEvtSelection* selection) {
    // The regions are gathered before anything changes, since clearing a flag makes TonfixRegionOf
    // answer null for that clip.
    const std::vector<CStream*> regions = SelectedTonfixRegions(selection);
    if (regions.empty()) return nullptr;
    std::unique_ptr<CCmdRemoveTonfixRegion> command(new (std::nothrow) CCmdRemoveTonfixRegion());
    if (!command) return nullptr;
    for (CStream* s : regions) {
        CClip* clip = TonfixRegionOf(s);
        GUID id = GUID_NULL;
        clip->GetId(&id);
        // The plug-in goes before the flag: HoldsTonfixPlugIn also asks for the flag and would
        // miss the plug-in once it is cleared. A region without a plug-in files only the flag
        // step, so three regions of which two hold plug-ins file five steps.
        const BOOL removed =
            (!HoldsTonfixPlugIn(clip) ||
             command->m_group.Add(std::unique_ptr<CUndoAction>(
                 CCmdDeleteTonfixPlugin::Create(s->GetProject(), clip->GetFxHost(), id)))) &&
            command->m_group.Add(std::unique_ptr<CUndoAction>(CCmdSetClipTonfixProperty::Create(clip, FALSE)));
        if (!removed) {
            // The removals made so far are taken back before their saved states go.
            command->m_group.Revert();
            return nullptr;
        }
    }
    // Ownership passes to the caller. The command already stands as done, so Undo is the first
    // call it accepts.
    return command.release();
}

BOOL CCmdRemoveTonfixRegion::Undo() {
    if (m_state != kDone || !m_group.Undo()) return FALSE;
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdRemoveTonfixRegion::Redo() {
    // Stricter than the single actions, which accept any state but done: this one runs only after
    // an Undo.
    if (m_state != kUndone || !m_group.Redo()) return FALSE;
    m_state = kDone;
    return TRUE;
}
