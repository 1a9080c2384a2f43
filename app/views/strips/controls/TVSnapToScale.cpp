/*
 * Shows and edits the pitch snapper of a strip's track, filing each edit that changes something as
 * an undo step. The three controls look the snapper up through the strip whenever they need it. An
 * edit goes through ChangeTrackPitchSnapper, which tells the document and views, to the Record
 * functions, which copy the settings, run the setter, then copy and compare again. The change is
 * thus made before its undo action exists, and undo or redo writes whole settings back instead of
 * running the setter again.
 */
#include "app/views/strips/controls/TVSnapToScale.h"

#include <memory>
#include <utility>
#include <vector>

#include "app/AppText.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/scales/ScaleLibrary.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/controls/TVHorizGradient.h"
#include "commands/UndoAction.h"
#include "commands/UndoHistory.h"
#include "model/PitchSnapper.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Menu.h"

namespace {

enum : UINT {
    kSnapRootNames = 18134, kSnapScaleCaption = 18526, kSnapRootCaption = 18528, kSnapOnTip = 18531,
    kSnapOffTip = 18533, kSnapUndo = 18590,
};

// The mask is kept beside the name, so putting a scale back needs no lookup in the scale library.
struct SnapSettings {
    BOOL enabled = FALSE;
    LONG root = 0;
    CString name;
    DWORD mask = 0;
    // The mask counts too: a scale that keeps its name but gets other notes is still a change.
    bool operator==(const SnapSettings& o) const {
        return enabled == o.enabled && root == o.root && name == o.name && mask == o.mask;
    }
};

SnapSettings SnapSettingsOf(const CPitchSnapper& s) {
    return SnapSettings{s.IsEnabled(), s.GetRoot(), s.GetScaleName(), s.GetScaleMask()};
}

void ApplySnapSettings(CPitchSnapper* s, const SnapSettings& v) {
    s->SetEnabled(v.enabled);
    s->SetRoot(v.root);
    s->SetScale(v.name.GetString(), v.mask);
}

// Holds the track's id, not a pointer, so each undo or redo looks the track up afresh.
struct SnapChange {
    LONG trackId;
    SnapSettings before, after;
};

// Already done when made: undo gives each track's snapper its settings before, redo after.
class CCmdPitchSnapChange : public CUndoAction {
public:
    CCmdPitchSnapChange(CFenwirthDoc* doc, std::vector<SnapChange> changes)
        : m_document(doc), m_changes(std::move(changes)) {
        m_state = kDone;
    }
    CString GetName() override { return LoadAppText(kSnapUndo); }
    BOOL Undo() override { return Apply(kDone, false, kUndone); }
    BOOL Redo() override { return Apply(kUndone, true, kDone); }

private:
    BOOL Apply(LONG from, bool after, LONG to) {
        // Undo runs only from kDone and redo only from kUndone, so a repeated call returns FALSE
        // and writes nothing.
        if (m_state != from || !m_document) return FALSE;
        for (const SnapChange& change : m_changes)
            if (CPitchSnapper* snapper = CPitchSnapper::OfTrack(m_document->GetTrack(change.trackId)))
                ApplySnapSettings(snapper, after ? change.after : change.before);
        // One changed track is named by its id; with several, say 4 and 9, the views get -1.
        m_document->NotifyViews(nullptr, 6, m_changes.size() == 1 ? m_changes.front().trackId : -1);
        m_document->SetModifiedFlag(TRUE);
        m_state = to;
        return TRUE;
    }

    CFenwirthDoc* m_document;
    std::vector<SnapChange> m_changes;
};

CPitchSnapper* SnapperOfStrip(CTVStripBase* strip) { return CPitchSnapper::OfTrack(strip ? strip->GetTrack() : nullptr); }

}  // namespace

BOOL RecordPitchSnapperChange(CFenwirthDoc* doc, CTrack* track, void (*set)(CPitchSnapper*, LONG), LONG value) {
    return RecordPitchSnapperChanges(doc, std::vector<CTrack*>{track}, set, value);
}

