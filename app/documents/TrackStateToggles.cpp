#include "app/documents/TrackStateToggles.h"

#include "app/EditGuards.h"
#include "app/MainFrame.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/engine/ParamConnection.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/WinApp.h"

namespace {

constexpr GUID kRecordArmType = {0x0220d78d, 0x8256, 0x4502, {0x83, 0x66, 0x91, 0x73, 0x4e, 0x75, 0xfc, 0x3f}};
constexpr UINT kEngineOnOff = 33614;

struct Entry {
    TrackToggle toggle;
    UINT command;
};
constexpr Entry kCommands[] = {{TrackToggle::Mute, 32993},
                               {TrackToggle::Archive, 32917},
                               {TrackToggle::Solo, 32927},
                               {TrackToggle::Arm, 32994},
                               {TrackToggle::InputEcho, 33821}};

BOOL StateOf(CTrack* t, TrackToggle toggle) {
    CStrip& s = t->GetStrip();
    switch (toggle) {
    case TrackToggle::Mute: return (s.GetMuteBits() & CStrip::kMuteExplicit) ? TRUE : FALSE;
    case TrackToggle::Solo: return s.GetSolo() ? TRUE : FALSE;
    case TrackToggle::Arm: return s.GetRecordArm() ? TRUE : FALSE;
    case TrackToggle::Archive: return s.IsArchived() ? TRUE : FALSE;
    case TrackToggle::InputEcho: return s.GetInputEcho() ? TRUE : FALSE;
    }
    return FALSE;
}

// The track's group of the parameter takes the value, so automation and every bound control
// follow; FALSE when the track has none.
BOOL NotifyTrackGroup(CFenwirthDoc* doc, LONG trackId, const GUID& parameter, double value) {
    CSeq* project = doc->GetSeq();
    ComPtr<IParamConnectionGroups> groups;
    if (!project || FAILED(project->GetAudioParamInterface(&groups)) || !groups) return FALSE;
    GUID none = GUID_NULL, container = CONTAINER_TRACK, type = parameter;
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG n = 0;
    if (groups->FindByAttribute(&none, &container, trackId, &none, &none, &none, &type, fwauto::kAnyParameter, nullptr,
                                &found, &n) != S_OK ||
        !found)
        return FALSE;
    ComPtr<IParamConnectionGroup> group;
    ULONG fetched = 0;
    if (found->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) return FALSE;
    group->Notify(nullptr, value, FALSE);
    return TRUE;
}

BOOL EngineRunning() {
    auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    return main && main->IsAudioEngineRunning();
}

}  // namespace

BOOL NotifyTrackSwitchGroup(CFenwirthDoc* doc, LONG trackId, TrackToggle which, double value) {
    if (!doc) return FALSE;
    switch (which) {
    case TrackToggle::Mute: return NotifyTrackGroup(doc, trackId, PROP_MUTE, value);
    case TrackToggle::Solo: return NotifyTrackGroup(doc, trackId, PROP_SOLO, value);
    case TrackToggle::Arm: return NotifyTrackGroup(doc, trackId, kRecordArmType, value);
    default: return FALSE;
    }
}

UINT TrackToggleCommand(TrackToggle toggle) {
    for (const Entry& e : kCommands)
        if (e.toggle == toggle) return e.command;
    return 0;
}

BOOL TrackToggleFromCommand(UINT id, TrackToggle* out) {
    for (const Entry& e : kCommands)
        if (e.command == id) {
            if (out) *out = e.toggle;
            return TRUE;
        }
    return FALSE;
}

std::vector<LONG> TrackToggleTargets(CFenwirthDoc* doc) {
    std::vector<LONG> targets;
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project) return targets;
    CTrkEvtSelection* selection = doc->GetSelection();
    const LONG current = doc->GetCurrentTrack();
    const LONG count = project->GetTrackCount(FALSE);
    for (LONG i = 0; i < count; ++i) {
        const LONG id = project->TrackIndexToId(i);
        if (id < 0 || id == CSeq::kSystemTrackId || !doc->GetTrack(id)) continue;
        if (id == current || (selection && selection->IsTrackInSelection(id))) targets.push_back(id);
    }
    return targets;
}

