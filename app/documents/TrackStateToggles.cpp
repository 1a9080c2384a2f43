/*
 * Switches mute, solo, record arm, archive and input echo on sets of tracks, and arms automation
 * recording on their parameter groups. A menu command is mapped to a toggle, the target ids are
 * gathered afresh from the document, one common new value is worked out from their present state,
 * and SetTrackState writes it to strips and parameter groups and tells the views. For mute and
 * archive the command handler takes a snapshot before the change and files the difference after
 * it, so the undo step receives a change already made. Check marks and toggles ask the same query
 * functions, so a checked item is one that the next click switches off.
 */
#include "app/documents/TrackStateToggles.h"

#include "app/EditGuards.h"
#include "app/MainFrame.h"
#include "app/SinglePropDlg.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/UndoAction.h"
#include "commands/edit/TrackPropertyCommand.h"
#include "foundation/props/PropText.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/engine/ParamConnection.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Dialog.h"

#include <memory>

namespace {

// Passed as the parameter type when a track's record-arm group is looked up, as PROP_MUTE and
// PROP_SOLO are for the other two switches.
constexpr GUID kRecordArmType = {0x0220d78d, 0x8256, 0x4502, {0x83, 0x66, 0x91, 0x73, 0x4e, 0x75, 0xfc, 0x3f}};
// Sent to the main window as a WM_COMMAND when input echo goes on while the audio engine is not
// running.
constexpr UINT kEngineOnOff = 33614;
constexpr UINT kRenameCaption = 17163, kRenamePrompt = 17164, kRenameHelp = 528;

// Pairs a switch with its menu command. The table is searched from the top in both directions and
// the first match wins, so a toggle or id entered twice would hide the later row.
struct Entry {
    TrackToggle toggle;
    UINT command;
};
constexpr Entry kCommands[] = {{TrackToggle::Mute, 32993},
                               {TrackToggle::Archive, 32917},
                               {TrackToggle::Solo, 32927},
                               {TrackToggle::Arm, 32994},
                               {TrackToggle::InputEcho, 33821}};

// Reduces the strip's getters to TRUE or FALSE. Mute is read from the explicit bit alone, so other
// mute bits without kMuteExplicit count as not muted. The track must not be null, since it is
// dereferenced at once.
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
    // The lookup is narrowed by container class, track id and parameter type; the remaining GUID
    // criteria are left null.
    GUID none = GUID_NULL, container = CONTAINER_TRACK, type = parameter;
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG n = 0;
    // The test is for S_OK and not for SUCCEEDED, so a success code such as S_FALSE also counts as
    // no group found.
    if (groups->FindByAttribute(&none, &container, trackId, &none, &none, &none, &type, fwauto::kAnyParameter, nullptr,
                                &found, &n) != S_OK ||
        !found)
        return FALSE;
    ComPtr<IParamConnectionGroup> group;
    ULONG fetched = 0;
    // The first group the enumerator yields is the one notified; a further match would not be.
    if (found->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) return FALSE;
    group->Notify(nullptr, value, FALSE);
    return TRUE;
}

// Each of the project's parameter groups of a strip (any parameter) to fn; S_FALSE for none.
template <typename Fn>
HRESULT ForEachStripGroup(CFenwirthDoc* doc, const GUID& container, LONG id, Fn fn) {
    // A null document and a document without a project both end in E_UNEXPECTED, which keeps them
    // apart from the S_FALSE of a strip without groups.
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    ComPtr<IParamConnectionGroups> groups;
    if (!project) return E_UNEXPECTED;
    HRESULT hr = project->GetAudioParamInterface(&groups);
    if (FAILED(hr) || !groups) return FAILED(hr) ? hr : E_UNEXPECTED;
    GUID none = GUID_NULL, owner = container;
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG n = 0;
    hr = groups->FindByAttribute(&none, &owner, id, &none, &none, &none, &none, fwauto::kAnyParameter, nullptr, &found,
                                 &n);
    // A lookup that succeeds with a code other than S_OK, or that yields no enumerator, becomes
    // S_FALSE; a failure code is passed on as it is.
    if (hr != S_OK || !found) return SUCCEEDED(hr) ? S_FALSE : hr;
    ULONG visited = 0;
    for (;;) {
        ComPtr<IParamConnectionGroup> group;
        ULONG fetched = 0;
        if (found->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) break;
        ++visited;
        // A false from fn ends the walk early. The group has been counted by then, so the result
        // is still S_OK.
        if (!fn(group.Get())) break;
    }
    return visited ? S_OK : S_FALSE;
}