BOOL RecordPitchSnapperChanges(CFenwirthDoc* doc, const std::vector<CTrack*>& tracks,
                               void (*set)(CPitchSnapper*, LONG), LONG value) {
    if (!doc) return FALSE;
    std::vector<SnapChange> changes;
    for (CTrack* track : tracks) {
        CPitchSnapper* snapper = CPitchSnapper::OfTrack(track);
        if (!snapper) continue;
        // Copied before the setter runs, because the setter alters the snapper in place.
        SnapSettings before = SnapSettingsOf(*snapper);
        set(snapper, value);
        SnapSettings after = SnapSettingsOf(*snapper);
        // Judged by the result, not the call: setting root 5 on a snapper already at 5 adds
        // nothing to the list.
        if (!(before == after)) changes.push_back(SnapChange{track->GetId(), std::move(before), std::move(after)});
    }
    if (changes.empty()) return FALSE;
    auto action = std::make_unique<CCmdPitchSnapChange>(doc, std::move(changes));
    // Once Add returns true the history owns the action, so release keeps the unique_ptr from
    // deleting it. Otherwise the action dies here, while the new settings stay.
    if (doc->GetUndoHistory().Add(action.get())) action.release();
    return TRUE;
}

BOOL ChangeTrackPitchSnapper(CTVStripBase* strip, void (*set)(CPitchSnapper*, LONG), LONG value) {
    CTrack* track = strip ? strip->GetTrack() : nullptr;
    // A null strip gives a null document, for which the call returns FALSE, so strip is not null
    // below.
    if (!RecordPitchSnapperChange(strip ? strip->GetProjectDocument() : nullptr, track, set, value)) return FALSE;
    strip->NotifyDocument(6, track->GetId());
    strip->SetDocumentModified();
    return TRUE;
}

// ---- Enable button ----

CTVPSnapEnableButton::CTVPSnapEnableButton(CNWControlSite* site, CTVStripBase* strip) : CTVButtonControl(site, strip) {}

void CTVPSnapEnableButton::Draw(CDC* dc) {
    if (!dc || !IsVisible() || !dc->RectVisible(&m_rect)) return;
    const int side = int(m_rect.bottom - m_rect.top);
    const int left = int(m_rect.left + m_rect.right) / 2 - side / 2;
    // A centred square with a 3 pixel margin: for x 10 to 50 and y 0 to 20, side is 20 and left is
    // 20, giving x 23 to 37 and y 3 to 17.
    RECT square{left + 3, m_rect.top + 3, left + side - 3, m_rect.bottom - 3};
    if (square.right <= square.left || square.bottom <= square.top) return;
    if (m_value >= 0.5) {
        CBrush fill(StripTextColour(225));
        dc->FillRect(&square, &fill);
    }
    CBrush frame(StripTextColour(64));
    dc->FrameRect(&square, &frame);
    DrawFocusFrame(dc);
}

void CTVPSnapEnableButton::Refresh() {
    CPitchSnapper* snapper = SnapperOfStrip(m_strip);
    // Calls the base directly, since this class's own SetValue would write to the track and could
    // file an undo step.
    CNWControl::SetValue(snapper && snapper->IsEnabled() ? 1.0 : 0.0, FALSE);
    if (m_site) m_site->InvalidateControl(this, &m_rect);
}

void CTVPSnapEnableButton::SetValue(double v, BOOL notify) {
    const double was = m_value;
    // Only crossing 0.5 reaches the track: going from 0.2 to 0.4 just stores the number.
    if ((v >= 0.5) != (was >= 0.5))
        ChangeTrackPitchSnapper(m_strip, [](CPitchSnapper* s, LONG on) { s->SetEnabled(on); }, v >= 0.5 ? 1 : 0);
    CNWControl::SetValue(v, notify);
}

void CTVPSnapEnableButton::GetTooltipText(CString* out) const {
    if (out) *out = LoadAppText(m_value >= 0.5 ? kSnapOnTip : kSnapOffTip);
}

void CTVPSnapEnableButton::Toggle() {
    if (IsProgramRecording()) return;
    CPitchSnapper* snapper = SnapperOfStrip(m_strip);
    if (!snapper) return;
    SetValue(snapper->IsEnabled() ? 0.0 : 1.0, TRUE);
}

// ---- Scale ----

CTVPSnapScaleCtrl::CTVPSnapScaleCtrl(CNWControlSite* site, CTVStripBase* strip) : CTVComboControl(site, strip) {
    SetName(LoadAppText(kSnapScaleCaption));
}

