/*
 * Asks for one track property at a time and writes it to the target tracks as a single undo step.
 * A command id picks a row of the table, the row shapes the dialog, and the typed number is turned
 * into the stored value before an action of that kind is made. The action's Do gathers the
 * targets, and Apply reads each old value and writes the new one; Undo and Redo run the same loop
 * again. The small classes mainly supply the reading and writing for one property.
 */
#include "app/documents/TrackPropertyCommands.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/SinglePropDlg.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/ProjectTimeHost.h"
#include "app/documents/TrackStateToggles.h"
#include "commands/selection/TrkEvtSelection.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropTime.h"
#include "foundation/props/TimeHost.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"

namespace {

using Kind = CTrackPropUndoAction::Kind;

// The dialog of each command: what it asks and how the answer becomes the stored value.
struct CommandRow {
    Kind kind;
    UINT command;
    // Also the name of the undo step: the action class of the same kind passes this id to its
    // constructor, 17177 for Volume in both places, so change the two together.
    UINT caption;
    UINT prompt;
    UINT help;
    bool pitch;  // asked as a semitone offset
    // In the units the user types, which may differ from the stored ones: a channel is asked as 0
    // to 16 and kept as -1 to 15.
    int32_t initial, minimum, maximum;
    bool midiOnly;  // enabled only with a MIDI target
};
constexpr CommandRow kRows[] = {
    {Kind::Volume, 32925, 17177, 17178, 535, false, 0, 0, 127, false},
    {Kind::Pan, 32926, 17179, 17180, 536, false, 0, 0, 127, false},
    {Kind::KeyPlus, 32920, 17165, 17166, 529, true, 0, -127, 127, false},
    {Kind::VelPlus, 32921, 17167, 17168, 530, false, 0, -127, 127, true},
    {Kind::TimePlus, 32922, 17169, 17170, 531, false, 0, INT32_MIN, INT32_MAX, true},
    {Kind::Chan, 32919, 17171, 17172, 532, false, 0, 0, 16, true},
    {Kind::Bank, 32923, 17173, 17174, 533, false, -1, -1, 16383, true},
    {Kind::Patch, 32924, 17175, 17176, 534, false, -1, -1, 127, true},
};

const CommandRow* RowOf(UINT command) {
    for (const CommandRow& r : kRows)
        if (r.command == command) return &r;
    return nullptr;
}

LONG ClampLong(double value, LONG minimum, LONG maximum) {
    // Clamping leaves NaN as it is, and converting NaN to an integer is undefined, so it becomes
    // the minimum first. The cast below drops the fraction towards zero: 3.9 is stored as 3 and
    // -3.9 as -3.
    if (std::isnan(value)) return minimum;
    return static_cast<LONG>(std::clamp(value, static_cast<double>(minimum), static_cast<double>(maximum)));
}

// A fraction outside 0..1 (a macro's or a typed value) is clamped, never passed on as gain.
double ClampFraction(double value) { return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0); }

