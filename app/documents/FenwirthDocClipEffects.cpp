// A plug-in from a clip effects menu put at the end of the bin of every selected audio clip,
// its view opened for each; a clip that refuses it says so and the others keep theirs. A MIDI
// effect goes at the end of every selected MIDI clip's chain, as one undo step.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/plugins/EffectPropsView.h"
#include "app/views/strips/FxBinRecords.h"
#include "app/views/strips/PlugInMenus.h"
#include "app/views/strips/StripEffectsBin.h"
#include "audio/fx/ClipEffectsBin.h"
#include "commands/EditDocument.h"
#include "commands/WaitCursor.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "midiplugins/events/ClipMidiFxChain.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/SeqEffectsBin.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/ProjectServices.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Memory.h"
#include "platform/win/Text.h"

namespace {

// The clip object of a stream; null for none.
CClip* ClipOf(CStream* stream) {
    // The returned pointer is borrowed: it holds no reference of its own and lasts only as long as
    // the stream keeps the clip. A caller that stores it must call AddRef, as
    // CInsertClipMidiEffect does.
    IClip* object = nullptr;
    if (!stream || FAILED(stream->GetClip(&object)) || !object) return nullptr;
    auto* clip = dynamic_cast<CClip*>(object);
    object->Release();  // the stream keeps it
    return clip;
}

// Null when there is no stream, no clip or no effects bin yet. OnClipAudioEffect uses that answer
// to decide whether it must create the bin.
CEffectsBin* BinOf(CStream* stream) {
    CClip* clip = ClipOf(stream);
    CClipFxBin* bin = clip ? CClipFxBin::From(clip->GetAudioEffectsBin()) : nullptr;
    return bin ? &bin->Bin() : nullptr;
}

// An audio clip the selection holds inside its time range (any place without one).
bool InSelectedRange(CTrkEvtSelection* selection, CStream* stream) {
    if (!stream || stream->GetStreamKind() != 1) return false;
    const LONGLONG from = selection->GetFrom(), thru = selection->GetThru();
    // An empty or reversed time range means that no range was set, so position doesn't matter.
    if (thru <= from) return true;
    CXTime start, end;
    stream->GetTimeRange(&start, &end, 1);
    // Both comparisons are strict, so a clip that only touches the range stays out: for 960 to
    // 1920, a clip from 0 to 960 fails and one from 1900 to 3000 passes.
    return start.GetFixedTicks() < thru && end.GetFixedTicks() > from;
}

}  // namespace