// Also FALSE when there is no main window or it is not a CMainFrame.
BOOL EngineRunning() {
    auto* main = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
    return main && main->IsAudioEngineRunning();
}

}  // namespace

// Archive and InputEcho have no parameter group here and give FALSE, as a null document does.
BOOL NotifyTrackSwitchGroup(CFenwirthDoc* doc, LONG trackId, TrackToggle which, double value) {
    if (!doc) return FALSE;
    switch (which) {
    case TrackToggle::Mute: return NotifyTrackGroup(doc, trackId, PROP_MUTE, value);
    case TrackToggle::Solo: return NotifyTrackGroup(doc, trackId, PROP_SOLO, value);
    case TrackToggle::Arm: return NotifyTrackGroup(doc, trackId, kRecordArmType, value);
    default: return FALSE;
    }
}

// Gives 0 for a toggle that has no row in the table.
UINT TrackToggleCommand(TrackToggle toggle) {
    for (const Entry& e : kCommands)
        if (e.toggle == toggle) return e.command;
    return 0;
}

// An unknown id leaves *out untouched, so a caller must test the result before it reads the
// toggle. A null out is allowed when the answer alone is wanted.
BOOL TrackToggleFromCommand(UINT id, TrackToggle* out) {
    for (const Entry& e : kCommands)
        if (e.command == id) {
            if (out) *out = e.toggle;
            return TRUE;
        }
    return FALSE;
}

// Walks the tracks by index, so a track that is both current and selected is listed once. With
// tracks 4, 7, 9 in that order, 9 current and 4 selected, the result is 4, 9.
std::vector<LONG> TrackToggleTargets(CFenwirthDoc* doc) {
    std::vector<LONG> targets;
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project) return targets;
    CTrkEvtSelection* selection = doc->GetSelection();
    const LONG current = doc->GetCurrentTrack();
    const LONG count = project->GetTrackCount(FALSE);
    for (LONG i = 0; i < count; ++i) {
        const LONG id = project->TrackIndexToId(i);
        // Dropping ids the document has no track for lets AllTargetsOn use GetTrack(id) without a
        // null test.
        if (id < 0 || id == CSeq::kSystemTrackId || !doc->GetTrack(id)) continue;
        if (id == current || (selection && selection->IsTrackInSelection(id))) targets.push_back(id);
    }
    return targets;
}

BOOL IsTrackCommandEnabled(CFenwirthDoc* doc) {
    if (!doc || IsProgramRecording()) return FALSE;
    CTrkEvtSelection* selection = doc->GetSelection();
    if (selection && selection->HasSelectedTracks()) return TRUE;
    const LONG current = doc->GetCurrentTrack();
    // A current track of -1 stands for none, and an id that is set must still belong to a track of
    // the document.
    return current != -1 && doc->HasTrack(current) ? TRUE : FALSE;
}

// S_OK goes with an armed strip, S_FALSE with one that has no armed group or no group at all.
// *armed is cleared first, so it is also valid after a failure.
HRESULT IsStripAutomationArmed(CFenwirthDoc* doc, const GUID& container, LONG id, BOOL* armed) {
    if (!armed) return E_POINTER;
    *armed = FALSE;
    const HRESULT hr = ForEachStripGroup(doc, container, id, [&](IParamConnectionGroup* g) {
        if (g->IsRecordEnabled() == S_OK) *armed = TRUE;
        // One armed group settles the answer, so the walk ends there.
        return !*armed;
    });
    return FAILED(hr) ? hr : (*armed ? S_OK : S_FALSE);
}