BOOL AllTargetsOn(CFenwirthDoc* doc, TrackToggle toggle) {
    const std::vector<LONG> targets = TrackToggleTargets(doc);
    if (targets.empty()) return FALSE;
    for (LONG id : targets)
        if (!StateOf(doc->GetTrack(id), toggle)) return FALSE;
    return TRUE;
}

void ToggleTrackState(CFenwirthDoc* doc, TrackToggle toggle) {
    if (!doc || !doc->GetSeq()) return;
    SetTrackState(doc, toggle, TrackToggleTargets(doc), !AllTargetsOn(doc, toggle));
}

void SetTrackState(CFenwirthDoc* doc, TrackToggle toggle, const std::vector<LONG>& targets, BOOL on) {
    if (!doc || !doc->GetSeq()) return;
    if (toggle == TrackToggle::Arm && IsProgramRecording()) return;
    for (LONG id : targets)
        if (!doc->GetTrack(id)) return;
    const double value = on ? 1.0 : 0.0;
    switch (toggle) {
    case TrackToggle::Mute:
    case TrackToggle::Solo:
        for (LONG id : targets) {
            CTrack* t = doc->GetTrack(id);
            NotifyTrackGroup(doc, id, toggle == TrackToggle::Mute ? PROP_MUTE : PROP_SOLO, value);
            // A track without the group still switches.
            if (toggle == TrackToggle::Mute) t->SetMute(on);
            else t->SetSolo(on);
        }
        doc->NotifyViews(nullptr, 6, -1);
        break;
    case TrackToggle::Arm: {
        {
            CTransportStopForEdit stop(doc->GetSeq());
            for (LONG id : targets) {
                CTrack* t = doc->GetTrack(id);
                if (on && ((t->IsAudioTrack() && t->IsInputFromSynth()) || t->GetStrip().IsArchived())) continue;
                NotifyTrackGroup(doc, id, kRecordArmType, value);
                t->SetRecordArm(on);
            }
        }
        doc->NotifyViews(nullptr, 6, -1);
        doc->NotifyViews(nullptr, 8, -1);
        break;
    }
    case TrackToggle::Archive:
        // An archived track neither records nor solos.
        for (LONG id : targets) {
            CTrack* t = doc->GetTrack(id);
            if (t->GetStrip().GetRecordArm()) {
                t->SetRecordArm(FALSE);
                NotifyTrackGroup(doc, id, kRecordArmType, 0.0);
            }
            t->GetStrip().SetArchived(on);
            if (t->GetStrip().GetSolo()) {
                t->SetSolo(FALSE);
                NotifyTrackGroup(doc, id, PROP_SOLO, 0.0);
            }
            doc->NotifyViews(nullptr, 6, id);
        }
        break;
    case TrackToggle::InputEcho:
        for (LONG id : targets) {
            CTrack* t = doc->GetTrack(id);
            {
                CTransportStopForEdit stop(t->GetProject());
                t->GetStrip().SetInputEcho(on ? 1 : 0);
            }
            if (on && !EngineRunning()) {
                if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd())
                    main->SendMessage(WM_COMMAND, kEngineOnOff, 0);
            }
        }
        doc->NotifyViews(nullptr, 6, -1);
        break;
    }
    // A state the project saves has changed.
    if (!targets.empty()) doc->SetModifiedFlag(TRUE);
}

void CFenwirthMFCDoc::OnTrackStateToggle(UINT id) {
    TrackToggle toggle;
    if (TrackToggleFromCommand(id, &toggle)) ToggleTrackState(this, toggle);
}

void CFenwirthMFCDoc::OnUpdateTrackStateToggle(CCmdUI* ui) {
    TrackToggle toggle;
    if (!ui || !TrackToggleFromCommand(ui->m_nID, &toggle)) return;
    const BOOL any = !TrackToggleTargets(this).empty();
    ui->Enable(any && !(toggle == TrackToggle::Arm && IsProgramRecording()));
    ui->SetCheck(AllTargetsOn(this, toggle) ? 1 : 0);
}