// Handles each distinct clip by itself: make a bin if there is none, insert the plug-in at the
// end, then refresh the track and open the view. A failure moves on to the next clip and leaves
// earlier insertions in place.
void CFenwirthMFCDoc::OnClipAudioEffect(UINT id) {
    const CPlugIn* record = PlugInManager(PlugInKind::ClipAudio).GetPlugInByCommand(id);
    if (!record || record->excluded || !m_seq || !m_selection) return;
    PlugInInfo info;
    info.clsid = record->clsid;
    CString name = record->name;
    // The listed name wins when it differs from the plug-in's own and isn't empty.
    if (record->listedName != record->name && !record->listedName.IsEmpty()) name = record->listedName;
    WideCharToMultiByte(CP_ACP, 0, name.GetString(), -1, info.name, 127, nullptr, nullptr);
    std::set<GUID> handled;
    CWaitCursorScope wait;
    for (CStream* stream : m_selection->GetSelectedStreams()) {
        if (!InSelectedRange(m_selection.get(), stream)) continue;
        GUID clipId = GUID_NULL;
        stream->GetClipId(&clipId);
        // Linked clips share their clip: it takes the plug-in once.
        if (!handled.insert(clipId).second) continue;
        CClip* clip = ClipOf(stream);
        if (!clip) continue;
        // Remembered so that a failed insertion removes only a bin made here, never one the clip
        // already had.
        const bool made = !BinOf(stream);
        if (made && (FAILED(clip->CreateEffects()) || !BinOf(stream))) continue;
        CTrack* track = stream->GetTrack();
        CStripFxBinCore core(
            this, [stream] { return BinOf(stream); },
            [this, track] {
                if (track && m_seq) ProjectServicesOf(m_seq).clipEffects->RefreshAudioRoute(m_seq, track);
            });
        HRESULT hr = E_FAIL;
        {
            // The inner block ends the pause right after the insertion, before the track hint goes
            // out and the view opens.
            CDocEditPause pause(m_seq, CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
            hr = core.InsertPlugIn(info, -1);
        }
        if (FAILED(hr)) {
            // A bin made for the plug-in alone goes with it.
            if (made && BinOf(stream) && BinOf(stream)->GetCount() == 0) clip->ReleaseEffects();
            continue;
        }
        if (track) OnEditHint(kEditHintTrackChanged, track->GetId());
        core.ShowProperties(core.LastPlaced());
        SetModifiedFlag(TRUE);
    }
}

void CFenwirthMFCDoc::OnUpdateClipAudioEffect(CCmdUI* ui) { ui->Enable(IsClipEffectEnabled(ui->m_nID)); }

// ---- MIDI effects into MIDI clips ------------------------------------------------------------

namespace {

constexpr UINT kMidiEffectRefused = 18097;

// The cast is valid only for effects of kind 2, so the kind is tested first. Null covers a missing
// clip, a clip without effects and effects of another kind; Place tells the last two apart by
// asking GetEffects again.
CClipMidiFxChain* MidiChainOf(CClip* clip) {
    CSeqEffectsBin* effects = clip ? clip->GetEffects() : nullptr;
    return effects && effects->GetKind() == 2 ? static_cast<CClipMidiFxChain*>(effects->GetMidiChain()) : nullptr;
}

// A MIDI clip the selection holds inside its time range (any place without one).
bool MidiInSelectedRange(CTrkEvtSelection* selection, CStream* stream) {
    // Stream kind 0 is the MIDI counterpart of the 1 tested in InSelectedRange; the range rules
    // are the same.
    if (!stream || stream->GetStreamKind() != 0) return false;
    const LONGLONG from = selection->GetFrom(), thru = selection->GetThru();
    if (thru <= from) return true;
    CXTime start, end;
    stream->GetTimeRange(&start, &end, 1);
    return start.GetFixedTicks() < thru && end.GetFixedTicks() > from;
}

// Finds an effect by its instance id because its position may have changed since it was inserted.
// A null chain gives -1, which lets Take leave without a test of its own.
LONG IndexOfInstance(CClipMidiFxChain* chain, const GUID& instance) {
    for (LONG i = 0, n = chain ? chain->GetCount() : 0; i < n; ++i) {
        FxEntryInfo info{};
        if (chain->GetEntryInfo(i, &info) && info.instanceId == instance) return i;
    }
    return -1;
}

// The plug-in's stream state; empty for one that keeps none.
std::vector<BYTE> SaveState(IUnknown* plugIn) {
    std::vector<BYTE> bytes;
    ComPtr<IPersistStream> persist = QueryFace<IPersistStream>(plugIn, IID_IPersistStream);
    IStream* stream = nullptr;
    if (!persist || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || !stream) return bytes;
    HGLOBAL block = nullptr;
    if (SUCCEEDED(persist->Save(stream, FALSE)) && SUCCEEDED(GetHGlobalFromStream(stream, &block)) && block) {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER end{};
        // A seek by zero from the current position reports where Save stopped writing. That is the
        // true length of the state, as the global block may be larger.
        stream->Seek(zero, STREAM_SEEK_CUR, &end);
        const BYTE* data = static_cast<const BYTE*>(GlobalLock(block));
        if (data) bytes.assign(data, data + end.QuadPart);
        GlobalUnlock(block);
    }
    // The stream was created to free its block on release, so the bytes must be copied out before
    // this.
    stream->Release();
    return bytes;
}

// Does nothing for an empty state, which is the case at the first insertion; only a redo after an
// undo has bytes to give back.
void LoadState(IUnknown* plugIn, const std::vector<BYTE>& bytes) {
    ComPtr<IPersistStream> persist = QueryFace<IPersistStream>(plugIn, IID_IPersistStream);
    if (!persist || bytes.empty()) return;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (!block) return;
    if (void* data = GlobalLock(block)) {
        std::memcpy(data, bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    IStream* stream = nullptr;
    // TRUE hands the block to the stream, which frees it on release. If no stream comes about, the
    // block still belongs to this function and is freed below.
    if (SUCCEEDED(CreateStreamOnHGlobal(block, TRUE, &stream)) && stream) {
        persist->Load(stream);
        stream->Release();
    } else {
        GlobalFree(block);
    }
}

// One MIDI effect put at the end of several clips' chains, taken out again by undo (with the
// chain when the step made it) and put back with the state it had by redo.
class CInsertClipMidiEffect final : public CUndoAction {
public:
    CInsertClipMidiEffect(CFenwirthMFCDoc* doc, CString name) : m_doc(doc), m_name(std::move(name)) {}
    ~CInsertClipMidiEffect() override {
        // Balances the AddRef that Insert made for each entry, so the clips stay alive as long as
        // the step can be undone or redone.
        for (Entry& e : m_entries) e.clip->Release();
    }
    CString GetName() override { return m_name; }

    // Into the clip: S_OK and kept for the step, or the failure with the clip as it was.
    HRESULT Insert(CClip* clip, const FxEntryInfo& info) {
        Entry e{clip, info, FALSE, {}};
        // Place fills in the instance id and madeChain, so the entry is copied into the list only
        // afterwards. On failure neither a reference nor an entry is kept.
        const HRESULT hr = Place(&e);
        if (FAILED(hr)) return hr;
        clip->AddRef();
        m_entries.push_back(e);
        m_state = kDone;
        return S_OK;
    }
    bool IsEmpty() const { return m_entries.empty(); }
    BOOL Undo() override {
        if (m_state != kDone) return FALSE;
        // Goes backwards, so the effects leave in the opposite order to their insertion.
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) Take(&*it);
        m_state = kUndone;
        Changed();
        return TRUE;
    }
    BOOL Redo() override {
        if (m_state != kUndone) return FALSE;
        // Each entry goes to the end of its chain again, with the state Take saved, and receives a
        // fresh instance id for the next undo.
        for (Entry& e : m_entries) Place(&e);
        m_state = kDone;
        Changed();
        return TRUE;
    }

private:
    struct Entry {
        // Holds a counted reference from the moment the entry is in the list.
        CClip* clip;
        FxEntryInfo info;  // the instance id the effect took
        // Set when Place had to create the chain; it allows the chain to be released again once it
        // is empty.
        BOOL madeChain;
        std::vector<BYTE> state;  // what it held when undone
    };

    // Shared by the first insertion and by redo. It finds or creates the MIDI chain, appends the
    // effect, notes the id it was given and loads any saved state. A chain created here is
    // released again if the insertion fails.
    HRESULT Place(Entry* e) {
        CClipMidiFxChain* chain = MidiChainOf(e->clip);
        // Cleared on every run, because by the time of a redo the clip may already have a chain
        // from elsewhere.
        e->madeChain = FALSE;
        if (!chain) {
            if (e->clip->GetEffects()) return E_FAIL;  // effects of another kind
            HRESULT hr = e->clip->CreateEffects();
            chain = MidiChainOf(e->clip);
            if (FAILED(hr) || !chain) return FAILED(hr) ? hr : E_FAIL;
            e->madeChain = TRUE;
        }
        IUnknown* plugIn = nullptr;
        HRESULT hr = S_OK;
        {
            CDocEditPause pause(m_doc->GetSeq(), CDocEditPause::kNotify);
            // The count is the index just past the last effect: with two effects in the chain, the
            // new one goes in at 2 and is read back below at count minus one, again 2.
            hr = chain->InsertPlugIn(chain->GetCount(), e->info, 0, &plugIn);
        }
        if (SUCCEEDED(hr)) {
            LONG at = chain->GetCount() - 1;
            FxEntryInfo placed{};
            // Take searches by this id, so it must be the one the chain really assigned.
            if (chain->GetEntryInfo(at, &placed)) e->info.instanceId = placed.instanceId;
            if (plugIn) LoadState(plugIn, e->state);
        } else if (e->madeChain && chain->GetCount() == 0) {
            e->clip->ReleaseEffects();
        }
        if (plugIn) plugIn->Release();
        return hr;
    }

    // Reverses Place for one entry. An effect that is no longer in the chain is passed over, and
    // the clip stays as it is.
    void Take(Entry* e) {
        CClipMidiFxChain* chain = MidiChainOf(e->clip);
        const LONG at = IndexOfInstance(chain, e->info.instanceId);
        if (at < 0) return;
        IUnknown* plugIn = nullptr;
        if (chain->GetPlugIn(at, &plugIn) && plugIn) {
            // The state has to be read while the effect is still in the chain, since the redo
            // builds a new instance and loads these bytes into it.
            e->state = SaveState(plugIn);
            // The view is closed before the removal so that it doesn't stay open on an effect that
            // has left the chain.
            CEffectPropsViewFactory::GetInstance().CloseViewFor(plugIn);
            plugIn->Release();
        }
        {
            CDocEditPause pause(m_doc->GetSeq(), CDocEditPause::kNotify);
            chain->RemovePlugIn(at);
        }
        // A chain the step made goes with it: the clip is saved as it was.
        if (e->madeChain && chain->GetCount() == 0) e->clip->ReleaseEffects();
    }

    void Changed() {
        if (CSeq* seq = m_doc->GetSeq()) seq->NoteClipEnvelopeEdit();
        m_doc->SetModifiedFlag(TRUE);
    }

    CFenwirthMFCDoc* m_doc;
    CString m_name;
    std::vector<Entry> m_entries;
};

}  // namespace

// Inserts the effect into each distinct selected clip through one CInsertClipMidiEffect, which
// becomes a single undo step at the end. A refusal is reported for that clip and the loop goes on.
void CFenwirthMFCDoc::OnClipMidiEffect(UINT id) {
    const CPlugIn* record = PlugInManager(PlugInKind::ClipMidi).GetPlugInByCommand(id);
    if (!record || record->excluded || record->kind != kPlugInKindMfx || !m_seq || !m_selection) return;
    FxEntryInfo info{};
    info.classId = record->clsid;
    CString name = record->name;
    if (record->listedName != record->name && !record->listedName.IsEmpty()) name = record->listedName;
    // At most 63 characters are copied. The structure was zeroed above, so the rest of the name
    // field is already null.
    const size_t n = std::min<size_t>(size_t(name.GetLength()), 63);
    std::memcpy(info.name, name.GetString(), n * sizeof(WCHAR));
    auto step = std::make_unique<CInsertClipMidiEffect>(this, name);
    std::set<GUID> handled;
    CWaitCursorScope wait;
    for (CStream* stream : m_selection->GetSelectedStreams()) {
        if (!MidiInSelectedRange(m_selection.get(), stream)) continue;
        GUID clipId = GUID_NULL;
        stream->GetClipId(&clipId);
        // Two streams of one clip give it the effect once.
        if (!handled.insert(clipId).second) continue;
        CClip* clip = ClipOf(stream);
        if (!clip) continue;
        const HRESULT hr = step->Insert(clip, info);
        if (FAILED(hr)) {
            // The error code is stored before the message box is shown.
            ProjectServicesOf(m_seq).clipEffects->SetLastError(hr);
            AfxMessageBox(kMidiEffectRefused, MB_ICONEXCLAMATION);
            continue;
        }
        if (CTrack* track = stream->GetTrack()) OnEditHint(kEditHintTrackChanged, track->GetId());
        CClipMidiFxChain* chain = MidiChainOf(clip);
        IUnknown* plugIn = nullptr;
        // Insert always appends, so the last entry is the new effect.
        if (chain && chain->GetPlugIn(chain->GetCount() - 1, &plugIn) && plugIn) {
            PlugInInfo shown;
            shown.clsid = record->clsid;
            WideCharToMultiByte(CP_ACP, 0, name.GetString(), -1, shown.name, 127, nullptr, nullptr);
            EffectOwner owner;
            owner.kind = kOwnerClip;
            owner.guid = clipId;
            // The view takes the reference.
            CEffectPropsViewFactory::GetInstance().ShowPropertyView(this, plugIn, shown, owner);
        }
    }
    // If every clip refused or none qualified, the document isn't marked as modified and no step
    // is filed.
    if (step->IsEmpty()) return;
    m_seq->NoteClipEnvelopeEdit();
    SetModifiedFlag(TRUE);
    // The history owns the step only once Add has accepted it. Otherwise the unique_ptr deletes it
    // here and its clip references are released.
    if (GetUndoHistory().Add(step.get())) step.release();
}

void CFenwirthMFCDoc::OnUpdateClipMidiEffect(CCmdUI* ui) { ui->Enable(IsClipEffectEnabled(ui->m_nID)); }

// Serves both clip effect menus. The id is looked up among the MIDI effects first, and one found
// there is decided there without trying the audio list. Recording disables both kinds, auditioning
// only the audio one.
BOOL CFenwirthMFCDoc::IsClipEffectEnabled(UINT id) {
    CAppTransport* transport = GetEditGuardTransport(m_seq);
    if (!m_seq || !m_selection || (transport && transport->IsRecordingAnything())) return FALSE;
    if (const CPlugIn* record = PlugInManager(PlugInKind::ClipMidi).GetPlugInByCommand(id)) {
        if (record->excluded || record->kind != kPlugInKindMfx) return FALSE;
        for (CStream* stream : m_selection->GetSelectedStreams())
            if (MidiInSelectedRange(m_selection.get(), stream)) return TRUE;
        // At least one MIDI clip in range is needed; audio clips in the selection don't enable a
        // MIDI effect.
        return FALSE;
    }
    const CPlugIn* record = PlugInManager(PlugInKind::ClipAudio).GetPlugInByCommand(id);
    if (!record || record->excluded || m_auditioning) return FALSE;
    for (CStream* stream : m_selection->GetSelectedStreams())
        if (InSelectedRange(m_selection.get(), stream)) return TRUE;
    return FALSE;
}