const CString& CTVPSnapScaleCtrl::GetDisplayText() const {
    CPitchSnapper* snapper = SnapperOfStrip(m_strip);
    // The method returns a reference, so the text is kept in a member; the next call overwrites
    // it.
    m_text = snapper ? snapper->GetScaleName() : CString();
    return m_text;
}

void CTVPSnapScaleCtrl::FillMenu(CMenu* menu) {
    CPitchSnapper* snapper = SnapperOfStrip(m_strip);
    CScaleLibrary* library = GetScaleLibrary();
    if (!menu || !snapper || !library) return;
    library->BuildScaleMenu(menu, TRUE);
    CheckScaleMenuItem(menu->GetSafeHmenu(), snapper->GetScaleName());
}

void CTVPSnapScaleCtrl::OnMenuCommand(UINT id) {
    if (id == CScaleLibrary::kCmdScaleManager || id == CScaleLibrary::kCmdScaleSettings) {
        // The document opens the dialogs, once the strip's menu has closed.
        if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_COMMAND, id, 0);
    } else if (id >= CScaleLibrary::kFirstScaleCommand && id <= CScaleLibrary::kLastScaleCommand) {
        // The setter is a plain function pointer, so its lambda cannot capture; the menu id
        // travels as the value argument.
        ChangeTrackPitchSnapper(
            m_strip,
            [](CPitchSnapper* s, LONG command) {
                if (CScaleLibrary* library = GetScaleLibrary()) library->ApplyScaleMenuCommand(UINT(command), s);
            },
            LONG(id));
    }
    CTVComboControl::OnMenuCommand(id);
}

void CTVPSnapScaleCtrl::GetTooltipText(CString* out) const {
    if (out) *out = LoadAppText(kSnapScaleCaption) + u": " + GetDisplayText();
}

// ---- Root ----

CTVPSnapRootCtrl::CTVPSnapRootCtrl(CNWControlSite* site, CTVStripBase* strip) : CTVComboControl(site, strip) {
    SetName(LoadAppText(kSnapRootCaption));
    const CString names = LoadAppText(kSnapRootNames);
    CString token;
    // Runs one step past the end, where a made-up comma closes the last name. "C, C#,D" gives C,
    // C# and D; the space after the first comma meets an empty token and adds nothing.
    for (int i = 0; i <= names.GetLength(); ++i) {
        const WCHAR c = i < names.GetLength() ? names[i] : u',';
        if (c == u',' || c == u' ') {
            // A name's position in m_roots is its root number, so the order in the text matters.
            if (!token.IsEmpty()) m_roots.push_back(token);
            token.Empty();
        } else {
            token += c;
        }
    }
}

const CString& CTVPSnapRootCtrl::GetDisplayText() const {
    CPitchSnapper* snapper = SnapperOfStrip(m_strip);
    const LONG root = snapper ? snapper->GetRoot() : 0;
    // Without a snapper root 0 is used, and a root outside the list gives an empty text.
    m_text = root >= 0 && size_t(root) < m_roots.size() ? m_roots[size_t(root)] : CString();
    return m_text;
}

void CTVPSnapRootCtrl::FillMenu(CMenu* menu) {
    CPitchSnapper* snapper = SnapperOfStrip(m_strip);
    if (!menu || !snapper) return;
    // The id is 1000 plus the root, which OnMenuCommand takes off again: 1007 is root 7.
    for (size_t i = 0; i < m_roots.size(); ++i)
        menu->AppendMenu(MF_STRING | (LONG(i) == snapper->GetRoot() ? MF_CHECKED : 0), UINT(1000 + i), m_roots[i]);
}

void CTVPSnapRootCtrl::OnMenuCommand(UINT id) {
    if (id >= 1000 && id < 1012)
        ChangeTrackPitchSnapper(m_strip, [](CPitchSnapper* s, LONG root) { s->SetRoot(root); }, LONG(id - 1000) % 12);
    CTVComboControl::OnMenuCommand(id);
}

void CTVPSnapRootCtrl::GetTooltipText(CString* out) const {
    CPitchSnapper* snapper = SnapperOfStrip(m_strip);
    if (out) *out = LoadAppText(kSnapRootCaption) + u": " + (snapper ? snapper->GetRootName() : u"C");
}