// Volume and pan: an undo also switches a group that the change switched on back off, so the
// track sends no controller it did not send before.
class CCmdTrackFraction : public CTrackPropUndoAction {
public:
    CCmdTrackFraction(bool pan, UINT nameId) : CTrackPropUndoAction(nameId, 6), m_pan(pan) {}
    double GetValue(CTrack* t) override {
        // Read before each do and redo, as Apply calls GetValue ahead of SetValue; after the write
        // the group may already be switched on and the old state would be lost.
        m_wasEnabled[t->GetId()] = t->GetStrip().IsAutomatedValueEnabled(m_pan);
        return m_pan ? t->GetStrip().GetPan() : t->GetStrip().GetVolume();
    }
    void SetValue(CTrack* t, double v) override {
        if (m_pan) t->GetStrip().SetPan(ClampFraction(v));
        else t->GetStrip().SetVolume(ClampFraction(v));
    }
    BOOL Undo() override {
        if (!CTrackPropUndoAction::Undo()) return FALSE;
        // Only after the base has written the old values back, since that goes through SetVolume
        // or SetPan too and could switch the group on again.
        for (const auto& [id, enabled] : m_wasEnabled)
            if (CTrack* t = m_document->GetTrack(id)) t->GetStrip().EnableAutomatedValue(m_pan, enabled);
        return TRUE;
    }

private:
    bool m_pan;
    std::map<LONG, BOOL> m_wasEnabled;
};
class CCmdTrackVolume final : public CCmdTrackFraction {
public:
    CCmdTrackVolume() : CCmdTrackFraction(false, 17177) {}
};
class CCmdTrackPan final : public CCmdTrackFraction {
public:
    CCmdTrackPan() : CCmdTrackFraction(true, 17179) {}
};
class CCmdTrackKeyPlus final : public CTrackPropUndoAction {
public:
    CCmdTrackKeyPlus() : CTrackPropUndoAction(17165, 6) {}
    BOOL FollowsEcho(BOOL) const override { return TRUE; }
    double GetValue(CTrack* t) override { return t->GetStrip().GetKeyOffset(); }
    void SetValue(CTrack* t, double v) override { t->GetStrip().SetKeyOffset(ClampLong(v, -127, 127)); }
};
class CCmdTrackVelPlus final : public CTrackPropUndoAction {
public:
    CCmdTrackVelPlus() : CTrackPropUndoAction(17167, 6) {}
    BOOL FollowsEcho(BOOL) const override { return TRUE; }
    double GetValue(CTrack* t) override { return t->GetStrip().GetVelocityOffset(); }
    void SetValue(CTrack* t, double v) override { t->GetStrip().SetVelocityOffset(ClampLong(v, -127, 127)); }
};
class CCmdTrackTimePlus final : public CTrackPropUndoAction {
public:
    CCmdTrackTimePlus() : CTrackPropUndoAction(17169, 6) {}
    double GetValue(CTrack* t) override { return t->GetStrip().GetTimeOffset(); }
    void SetValue(CTrack* t, double v) override {
        const LONG ticks = ClampLong(v, INT32_MIN, INT32_MAX);
        t->GetStrip().SetTimeOffset(&ticks);
    }
};
class CCmdTrackChan final : public CTrackPropUndoAction {
public:
    CCmdTrackChan() : CTrackPropUndoAction(17171, 9) {}
    double GetValue(CTrack* t) override { return t->GetStrip().GetChannel(); }
    // -1 stands for no channel; 0 to 15 are shown to the user as 1 to 16.
    void SetValue(CTrack* t, double v) override { t->GetStrip().SetChannel(ClampLong(v, -1, 15)); }
};
class CCmdTrackBank final : public CTrackPropUndoAction {
public:
    CCmdTrackBank() : CTrackPropUndoAction(17173, 10) {}
    double GetValue(CTrack* t) override { return t->GetStrip().GetBank(); }
    // -1 means no bank is chosen; 16383 is the largest 14-bit number, the range a MIDI bank select
    // can carry.
    void SetValue(CTrack* t, double v) override { t->GetStrip().SetBank(ClampLong(v, -1, 16383)); }
};
class CCmdTrackPatch final : public CTrackPropUndoAction {
public:
    CCmdTrackPatch() : CTrackPropUndoAction(17175, 11) {}
    double GetValue(CTrack* t) override { return t->GetStrip().GetPatch(); }
    void SetValue(CTrack* t, double v) override { t->GetStrip().SetPatch(ClampLong(v, -1, 127)); }
};

// Mute and archive take 0 (on), 1 (off) or -1 (each target switched over).
double SwitchValue(double newValue, double previous) {
    // The result is in stored terms, where 1.0 is on, the reverse of the command's 0. With -1 and
    // three targets at 0, 1 and 0 the tracks end at 1, 0 and 1, since each is judged by its own
    // value.
    if (newValue == -1.0) return previous != 0.0 ? 0.0 : 1.0;
    return newValue == 0.0 ? 1.0 : 0.0;
}

// The explicit mute, through the track's mute parameter so that automation and the strip follow.
class CCmdTrackMute final : public CTrackPropUndoAction {
public:
    CCmdTrackMute() : CTrackPropUndoAction(17296, 6) {}
    // A mute done or redone is heard through: its tracks become the echo track.
    BOOL FollowsEcho(BOOL redo) const override { return redo; }
    // Tests the explicit bit alone, so a track with only some other mute bit set still counts as
    // unmuted here.
    double GetValue(CTrack* t) override { return (t->GetStrip().GetMuteBits() & CStrip::kMuteExplicit) ? 1.0 : 0.0; }
    void SetValue(CTrack* t, double v) override {
        NotifyTrackSwitchGroup(m_document, t->GetId(), TrackToggle::Mute, v != 0.0 ? 1.0 : 0.0);
        t->SetMute(v != 0.0);
    }
    double RedoValue(double previous) override { return SwitchValue(m_newValue, previous); }
};