// A group that refuses does not stop the walk. The others are still set, and the last failure is
// returned at the end, so a failed result does not mean that nothing changed.
HRESULT SetStripAutomationArmed(CFenwirthDoc* doc, const GUID& container, LONG id, BOOL arm) {
    HRESULT failed = S_OK;
    const HRESULT hr = ForEachStripGroup(doc, container, id, [&](IParamConnectionGroup* g) {
        if (const HRESULT r = g->EnableRecord(arm ? 1 : 0); FAILED(r)) failed = r;
        return true;
    });
    // A failed lookup comes first, then a failed group, then the S_OK or S_FALSE of the walk.
    return FAILED(hr) ? hr : FAILED(failed) ? failed : hr;
}

BOOL AllTargetsAutomationArmed(CFenwirthDoc* doc) {
    const std::vector<LONG> targets = TrackToggleTargets(doc);
    if (targets.empty()) return FALSE;
    for (LONG id : targets) {
        BOOL armed = FALSE;
        // A target without parameter groups gives S_FALSE here and so makes the whole answer
        // FALSE.
        if (IsStripAutomationArmed(doc, CONTAINER_TRACK, id, &armed) != S_OK || !armed) return FALSE;
    }
    return TRUE;
}

void ToggleTargetsAutomationArmed(CFenwirthDoc* doc) {
    const std::vector<LONG> targets = TrackToggleTargets(doc);
    if (targets.empty()) return;
    // The new value is settled before the first target changes. With two of three targets armed,
    // all three are armed; if that succeeds, the next call disarms them all.
    const BOOL arm = !AllTargetsAutomationArmed(doc);
    for (LONG id : targets) SetStripAutomationArmed(doc, CONTAINER_TRACK, id, arm);
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, 6, -1);
}

BOOL AllTargetsOn(CFenwirthDoc* doc, TrackToggle toggle) {
    const std::vector<LONG> targets = TrackToggleTargets(doc);
    // Without targets the answer is FALSE, although no target is off, so the menu shows no check
    // mark.
    if (targets.empty()) return FALSE;
    for (LONG id : targets)
        if (!StateOf(doc->GetTrack(id), toggle)) return FALSE;
    return TRUE;
}

void ToggleTrackState(CFenwirthDoc* doc, TrackToggle toggle) {
    if (!doc || !doc->GetSeq()) return;
    // Both arguments are worked out before SetTrackState runs, so the value rests on the state
    // before the change. With one of two tracks muted, AllTargetsOn is FALSE and both end up
    // muted.
    SetTrackState(doc, toggle, TrackToggleTargets(doc), !AllTargetsOn(doc, toggle));
}

std::vector<LONG> InputMonitoringTracks(CFenwirthDoc* doc) {
    std::vector<LONG> tracks;
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project) return tracks;
    for (LONG i = 0, n = project->GetTrackCount(FALSE); i < n; ++i) {
        const LONG id = project->TrackIndexToId(i);
        // The reserved track and negative ids become null here and drop out in the test below.
        CTrack* t = id < 0 || id == CSeq::kSystemTrackId ? nullptr : doc->GetTrack(id);
        // An audio track that records sound monitors its input its own way.
        if (t && !(t->IsAudioTrack() && !t->IsInputFromSynth())) tracks.push_back(id);
    }
    return tracks;
}

// One echoing track is enough for TRUE, unlike AllTargetsOn. With one track of five echoing, the
// next ToggleInputMonitoring therefore switches all five off.
BOOL IsInputMonitoringOn(CFenwirthDoc* doc) {
    for (LONG id : InputMonitoringTracks(doc))
        if (StateOf(doc->GetTrack(id), TrackToggle::InputEcho)) return TRUE;
    return FALSE;
}

