// A plug-in from a clip effects menu put at the end of the bin of every selected audio clip,
// its view opened for each; a clip that refuses it says so and the others keep theirs.
#include <set>
#include <vector>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/FxBinRecords.h"
#include "app/views/strips/PlugInMenus.h"
#include "app/views/strips/StripEffectsBin.h"
#include "audio/fx/ClipEffectsBin.h"
#include "commands/EditDocument.h"
#include "commands/WaitCursor.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/ProjectServices.h"
#include "platform/win/Text.h"

namespace {

// The clip object of a stream; null for none.
CClip* ClipOf(CStream* stream) {
    IClip* object = nullptr;
    if (!stream || FAILED(stream->GetClip(&object)) || !object) return nullptr;
    auto* clip = dynamic_cast<CClip*>(object);
    object->Release();  // the stream keeps it
    return clip;
}

CEffectsBin* BinOf(CStream* stream) {
    CClip* clip = ClipOf(stream);
    CClipFxBin* bin = clip ? CClipFxBin::From(clip->GetAudioEffectsBin()) : nullptr;
    return bin ? &bin->Bin() : nullptr;
}

// An audio clip the selection holds inside its time range (any place without one).
bool InSelectedRange(CTrkEvtSelection* selection, CStream* stream) {
    if (!stream || stream->GetStreamKind() != 1) return false;
    const LONGLONG from = selection->GetFrom(), thru = selection->GetThru();
    if (thru <= from) return true;
    CXTime start, end;
    stream->GetTimeRange(&start, &end, 1);
    return start.GetFixedTicks() < thru && end.GetFixedTicks() > from;
}

}  // namespace

void CFenwirthMFCDoc::OnClipAudioEffect(UINT id) {
    const CPlugIn* record = PlugInManager(PlugInKind::ClipAudio).GetPlugInByCommand(id);
    if (!record || record->excluded || !m_seq || !m_selection) return;
    PlugInInfo info;
    info.clsid = record->clsid;
    CString name = record->name;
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

void CFenwirthMFCDoc::OnUpdateClipAudioEffect(CCmdUI* ui) {
    const CPlugIn* record = PlugInManager(PlugInKind::ClipAudio).GetPlugInByCommand(ui->m_nID);
    CAppTransport* transport = GetEditGuardTransport(m_seq);
    BOOL any = FALSE;
    if (record && !record->excluded && m_seq && m_selection && !m_auditioning &&
        !(transport && transport->IsRecordingAnything()))
        for (CStream* stream : m_selection->GetSelectedStreams())
            if (InSelectedRange(m_selection.get(), stream)) any = TRUE;
    ui->Enable(any);
}