// An archived track does not solo; undo gives back the solo that archiving took.
class CCmdTrackArchive final : public CTrackPropUndoAction {
public:
    CCmdTrackArchive() : CTrackPropUndoAction(17297, 6) {}
    double GetValue(CTrack* t) override { return t->GetStrip().IsArchived() ? 1.0 : 0.0; }
    void SetValue(CTrack* t, double v) override {
        t->GetStrip().SetArchived(v != 0.0);
        if (v != 0.0 && t->GetStrip().GetSolo()) {
            t->SetSolo(FALSE);
            NotifyTrackSwitchGroup(m_document, t->GetId(), TrackToggle::Solo, 0.0);
            m_unsoloed.insert(t->GetId());
        }
    }
    double RedoValue(double previous) override { return SwitchValue(m_newValue, previous); }
    BOOL Undo() override {
        if (!CTrackPropUndoAction::Undo()) return FALSE;
        // The base has taken the archived state back by now; a track that was archived already
        // before the command stays archived and is passed over, and so is one no longer in the
        // document.
        for (LONG id : m_unsoloed)
            if (CTrack* t = m_document->GetTrack(id); t && !t->GetStrip().IsArchived()) {
                NotifyTrackSwitchGroup(m_document, id, TrackToggle::Solo, 1.0);
                t->SetSolo(TRUE);
            }
        // Emptied so that a redo collects its own list from the solo states it finds.
        m_unsoloed.clear();
        // The base refreshed the views before the solos came back, so they are told once more.
        m_document->NotifyViews(nullptr, 6, -1);
        return TRUE;
    }

private:
    std::set<LONG> m_unsoloed;
};

}  // namespace

// Works in two passes: the ids come from the selection or, when no track is selected, from the
// current track, then the reserved track and ids without a track are dropped. The source is chosen
// before the dropping, so a selection of nothing but dropped ids gives an empty result, with no
// fallback to the current track. Both flags are cleared on entry, either pointer may be null, and
// a mixed selection sets both.
std::vector<LONG> CollectTrackTargets(CFenwirthDoc* doc, BOOL* hasMidi, BOOL* hasAudio) {
    std::vector<LONG> ids;
    if (hasMidi) *hasMidi = FALSE;
    if (hasAudio) *hasAudio = FALSE;
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    if (!project) return ids;
    CTrkEvtSelection* selection = doc->GetSelection();
    if (selection && selection->HasSelectedTracks()) {
        for (LONG id : selection->GetSelectedTracks()) ids.push_back(id);
    } else if (doc->GetCurrentTrack() != -1) {
        ids.push_back(doc->GetCurrentTrack());
    }
    std::vector<LONG> found;
    for (LONG id : ids) {
        CTrack* t = id == CSeq::kSystemTrackId ? nullptr : doc->GetTrack(id);
        if (!t) continue;
        found.push_back(id);
        if (t->IsAudioTrack()) {
            if (hasAudio) *hasAudio = TRUE;
        } else if (hasMidi) {
            *hasMidi = TRUE;
        }
    }
    return found;
}

namespace {

std::vector<LONG> PropertyTargets(CFenwirthDoc* doc, BOOL* hasMidi, BOOL* hasAudio) {
    return CollectTrackTargets(doc, hasMidi, hasAudio);
}

}  // namespace

std::unique_ptr<CTrackPropUndoAction> CTrackPropUndoAction::Make(Kind kind) {
    switch (kind) {
    case Kind::Volume: return std::make_unique<CCmdTrackVolume>();
    case Kind::Pan: return std::make_unique<CCmdTrackPan>();
    case Kind::KeyPlus: return std::make_unique<CCmdTrackKeyPlus>();
    case Kind::VelPlus: return std::make_unique<CCmdTrackVelPlus>();
    case Kind::TimePlus: return std::make_unique<CCmdTrackTimePlus>();
    case Kind::Chan: return std::make_unique<CCmdTrackChan>();
    case Kind::Bank: return std::make_unique<CCmdTrackBank>();
    case Kind::Patch: return std::make_unique<CCmdTrackPatch>();
    case Kind::Mute: return std::make_unique<CCmdTrackMute>();
    case Kind::Archive: return std::make_unique<CCmdTrackArchive>();
    }
    return nullptr;
}

BOOL CTrackPropUndoAction::KindFromCommand(UINT id, Kind* out) {
    const CommandRow* row = RowOf(id);
    if (!row) return FALSE;
    if (out) *out = row->kind;
    return TRUE;
}

CString CTrackPropUndoAction::GetName() {
    CString name;
    name.LoadString(m_nameId);
    return name;
}

// Runs once per action. The -1.0 entries are placeholders that Apply overwrites with the values
// read from the tracks; only the keys count here. Being a map, m_previous merges an id given twice
// and sorts the tracks, so targets 7, 3, 7 are changed as 3, then 7. Without a usable target it
// returns FALSE with the state still new.
BOOL CTrackPropUndoAction::Do(CFenwirthDoc* doc) {
    if (m_state != kNew) return FALSE;
    m_document = doc;
    m_previous.clear();
    if (m_hasTargets) {
        for (LONG id : m_targets)
            if (id != CSeq::kSystemTrackId && doc->GetTrack(id)) m_previous[id] = -1.0;
    } else {
        for (LONG id : PropertyTargets(doc, &m_hasMidiTarget, &m_hasAudioTarget)) m_previous[id] = -1.0;
    }
    if (m_previous.empty()) return FALSE;
    Apply(TRUE);
    m_state = kDone;
    return TRUE;
}

