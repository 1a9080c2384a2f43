// Process > Audio > Create Pitch-Editing Region and Remove Pitch-Editing Region, and the switch
// and editor commands of a region's badge menu. The pitch editor is an outside component found by
// its class: without it no region can be made, and the item says so rather than pretending.
// Making regions and removing them are one undo step each; the removal keeps each plug-in's
// state for the undo. The editor item opens the region's plug-in in the property view the effects
// bins use; switching a region's editing off needs the component's own bypass, which this version
// does not drive: the item says so.
#include <memory>
#include <vector>

#include "app/AppText.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/plugins/EffectPropsView.h"
#include "app/views/strips/FxBinRecords.h"
#include "commands/selection/EvtSel.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/TonfixActions.h"
#include "model/ClipObject.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/TonfixRegion.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Text.h"

namespace {

constexpr UINT kPitchEditorAbsent = 34606, kPitchRegionNotMade = 34607, kPitchSwitchAbsent = 34608,
               kPitchEditorWindowAbsent = 34609, kPitchRegionsNotRemoved = 34610;

// Whether the outside pitch editor is registered (in the registry or in the process).
bool PitchEditorRegistered() {
    IUnknown* factory = nullptr;
    if (FAILED(CoGetClassObject(CLSID_TonfixPlugIn, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                                reinterpret_cast<void**>(&factory))) ||
        !factory)
        return false;
    factory->Release();
    return true;
}

// Whether some clip of the project is a pitch-editing region.
bool ProjectHasPitchRegions(CSeq* seq) {
    std::vector<LONG> ids;
    if (!seq || FAILED(seq->GetTrackIds(&ids, FALSE))) return false;
    for (LONG id : ids) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrackById(id, &track))) continue;
        for (LONG i = 0, n = track ? track->GetClipCount() : 0; i < n; ++i)
            if (TonfixRegionOf(track->GetClipAt(i))) return true;
    }
    return false;
}

// The region's plug-in, or null when the clip holds none.
IUnknown* RegionPlugIn(CStream* region) {
    CClip* clip = TonfixRegionOf(region);
    IUnknown* plugIn = nullptr;
    if (!clip || FAILED(clip->GetTonfixPlugin(&plugIn))) return nullptr;
    return plugIn;
}

}  // namespace

void CFenwirthMFCDoc::OnProcessCreatePitchRegion() {
    if (!PitchEditorRegistered()) {
        AfxMessageBox(kPitchEditorAbsent, MB_ICONINFORMATION);
        return;
    }
    const HRESULT hr = CreatePitchRegions();
    // A region the pitch editor refused as it was set has been told already.
    if (hr == REGDB_E_CLASSNOTREG) AfxMessageBox(kPitchEditorAbsent, MB_ICONINFORMATION);
    else if (FAILED(hr) && hr != E_UNEXPECTED) AfxMessageBox(kPitchRegionNotMade, MB_OK | MB_ICONEXCLAMATION);
}

void CFenwirthMFCDoc::OnUpdateProcessCreatePitchRegion(CCmdUI* ui) {
    const EditState state = GetEditState();
    ui->Enable(m_seq && m_selection && !state.playing && !state.recording && m_selection->HasSelectedAudioEvents() &&
                       PitchEditorRegistered()
                   ? TRUE
                   : FALSE);
}

BOOL CFenwirthMFCDoc::RemovePitchRegions() {
    if (!m_seq || !m_selection || m_auditioning || GetEditState().recording) return FALSE;
    std::vector<IUnknown*> plugIns;
    for (CStream* region : SelectedTonfixRegions(m_selection.get()))
        if (IUnknown* plugIn = RegionPlugIn(region)) plugIns.push_back(plugIn);
    const auto release = [&plugIns] {
        for (IUnknown* plugIn : plugIns) plugIn->Release();
    };
    std::unique_ptr<CUndoAction> command(CCmdRemoveTonfixRegion::Create(m_selection.get()));
    if (!command || !FileUndo(std::move(command))) {
        release();
        return FALSE;
    }
    // A removed region's plug-in leaves the project: its view goes with it.
    for (IUnknown* plugIn : plugIns) CEffectPropsViewFactory::GetInstance().CloseViewFor(plugIn);
    release();
    SetModifiedFlag(TRUE);
    return TRUE;
}

void CFenwirthMFCDoc::OnProcessRemovePitchRegion() {
    // Regions there were to remove and none went: the pitch editor held on to one of them.
    const BOOL removable = m_selection && CCmdRemoveTonfixRegion::CanRemove(m_selection.get());
    if (!RemovePitchRegions() && removable) AfxMessageBox(kPitchRegionsNotRemoved, MB_OK | MB_ICONEXCLAMATION);
}

void CFenwirthMFCDoc::OnUpdateProcessRemovePitchRegion(CCmdUI* ui) {
    const EditState state = GetEditState();
    ui->Enable(m_seq && m_selection && !m_auditioning && !state.playing && !state.recording &&
                       CCmdRemoveTonfixRegion::CanRemove(m_selection.get())
                   ? TRUE
                   : FALSE);
}

void CFenwirthMFCDoc::OnPitchEditingSwitch() { AfxMessageBox(kPitchSwitchAbsent, MB_ICONINFORMATION); }

void CFenwirthMFCDoc::OnUpdatePitchEditingSwitch(CCmdUI* ui) {
    ui->Enable(m_seq && m_selection && CCmdRemoveTonfixRegion::CanRemove(m_selection.get()) && PitchEditorRegistered()
                   ? TRUE
                   : FALSE);
}

void CFenwirthMFCDoc::OnUpdatePitchEditingSwitchAll(CCmdUI* ui) {
    ui->Enable(ProjectHasPitchRegions(m_seq) && PitchEditorRegistered() ? TRUE : FALSE);
}

void CFenwirthMFCDoc::OnPitchEditorOpen() {
    BOOL shown = FALSE;
    for (CStream* region : SelectedTonfixRegions(m_selection.get())) {
        IUnknown* plugIn = RegionPlugIn(region);
        if (!plugIn) continue;
        PlugInInfo info;
        info.clsid = CLSID_TonfixPlugIn;
        WideCharToMultiByte(CP_ACP, 0, LoadAppText(kTonfixPlugInName).GetString(), -1, info.name,
                            int(kPlugInNameBytes) - 1, nullptr, nullptr);
        EffectOwner owner;
        owner.kind = kOwnerPitchRegion;
        CTrack* track = region->GetTrack();
        owner.id = track ? track->GetId() : -1;
        if (CClip* clip = TonfixRegionOf(region)) clip->GetId(&owner.guid);
        const LONG index = track && m_seq ? m_seq->TrackIdToIndex(owner.id) : -1;
        if (index >= 0) owner.name.Format(u"%d: %s", int(index) + 1, track->GetName() ? track->GetName() : u"");
        // The view takes the reference; one view per plug-in, a second call brings it forward.
        if (CEffectPropsViewFactory::GetInstance().ShowPropertyView(this, plugIn, info, owner)) shown = TRUE;
    }
    // Without a plug-in of its own to show (none installed, or one without pages) the item says so.
    if (!shown) AfxMessageBox(kPitchEditorWindowAbsent, MB_ICONINFORMATION);
}

void CFenwirthMFCDoc::OnUpdatePitchEditorOpen(CCmdUI* ui) {
    ui->Enable(m_seq && m_selection && CCmdRemoveTonfixRegion::CanRemove(m_selection.get()) ? TRUE : FALSE);
}