void ToggleInputMonitoring(CFenwirthDoc* doc) {
    if (!doc || !doc->GetSeq() || IsProgramRecording()) return;
    const std::vector<LONG> tracks = InputMonitoringTracks(doc);
    if (tracks.empty()) return;
    const BOOL on = !IsInputMonitoringOn(doc);
    // Held across the whole call, so the guards that SetTrackState makes track by track are nested
    // inside this one.
    CTransportStopForEdit stop(doc->GetSeq());
    SetTrackState(doc, TrackToggle::InputEcho, tracks, on);
}

void SetTrackState(CFenwirthDoc* doc, TrackToggle toggle, const std::vector<LONG>& targets, BOOL on) {
    if (!doc || !doc->GetSeq()) return;
    if (toggle == TrackToggle::Arm && IsProgramRecording()) return;
    // The ids are all checked before the first write, so an unknown one leaves every track as it
    // was, and the loops below can use GetTrack without a test.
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
            // One guard covers all the targets, and the block around it ends it before the views
            // are notified.
            CTransportStopForEdit stop(doc->GetSeq());
            for (LONG id : targets) {
                CTrack* t = doc->GetTrack(id);
                // An audio track fed by a synth and an archived track are passed over when arming.
                // Disarming has no such filter, so a track that is armed in spite of this can
                // still be switched off.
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
            // Record arm is cleared before the archive state changes and solo after it, both
            // whatever the value of on.
            if (t->GetStrip().GetRecordArm()) {
                t->SetRecordArm(FALSE);
                NotifyTrackGroup(doc, id, kRecordArmType, 0.0);
            }
            t->GetStrip().SetArchived(on);
            if (t->GetStrip().GetSolo()) {
                t->SetSolo(FALSE);
                NotifyTrackGroup(doc, id, PROP_SOLO, 0.0);
            }
            // The track is announced by its own id here, where the other cases send a single
            // notification with -1 after their loop.
            doc->NotifyViews(nullptr, 6, id);
        }
        break;
    case TrackToggle::InputEcho:
        for (LONG id : targets) {
            CTrack* t = doc->GetTrack(id);
            {
                // The inner block ends the guard before the engine command below is sent.
                CTransportStopForEdit stop(t->GetProject());
                t->GetStrip().SetInputEcho(on ? 1 : 0);
            }
            // SendMessage returns after the command has been handled, so the next track sees the
            // engine's new state. The test keeps the command from being sent again once the engine
            // runs.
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

namespace {

constexpr UINT kMuteStepName = 17296, kArchiveStepName = 17297;

// Ids are not compared, because the caller has matched them already. Input echo is not part of the
// saved switches, so a change of it alone makes no step.
bool SameSwitches(const TrackSwitches& a, const TrackSwitches& b) {
    return a.mute == b.mute && a.solo == b.solo && a.arm == b.arm && a.archived == b.archived;
}

// The tracks' switches before and after a change made already; each direction writes the whole
// state of every track that changed, through the parameter groups as the toggles do.
class CCmdTrackSwitches final : public CUndoAction {
public:
    CCmdTrackSwitches(CFenwirthDoc* doc, std::vector<TrackSwitches> from, std::vector<TrackSwitches> to, UINT nameId)
        : m_doc(doc), m_from(std::move(from)), m_to(std::move(to)), m_nameId(nameId) {
        // The change was made before the step existed, so the step starts as done and the first
        // call it accepts is Undo.
        m_state = kDone;
    }
    CString GetName() override {
        CString name;
        name.LoadString(m_nameId);
        return name;
    }
    // Undo and Redo take turns: each accepts the state the other leaves behind, and a call in the
    // wrong state returns FALSE without writing.
    BOOL Undo() override {
        if (m_state != kDone) return FALSE;
        Write(m_from);
        m_state = kUndone;
        return TRUE;
    }
    BOOL Redo() override {
        if (m_state != kUndone) return FALSE;
        Write(m_to);
        m_state = kDone;
        return TRUE;
    }

private:
    // Writes the switches that differ from the strip's present state and skips tracks the document
    // no longer has, so a step stays usable after a track is gone.
    void Write(const std::vector<TrackSwitches>& states) {
        bool armed = false;
        for (const TrackSwitches& s : states) {
            CTrack* t = m_doc->GetTrack(s.id);
            if (!t) continue;
            CStrip& strip = t->GetStrip();
            // An archived track takes no solo or arm, so it leaves the archive first and enters it last.
            if (!s.archived) strip.SetArchived(FALSE);
            if (((strip.GetMuteBits() & CStrip::kMuteExplicit) != 0) != s.mute) {
                NotifyTrackGroup(m_doc, s.id, PROP_MUTE, s.mute ? 1.0 : 0.0);
                t->SetMute(s.mute);
            }
            if ((strip.GetSolo() != 0) != s.solo) {
                NotifyTrackGroup(m_doc, s.id, PROP_SOLO, s.solo ? 1.0 : 0.0);
                t->SetSolo(s.solo);
            }
            if ((strip.GetRecordArm() != 0) != s.arm) {
                // The guard gets the project for an audio track and null for any other.
                CTransportStopForEdit stop(t->IsAudioTrack() ? t->GetProject() : nullptr);
                NotifyTrackGroup(m_doc, s.id, kRecordArmType, s.arm ? 1.0 : 0.0);
                t->SetRecordArm(s.arm);
                // Remembered so that hint 8 is sent once after the loop, and then just when an arm
                // state changed, as SetTrackState sends it for arming.
                armed = true;
            }
            if (s.archived) strip.SetArchived(TRUE);
        }
        m_doc->NotifyViews(nullptr, 6, -1);
        if (armed) m_doc->NotifyViews(nullptr, 8, -1);
        m_doc->SetModifiedFlag(TRUE);
    }

    // Not owned, and used by Write without a null test; FileTrackSwitchStep makes a step for a
    // non-null document only.
    CFenwirthDoc* m_doc;
    // Parallel lists: the same position in both is the same track, with its switches before the
    // change in m_from and after it in m_to.
    std::vector<TrackSwitches> m_from, m_to;
    UINT m_nameId;
};

}  // namespace

std::vector<TrackSwitches> TakeTrackSwitches(CFenwirthDoc* doc) {
    std::vector<TrackSwitches> states;
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project) return states;
    const LONG count = project->GetTrackCount(FALSE);
    for (LONG i = 0; i < count; ++i) {
        const LONG id = project->TrackIndexToId(i);
        CTrack* t = id < 0 || id == CSeq::kSystemTrackId ? nullptr : doc->GetTrack(id);
        if (!t) continue;
        // The values follow the member order of TrackSwitches. The four switches are all bool, so
        // reordering the struct would mix them up without a compile error.
        states.push_back({id, StateOf(t, TrackToggle::Mute) != 0, StateOf(t, TrackToggle::Solo) != 0,
                          StateOf(t, TrackToggle::Arm) != 0, StateOf(t, TrackToggle::Archive) != 0});
    }
    return states;
}

// The list in before must be taken with TakeTrackSwitches ahead of the change, since the state
// after it is read here.
BOOL FileTrackSwitchStep(CFenwirthDoc* doc, const std::vector<TrackSwitches>& before, UINT nameId) {
    if (!doc) return FALSE;
    const std::vector<TrackSwitches> after = TakeTrackSwitches(doc);
    std::vector<TrackSwitches> from, to;
    // Tracks are paired by id and not by position, so a changed order does no harm and a track
    // found in one list alone is left out. If track 5 was muted in between and track 6 was not
    // touched, from holds 5 unmuted, to holds 5 muted, and 6 is in neither.
    for (const TrackSwitches& a : after)
        for (const TrackSwitches& b : before)
            if (b.id == a.id && !SameSwitches(a, b)) {
                from.push_back(b);
                to.push_back(a);
            }
    if (from.empty()) return FALSE;
    auto step = std::make_unique<CCmdTrackSwitches>(doc, std::move(from), std::move(to), nameId);
    // The history takes the step over when Add succeeds, hence the release below. When it refuses,
    // Undo writes the old switches back and the unique_ptr deletes the step.
    if (!doc->GetUndoHistory().Add(step.get())) {
        step->Undo();
        return FALSE;
    }
    step.release();
    return TRUE;
}

// Every toggle but Archive gets the mute name, so the result fits mute and archive alone.
UINT TrackSwitchStepName(TrackToggle toggle) { return toggle == TrackToggle::Archive ? kArchiveStepName : kMuteStepName; }

void CFenwirthMFCDoc::OnTrackStateToggle(UINT id) {
    TrackToggle toggle;
    if (!TrackToggleFromCommand(id, &toggle)) return;
    // Solo, arm and input echo are switched without an undo step.
    if (toggle != TrackToggle::Mute && toggle != TrackToggle::Archive) {
        ToggleTrackState(this, toggle);
        return;
    }
    // The snapshot has to come before the switching, or no difference would be found and no step
    // filed. It also holds the solo and arm that archiving clears, so one undo brings those back
    // too.
    const std::vector<TrackSwitches> before = TakeTrackSwitches(this);
    ToggleTrackState(this, toggle);
    FileTrackSwitchStep(this, before, TrackSwitchStepName(toggle));
}

void CFenwirthMFCDoc::OnTrackAutomationWrite(UINT) {
    // The same conditions as in the update handler, so a command that arrives without the menu
    // item is held to them as well.
    if (!IsTrackCommandEnabled(this) || IsProgramPlaying()) return;
    ToggleTargetsAutomationArmed(this);
}

void CFenwirthMFCDoc::OnUpdateTrackAutomationWrite(CCmdUI* ui) {
    if (!ui) return;
    ui->Enable(IsTrackCommandEnabled(this) && !IsProgramPlaying());
    ui->SetCheck(AllTargetsAutomationArmed(this) ? 1 : 0);
}

void CFenwirthMFCDoc::OnTrackRename(UINT) {
    if (!IsTrackCommandEnabled(this)) return;
    // The text starts empty and not with the track's present name. A cancelled dialog returns
    // before any command is made.
    CPropText name(CString(), 0x7FFFFFFF);
    CSinglePropDlg dialog(&name, kRenameCaption, kRenamePrompt, kRenameHelp, AfxGetMainWnd());
    if (dialog.DoModal() != IDOK) return;
    if (RunCommand(new CCmdTrackName(name.GetText(), -1, GetCurrentTrack()))) NotifyViews(nullptr, 5, -1);
}

void CFenwirthMFCDoc::OnUpdateTrackRename(CCmdUI* ui) {
    if (ui) ui->Enable(IsTrackCommandEnabled(this));
}

void CFenwirthMFCDoc::OnUpdateTrackStateToggle(CCmdUI* ui) {
    TrackToggle toggle;
    // The toggle has no value until the lookup succeeds, so this test must stay ahead of its first
    // use.
    if (!ui || !TrackToggleFromCommand(ui->m_nID, &toggle)) return;
    const BOOL any = !TrackToggleTargets(this).empty();
    // Solo and arm follow the track commands' rule; arming waits until the transport stops.
    if (toggle == TrackToggle::Solo || toggle == TrackToggle::Arm)
        ui->Enable(any && IsTrackCommandEnabled(this) && !(toggle == TrackToggle::Arm && IsProgramPlaying()));
    else
        ui->Enable(any);
    ui->SetCheck(AllTargetsOn(this, toggle) ? 1 : 0);
}