// Handles both directions. A do or redo reads each track first and writes after, so an undo
// returns to the value found just before the latest redo. A track that has gone since is skipped
// and keeps its entry. Views, the modified flag and the echo track follow after the loop, when all
// tracks hold their values; an undo marks the document modified too.
void CTrackPropUndoAction::Apply(BOOL redo) {
    for (auto& [id, previous] : m_previous) {
        CTrack* t = m_document->GetTrack(id);
        if (!t) continue;
        if (redo) {
            previous = GetValue(t);
            SetValue(t, RedoValue(previous));
        } else {
            SetValue(t, previous);
        }
    }
    m_document->NotifyViews(nullptr, m_hint, -1);
    m_document->SetModifiedFlag(TRUE);
    if (FollowsEcho(redo)) FollowEchoTargets();
}

void CTrackPropUndoAction::FollowEchoTargets() {
    for (const auto& entry : m_previous) m_document->FollowEchoTrack(entry.first);
}

// Refused unless the change stands applied; Redo likewise needs an undone one, so the two can only
// alternate.
BOOL CTrackPropUndoAction::Undo() {
    if (m_state != kDone || !m_document) return FALSE;
    Apply(FALSE);
    m_state = kUndone;
    return TRUE;
}

BOOL CTrackPropUndoAction::Redo() {
    if (m_state != kUndone || !m_document) return FALSE;
    Apply(TRUE);
    m_state = kDone;
    return TRUE;
}

void CFenwirthMFCDoc::OnTrackPropertyCommand(UINT id) {
    const CommandRow* row = RowOf(id);
    if (!row || PropertyTargets(this, nullptr, nullptr).empty()) return;
    // The dialog starts from the command's own value, not the track's.
    CPropInt plain(row->initial, row->minimum, row->maximum);
    CPropPitchOfs pitch(row->initial, row->minimum, row->maximum);
    // The time offset is typed as the project shows times: "+n" ticks, or measures, beats and ticks.
    CProjectTimeHost times(GetSeq());
    CPropTimeOfs time(&times, row->initial, row->minimum, row->maximum, FALSE);
    // All three properties are built, but the dialog edits just the one chosen here, and the
    // answer must be read from that same object below.
    CProperty* property = row->kind == Kind::TimePlus ? static_cast<CProperty*>(&time)
                          : row->pitch                ? static_cast<CProperty*>(&pitch)
                                                      : &plain;
    CSinglePropDlg dialog(property, row->caption, row->prompt, row->help, AfxGetMainWnd());
    // The keys go back where they were (Ctrl+Z right after the change undoes it).
    const HWND focus = ::GetFocus();
    const INT_PTR answer = dialog.DoModal();
    if (focus && ::IsWindow(focus)) ::SetFocus(focus);
    if (answer != IDOK) return;
    const int32_t typed = row->kind == Kind::TimePlus ? time.GetValue() : row->pitch ? pitch.GetValue() : plain.GetValue();
    double value = typed;
    // Volume and pan are kept as fractions: 127 gives 1.0 and 64 about 0.504. A typed channel 10
    // becomes 9 and 0 becomes -1; the other kinds are stored as typed.
    if (row->kind == Kind::Volume || row->kind == Kind::Pan) value = typed / 127.0;
    else if (row->kind == Kind::Chan) value = typed - 1;
    std::unique_ptr<CTrackPropUndoAction> action = CTrackPropUndoAction::Make(row->kind);
    action->SetNewValue(value);
    if (!action->Do(this)) return;
    FileUndo(std::move(action));
}

void CFenwirthMFCDoc::OnUpdateTrackPropertyCommand(CCmdUI* ui) {
    const CommandRow* row = ui ? RowOf(ui->m_nID) : nullptr;
    if (!row) return;
    BOOL midi = FALSE, audio = FALSE;
    const BOOL any = !PropertyTargets(this, &midi, &audio).empty();
    // A mixed selection enables the MIDI-only commands, as one MIDI track among the targets is
    // enough.
    ui->Enable(row->midiOnly ? midi : any);
}

void CFenwirthMFCDoc::OnTrackMuteCommand() {
    // No dialog: every target's mute switched over, one undo step.
    std::unique_ptr<CTrackPropUndoAction> action = CTrackPropUndoAction::Make(Kind::Mute);
    action->SetNewValue(-1.0);
    if (!action->Do(this)) return;
    FileUndo(std::move(action));
}

void CFenwirthMFCDoc::OnUpdateTrackMuteCommand(CCmdUI* ui) {
    if (ui) ui->Enable(!PropertyTargets(this, nullptr, nullptr).empty());
}
