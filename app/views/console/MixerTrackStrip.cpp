/*
 * Holds what audio and MIDI track strips share: mute, solo, arm, input echo, the input and output
 * selectors and the name, with their layout, refresh and commands. A kind adds its own controls
 * and rows through CreateKindControls and LayoutKindRows. The track is the source of truth: a
 * command writes to it and sends a document notice, and OnConsoleHint answers notices by reading
 * the controls back from the track. The track is looked up by key on each use, so the methods that
 * need it stop when it is gone. Changes to track properties are recorded for undo as before and
 * after snapshots.
 */
#include "app/views/console/MixerTrackStrip.h"

#include <algorithm>
#include <memory>

#include "app/AppText.h"
#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/TrackTemplateDlgs.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerPanes.h"
#include "app/views/strips/TVInPlaceEdit.h"
#include "commands/UndoHistory.h"
#include "commands/edit/TrackPropertyCommand.h"
#include "model/AutomationIds.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWEdit.h"
#include "ui/controls/NWGradient.h"
#include "ui/controls/NWKnob.h"

namespace mixertrackstrip {

constexpr GUID kRecordArmParam = {0x0220D78D, 0x8256, 0x4502, {0x83, 0x66, 0x91, 0x73, 0x4E, 0x75, 0xFC, 0x3F}};
constexpr GUID kInputEchoParam = {0x2C55C121, 0x7653, 0x42F6, {0x86, 0x09, 0x89, 0x0F, 0x2F, 0x9E, 0xF8, 0xBF}};
constexpr GUID kInputSelectorId = {0x345475E8, 0x5506, 0x46D2, {0xB4, 0x26, 0x5A, 0xB6, 0x9C, 0x7F, 0xAA, 0xEB}};

// Skins by width state: narrow (0) and wide (1, 2).
struct ButtonSkins {
    // Index 0 is the narrow face and index 1 the wide one. A third face of 0 is used for the
    // buttons that have only two.
    UINT up[2], down[2], third[2];
};
constexpr ButtonSkins kMuteSkins{{1081, 437}, {1080, 438}, {1321, 1320}};
constexpr ButtonSkins kSoloSkins{{1084, 434}, {1071, 433}, {0, 0}};
constexpr ButtonSkins kArmSkins{{1072, 435}, {1073, 436}, {0, 0}};
constexpr ButtonSkins kEchoSkins{{1075, 1036}, {1076, 1039}, {0, 0}};
// The down faces equal those of kEchoSkins, so the input focus track looks different only while
// its echo button is up.
constexpr ButtonSkins kEchoFocusSkins{{1074, 1051}, {1076, 1039}, {0, 0}};
constexpr UINT kDropBitmap = 1043, kNameBitmap = 1055;
constexpr UINT kMuteText = 18465, kSoloText = 18466, kArmText = 18467, kInputText = 17307;
constexpr UINT kStripMenu = 690;
constexpr UINT kCmdHideStrip = 33520, kCmdProperties = 32778, kCmdImportTemplate = 34102, kCmdTemplateOptions = 34382;

CString TrackStripText(UINT id, const char16_t* fallback) {
    CString t;
    if (!t.LoadString(id) || t.IsEmpty()) t = fallback;
    return t;
}

// Width states 1 and 2 share the wide faces. A button that was not made is skipped, which lets a
// partly built strip be restyled.
void TrackStripSkin(CNWBitmapButton* b, const ButtonSkins& skins, int state) {
    if (!b) return;
    const int i = state == 0 ? 0 : 1;
    b->SetBitmaps(skins.up[i], skins.down[i], skins.third[i]);
}

// Only an audio track fed by a synth is blocked. A MIDI track or a missing track gives FALSE.
BOOL TrackStripArmBlocked(CTrack* t) { return t && t->IsAudioTrack() && t->IsInputFromSynth(); }

}  // namespace mixertrackstrip


CMixerTrackStrip::CMixerTrackStrip(CMixerBaseView* view, CFenwirthDoc* doc, int trackKey)
    : CMixerBaseStrip(view, doc, trackKey) {}

CMixerTrackStrip::~CMixerTrackStrip() = default;

// The controller rows a track's strip starts with, in this order, each with the MIDI control
// change status 0xB0.
std::vector<MixerStripItem> CMixerTrackStrip::DefaultControllerItems() {
    std::vector<MixerStripItem> items;
    for (int32_t number : {91, 93, 11, 74}) items.push_back(MixerStripItem{0xB0, number, 0});
    return items;
}

CTrack* CMixerTrackStrip::GetTrack() const { return m_pDoc ? m_pDoc->GetTrack(m_nId) : nullptr; }

// The mode indexes kWidths, so it is clamped first: -1 gives the narrow width and 5 the width of
// mode 2.
int CMixerTrackStrip::GetStripWidth(int widthMode) { return kWidths[std::clamp(widthMode, 0, 2)] + GetExtraWidth(); }

void CMixerTrackStrip::GetContainerClass(GUID* out) { *out = CONTAINER_TRACK; }

// Falls back to mode 1 when there is no manager or the query fails; mode is set again in case the
// failed call changed it.
int CMixerTrackStrip::GetWidthState() const {
    int mode = 1;
    CMixerManager* m = GetManager();
    if (!m || FAILED(m->GetStripWidthMode(m_nId, &mode))) mode = 1;
    return mode;
}

CNWBitmapButton* CMixerTrackStrip::GetMuteButton() const { return static_cast<CNWBitmapButton*>(m_pMute); }

// Recording counts as running as well as playing. Without a transport the answer is FALSE, so
// arming is not held back.
BOOL CMixerTrackStrip::IsTransportRunning() const {
    CAppTransport* transport = GetEditGuardTransport(m_pDoc ? m_pDoc->GetSeq() : nullptr);
    return transport && (transport->IsPlaying() || transport->IsRecordingAnything());
}

// Only a strip that is not an audio strip can have the input focus, and only while its track is
// the document's current one.
BOOL CMixerTrackStrip::IsInputFocusTrack() const {
    return m_pDoc && !IsAudioStrip() && m_pDoc->GetCurrentTrack() == m_nId;
}

void CMixerTrackStrip::MakeCurrentTrack() {
    if (m_pDoc && m_pDoc->GetCurrentTrack() != m_nId) m_pDoc->SetCurrentTrack(m_nId, TRUE);
}

// The kind's controls come first, then the shared ones. A failed binding returns at once: the
// controls made so far stay on the strip, later members remain null and the base's CreateControls
// is not run. The other methods therefore test these members before using them.
void CMixerTrackStrip::CreateControls() {
    CTrack* t = GetTrack();
    if (!t) return;
    auto add = [&](CNWControl* c) {
        AddControl(c, TRUE, FALSE);
        return c;
    };
    if (FAILED(CreateKindControls())) return;
    const int state = GetWidthState() == 0 ? 0 : 1;
    auto* mute = static_cast<CNWBitmapButton*>(add(new CNWBitmapButton(this, mixertrackstrip::kMuteSkins.up[state], mixertrackstrip::kMuteSkins.down[state],
                                                                       mixertrackstrip::kMuteSkins.third[state], FALSE, 0, FALSE)));
    m_pMute = mute;
    mute->SetName(mixertrackstrip::TrackStripText(mixertrackstrip::kMuteText, u"Mute"));
    mute->SetSeparator(u": ");
    if (FAILED(BindStripControl(mute, PROP_MUTE, 0.0, TRUE, TRUE))) return;
    m_pSolo = static_cast<CNWBitmapButton*>(
        add(new CNWBitmapButton(this, mixertrackstrip::kSoloSkins.up[state], mixertrackstrip::kSoloSkins.down[state], 0, FALSE, 0, FALSE)));
    m_pSolo->SetName(mixertrackstrip::TrackStripText(mixertrackstrip::kSoloText, u"Solo"));
    m_pSolo->SetSeparator(u": ");
    if (FAILED(BindStripControl(m_pSolo, PROP_SOLO, 0.0, TRUE, TRUE))) return;
    m_pArm = static_cast<CNWBitmapButton*>(
        add(new CNWBitmapButton(this, mixertrackstrip::kArmSkins.up[state], mixertrackstrip::kArmSkins.down[state], 0, FALSE, 0, FALSE)));
    m_pArm->SetName(mixertrackstrip::TrackStripText(mixertrackstrip::kArmText, u"Record"));
    m_pArm->SetSeparator(u": ");
    if (FAILED(BindStripControl(m_pArm, mixertrackstrip::kRecordArmParam, 0.0, TRUE, TRUE))) return;
    m_pInput = static_cast<CNWBitmapDropDownCtrl*>(add(new CNWBitmapDropDownCtrl(this, mixertrackstrip::kDropBitmap, 0, 0, 10)));
    // The selector is given a parameter identity but no binding; its text comes from
    // OnControlRefresh.
    m_pInput->SetParameter(CONTAINER_TRACK, mixertrackstrip::kInputSelectorId);
    m_pInput->SetName(mixertrackstrip::TrackStripText(mixertrackstrip::kInputText, u"Input"));
    m_pInput->SetArrowFace(TRUE);
    m_pInput->SetStyleField(NWS_VALUETEXT, 1);
    const mixertrackstrip::ButtonSkins& echoSkins = IsInputFocusTrack() ? mixertrackstrip::kEchoFocusSkins : mixertrackstrip::kEchoSkins;
    m_pEcho = static_cast<CNWBitmapButton*>(
        add(new CNWBitmapButton(this, echoSkins.up[state], echoSkins.down[state], 0, FALSE, 0, FALSE)));
    m_pEcho->SetName(u"Input Echo");
    // Echo is bound at the track's present value, whereas mute, solo and arm are bound at 0 and
    // get theirs from the refresh loop below.
    const double echo = t->GetStrip().GetInputEcho() ? 1.0 : 0.0;
    if (FAILED(BindStripControl(m_pEcho, mixertrackstrip::kInputEchoParam, echo, TRUE, TRUE))) return;
    m_pOutput = static_cast<CNWBitmapDropDownCtrl*>(add(new CNWBitmapDropDownCtrl(this, mixertrackstrip::kDropBitmap, 0, 0, 10)));
    m_pOutput->SetArrowFace(TRUE);
    m_pOutput->SetStyleField(NWS_VALUETEXT, 1);
    m_pName = static_cast<CNWBitmapEditControl*>(add(new CNWBitmapEditControl(this, mixertrackstrip::kNameBitmap, 6)));
    m_pName->SetStyleField(NWS_VALUETEXT, 1);
    m_pHeader = m_pName;
    // Every control must exist by now, since this pass is what fills in the button states, the
    // name and the selector texts.
    for (CNWControl* c : GetControls()) OnControlRefresh(c);
    CMixerBaseStrip::CreateControls();
    ApplyWidthState();
    SetWindowText(IsAudioStrip() ? u"audiotrackstrip" : u"miditrackstrip");
}

// Swaps faces on the existing buttons, so a change of width mode needs no new controls. It is
// repeated in each layout and ends with the styles, which depend on the width too.
void CMixerTrackStrip::ApplyWidthState() {
    const int state = GetWidthState() == 0 ? 0 : 1;
    mixertrackstrip::TrackStripSkin(GetMuteButton(), mixertrackstrip::kMuteSkins, state);
    mixertrackstrip::TrackStripSkin(m_pSolo, mixertrackstrip::kSoloSkins, state);
    mixertrackstrip::TrackStripSkin(m_pArm, mixertrackstrip::kArmSkins, state);
    mixertrackstrip::TrackStripSkin(m_pEcho, IsInputFocusTrack() ? mixertrackstrip::kEchoFocusSkins : mixertrackstrip::kEchoSkins, state);
    ApplyStyles();
}

void CMixerTrackStrip::ApplyStyles() {
    const int state = GetWidthState();
    if (m_pName) {
        // The name keeps the colour its kind gave it; the record brings the rest and the cuts.
        CNWControlColors name = SharedStyle(kNameStyle);
        // The narrow strip gets name lengths of 6 and 9, the wide ones 10 and 15.
        const int s = state == 0 ? 6 : 10;
        name.shortNameLength = DWORD(s);
        name.secondNameLength = DWORD(s * 3 / 2);
        // Bit 0x8 selects the text colour, as in ApplyNameColour. Clearing it keeps the shared
        // record from overwriting the colour the kind has set.
        name.mask = (name.mask & ~0x8u) | 0x4000u;
        m_pName->SetColors(&name);
    }
    ApplySharedStyle(m_pVolumeBox, kValueBoxStyle);
    for (CNWControl* key : {static_cast<CNWControl*>(m_pMute), static_cast<CNWControl*>(m_pSolo),
                            static_cast<CNWControl*>(m_pArm), static_cast<CNWControl*>(m_pEcho)})
        ApplySharedStyle(key, kButtonStyle);
    ApplySharedStyle(m_pInput, kSelectorStyle);
    if (m_pPan) {
        m_pPan->SetBarColor(MixerScreenColor(101), 0.2);
        // An unknown width state still gets the bar colour but keeps the style it had.
        if (state >= 0 && state <= 2) ApplySharedStyle(m_pPan, state == 0 ? kCompactValueStyle : kValueStyle);
    }
    if (m_pVolume) {
        // Its gang mark as on the bus strips' levels: 8 wide and 6 high at its foot, clear of the face's figures.
        m_pVolume->SetIndicatorSize(8, -6);
        CNWControlColors knob = SharedStyle(kValueStyle);
        knob.style &= ~3u;
        m_pVolume->SetColors(&knob);
    }
    CMixerBaseStrip::ApplyStyles();
}

CNWControlColors CMixerTrackStrip::CompactValueTipStyle() {
    CNWControlColors c = SharedStyle(kCompactValueStyle);
    // The tip setting is a two-bit field, so it is cleared before 1 is put in. Without that, an
    // old value of 2 would become 3.
    c.style = (c.style & ~(3u << NWS_MOUSETIP)) | 1u << NWS_MOUSETIP;
    c.mask |= 0x400;
    return c;
}

// Only the text colour is masked in, so the name's other style fields stay as ApplyStyles left
// them.
void CMixerTrackStrip::ApplyNameColour(int screenColour) {
    if (!m_pName) return;
    CNWControlColors c{};
    InitControlColors(&c);
    c.text = MixerScreenColor(screenColour);
    c.mask = 0x8;
    m_pName->SetColors(&c);
}

RECT CMixerTrackStrip::GetFxBinRect() const {
    RECT client{};
    if (GetSafeHwnd()) GetClientRect(&client);
    // A hidden row gives a rectangle of no width and no height at the left edge, so callers need
    // no separate test for visibility.
    if (!IsRowShown(5)) return RECT{client.left, 0, client.left, 0};
    return RECT{client.left, RowTop(5), client.right, RowTop(5) + RowHeight(5)};
}

void CMixerTrackStrip::OnRecalcLayout() {
    CMixerManager* m = GetManager();
    // While the controls are missing, the layout is suspended or there is no window, only the
    // base's layout runs. An empty client area below skips that as well.
    if (!m_bControlsCreated || !m || m->IsLayoutSuspended() || !GetSafeHwnd()) {
        CMixerBaseStrip::OnRecalcLayout();
        return;
    }
    RECT client{};
    GetClientRect(&client);
    // A strip not placed yet has nothing to lay out: the pane gives it its first size, and that
    // lays it out (made strips are styled and filled several times before it).
    if (IsRectEmpty(&client)) return;
    // Done before the sizes are read below, so that the placing works with the faces chosen for
    // the present width.
    ApplyWidthState();
    const RECT inner{client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
    const int width = inner.right - inner.left;
    auto show = [&](CNWControl* c, BOOL on) {
        if (c) c->Show(on);
    };
    CMixerBaseStrip::PlaceControl(m_pOutput, inner.left, RowTop(0) + 2, width);
    show(m_pOutput, IsRowShown(0));
    if (m_pVolume) {
        SIZE knob{};
        m_pVolume->GetSize(&knob);
        CMixerBaseStrip::PlaceControl(m_pVolume, inner.left, RowTop(1) + 2);
        // The value box sits directly under the knob and is as wide as it. With the row at 100 and
        // a knob 120 high, the box starts at 222.
        CMixerBaseStrip::PlaceControl(m_pVolumeBox, inner.left, RowTop(1) + 2 + knob.cy, knob.cx);
    }
    show(m_pVolume, IsRowShown(1));
    show(m_pVolumeBox, IsRowShown(1));
    CMixerBaseStrip::PlaceControl(m_pPan, inner.left, RowTop(2) + 2, width);
    show(m_pPan, IsRowShown(2));
    CTrack* t = GetTrack();
    const BOOL archived = t && t->GetStrip().IsArchived();
    const BOOL noRecord = mixertrackstrip::TrackStripArmBlocked(t);
    if (CNWControl* mute = m_pMute; mute && IsRowShown(3)) {
        SIZE b{};
        mute->GetSize(&b);
        // Puts the buttons one pixel above the row's end: a row at 300, 46 high, with buttons 18
        // high gives 327, so they end at 345 of 346.
        const int y = RowTop(3) + RowHeight(3) - b.cy + 1 - 2;
        CMixerBaseStrip::PlaceControl(mute, 7, y);
        CMixerBaseStrip::PlaceControl(m_pSolo, 7 + b.cx + 1, y);
        CMixerBaseStrip::PlaceControl(m_pArm, 7 + 2 * (b.cx + 1), y);
        // Echo shares the arm button's column but sits at the top of the row. All the steps use
        // the mute button's width: at 20 wide the columns are 7, 28 and 49.
        CMixerBaseStrip::PlaceControl(m_pEcho, 7 + 2 * (b.cx + 1), RowTop(3) + 3);
        mute->Show(TRUE);
        // An archived track keeps its mute button in view but disabled, while solo and arm
        // disappear. Echo depends only on whether the input can be recorded.
        mute->Enable(!archived);
        show(m_pSolo, !archived);
        show(m_pArm, !archived && !noRecord);
        show(m_pEcho, !noRecord);
    } else {
        for (CNWControl* c : {m_pMute, static_cast<CNWControl*>(m_pSolo), static_cast<CNWControl*>(m_pArm),
                              static_cast<CNWControl*>(m_pEcho)})
            show(c, FALSE);
    }
    // Comes after the shared rows, so what the kind places, shows or hides overrides the settings
    // made above.
    LayoutKindRows(inner);
    CMixerBaseStrip::OnRecalcLayout();
}

void CMixerTrackStrip::OnConsoleHint(int hint) {
    switch (hint) {
    case kHintTrackName:
    case kHintArm:
    case kHintBank:
    case kHintPatch:
    case kHintKeyOffset:
    case kHintCurrentTrack:
    case kHintRefresh:
        for (CNWControl* c : GetControls()) OnControlRefresh(c);
        Invalidate();
        break;
    case kHintTrackState:
    case kHintRouting:
        // These hints can change the archived state or the input, which decide which buttons are
        // shown, so a layout is needed besides the refresh. The group above changes only values
        // and texts.
        OnRecalcLayout();
        for (CNWControl* c : GetControls()) OnControlRefresh(c);
        Invalidate();
        break;
    default: break;
    }
    CMixerBaseStrip::OnConsoleHint(hint);
}

void CMixerTrackStrip::OnControlRefresh(CNWControl* control) {
    CTrack* t = GetTrack();
    // The null test also keeps a null control from matching a member that was never made.
    if (!control || !t) return;
    const CStrip& s = t->GetStrip();
    if (control == m_pMute) {
        // Only the explicit mute bit presses the button, so a track that has just other mute bits
        // set still shows it up.
        control->SetValue((s.GetMuteBits() & CStrip::kMuteExplicit) ? 1.0 : 0.0, FALSE);
    } else if (control == m_pSolo) {
        control->SetValue(s.GetSolo() ? 1.0 : 0.0, FALSE);
    } else if (control == m_pArm) {
        control->SetValue(s.GetRecordArm() ? 1.0 : 0.0, FALSE);
    } else if (control == m_pEcho) {
        control->SetValue(s.GetInputEcho() ? 1.0 : 0.0, FALSE);
    } else if (control == m_pName) {
        // An unnamed track by the name the track window gives it.
        const CString name(t->GetName());
        m_pName->SetText(m_pDoc ? ShownTrackName(name, int(m_pDoc->TrackIdToIndex(m_nId))) : name);
    } else if (control == m_pInput) {
        m_pInput->SetText(InputText());
    } else if (control == m_pOutput) {
        m_pOutput->SetText(OutputText());
    }
}

// Runs set on the track between two snapshots and makes one undo step of the difference. If
// nothing changed it returns FALSE and records, marks and announces nothing. The setter is a plain
// function pointer, so it can't capture anything and all it needs must fit in value.
BOOL CMixerTrackStrip::ChangeTrackProps(UINT undoName, int hint, int hintKey, void (*set)(CTrack*, LONG), LONG value) {
    CTrack* t = GetTrack();
    if (!t || !m_pDoc) return FALSE;
    TrackPropsState before = CaptureTrackProps(m_pDoc, t);
    set(t, value);
    TrackPropsState after = CaptureTrackProps(m_pDoc, t);
    if (SameTrackProps(before, after)) return FALSE;
    auto action = std::make_unique<CCmdTrackPropsChange>(m_pDoc, undoName);
    action->Add(t->GetId(), std::move(before), std::move(after));
    // The history takes over the action only when Add succeeds; otherwise the unique_ptr deletes
    // it. The change itself stays on the track in both cases, so the document is still marked and
    // notified.
    if (m_pDoc->GetUndoHistory().Add(action.get())) action.release();
    m_pDoc->SetModifiedFlag(TRUE);
    NotifyDocument(hint, hintKey);
    return TRUE;
}

void CMixerTrackStrip::OnControlCommand(CNWControl* control, UINT flags) {
    CTrack* t = GetTrack();
    if (!t) return;
    // With Ctrl held, solo and mute skip the propagate call and act on this track alone. The high
    // bit of the key state means the key is down now.
    const BOOL ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
    if (control == m_pSolo) {
        // The bound button is toggled first and its new value is then written to the track, where
        // 0.5 or more means on. Mute, arm and echo follow the same order.
        ToggleBoundButton(m_pSolo);
        const BOOL on = m_pSolo->GetValue() >= 0.5;
        t->SetSolo(on);
        if (!ctrl) t->PropagateSolo(on);
        NotifyDocument(kHintTrackState, -1);
        return;
    }
    if (control == m_pMute) {
        if (t->GetStrip().IsArchived()) return;
        ToggleBoundButton(m_pMute);
        const BOOL on = m_pMute->GetValue() >= 0.5;
        t->SetMute(on);
        if (!ctrl) t->PropagateMute(on);
        NotifyDocument(kHintTrackState, -1);
        return;
    }
    if (control == m_pArm) {
        // Arming waits for the transport to stop; a track fed by a synth cannot be armed.
        if (IsTransportRunning() || mixertrackstrip::TrackStripArmBlocked(t) || t->GetStrip().IsArchived()) {
            // Nothing is toggled or announced here; the refresh sets the button to the track's
            // stored arm state.
            OnControlRefresh(m_pArm);
            return;
        }
        ToggleBoundButton(m_pArm);
        t->SetRecordArm(m_pArm->GetValue() >= 0.5);
        if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
        NotifyDocument(kHintArm, m_nId);
        return;
    }
    if (control == m_pEcho) {
        ToggleBoundButton(m_pEcho);
        t->GetStrip().SetInputEcho(m_pEcho->GetValue() >= 0.5 ? 1 : 0);
        if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
        NotifyDocument(kHintTrackState, m_nId);
        return;
    }
    if (control == m_pName) {
        // One name editor at a time: another click on the name does nothing until the callback has
        // cleared m_editor.
        if (m_editor) return;
        const CString old = CString(t->GetName());
        auto* editor = new CTVInPlaceEdit([this, old](const CString* typed) {
            // Cleared before the early returns, so a cancelled or unchanged edit also lets the
            // name be edited again. A null text means there is nothing to apply.
            m_editor = nullptr;
            if (!typed || *typed == old) return;
            // A rename is one step of the history, the same as the track view's.
            if (!m_pDoc || !GetTrack() || !m_pDoc->RunCommand(new CCmdTrackName(*typed, m_nId, m_nId))) return;
            NotifyDocument(kHintTrackName, m_nId);
        });
        // An editor that could not open is deleted here, and m_editor stays null so that the next
        // click can try again.
        if (!editor->Open(this, m_pName->GetRect(), old))
            delete editor;
        else
            m_editor = editor;
        return;
    }
    if (control == m_pInput || control == m_pOutput) {
        CMenu menu;
        // A plain click opens the same menu as a context click. It starts empty and is filled
        // further down, in the branch for the input or the output.
        if (menu.CreatePopupMenu()) OnControlContextMenu(control, flags, &menu);
        return;
    }
    CMixerBaseStrip::OnControlCommand(control, flags);
}

void CMixerTrackStrip::OnControlValueChanged(CNWControl* control) { CMixerBaseStrip::OnControlValueChanged(control); }

void CMixerTrackStrip::OnControlBeginEdit(CNWControl* control) {
    CMixerBaseStrip::OnControlBeginEdit(control);
    if (control == m_pKindSlider && m_pDoc) {
        if (CTrack* t = GetTrack()) {
            // The values before the drag are kept here, because the track may change many times
            // before OnControlEndEdit compares them.
            m_dragBefore = CaptureTrackProps(m_pDoc, t);
            m_dragOpen = TRUE;
        }
    }
}

void CMixerTrackStrip::OnControlEndEdit(CNWControl* control) {
    CMixerBaseStrip::OnControlEndEdit(control);
    if (control != m_pKindSlider || !m_dragOpen) return;
    // Closed before the checks below, so a drag whose track has gone does not stay open. An end
    // without a matching begin has already been turned away.
    m_dragOpen = FALSE;
    CTrack* t = GetTrack();
    if (!t || !m_pDoc) return;
    TrackPropsState after = CaptureTrackProps(m_pDoc, t);
    // A drag that ends where it began leaves no undo step and does not mark the document.
    if (SameTrackProps(m_dragBefore, after)) return;
    // The whole drag is one step of the history.
    auto action = std::make_unique<CCmdTrackPropsChange>(m_pDoc, IsAudioStrip() ? 17177u : 17167u);
    action->Add(t->GetId(), std::move(m_dragBefore), std::move(after));
    if (m_pDoc->GetUndoHistory().Add(action.get())) action.release();
    m_pDoc->SetModifiedFlag(TRUE);
}

// Opens the menu at the control's bottom-right or top-left corner. It returns 0 without a menu or
// control, which callers can treat as nothing chosen.
UINT CMixerTrackStrip::TrackPopupAt(CMenu* menu, CNWControl* control, BOOL bottomRight) {
    if (!menu || !control) return 0;
    const RECT r = control->GetRect();
    return TrackStripPopup(menu, bottomRight ? r.right : r.left, bottomRight ? r.bottom : r.top);
}

void CMixerTrackStrip::OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) {
    if (control == m_pInput && menu) {
        ShowInputMenu(menu);
        return;
    }
    if (control == m_pOutput && menu) {
        ShowOutputMenu(menu);
        return;
    }
    CMixerBaseStrip::OnControlContextMenu(control, flags, menu);
}

void CMixerTrackStrip::PrepareStripMenu(CMenu* menu, POINT client) {
    if (!menu) return;
    // Starts as TRUE, so the hide entry stays unchecked if the manager is missing or can't tell.
    BOOL shown = TRUE;
    if (CMixerManager* m = GetManager(); m && SUCCEEDED(m->IsStripShown(m_nId, &shown)) && !shown)
        menu->CheckMenuItem(mixertrackstrip::kCmdHideStrip, MF_BYCOMMAND | MF_CHECKED);
    const UINT insert = MF_BYCOMMAND | (CMixerTrackView::CanInsertTrack(m_pDoc) ? MF_ENABLED : MF_GRAYED);
    for (UINT id : {CMixerTrackView::kCmdInsertAudioTrack, CMixerTrackView::kCmdInsertMidiTrack})
        menu->EnableMenuItem(id, insert);
    CMixerBaseStrip::PrepareStripMenu(menu, client);
}

void CMixerTrackStrip::OnStripCommand(UINT command) {
    // In front of this strip's track; the strips are built anew after it, this one too.
    const LONG index = m_pDoc ? m_pDoc->TrackIdToIndex(m_nId) : -1;
    // S_FALSE is the only result that lets the command go on. Any other, a failure included,
    // returns before another member is touched, because this strip may have been replaced.
    if (CMixerTrackView::InsertTrackFor(m_pDoc, command, index) != S_FALSE) return;
    if (command == mixertrackstrip::kCmdImportTemplate) {
        // Without a document of this type or a valid track index the command is still taken, but
        // nothing is imported.
        if (auto* project = dynamic_cast<CFenwirthMFCDoc*>(m_pDoc); project && index >= 0)
            ImportTrackTemplateWithDialog(project, index);
        return;
    }
    if (command == mixertrackstrip::kCmdTemplateOptions) {
        AskTrackTemplateImportOptions(this);
        return;
    }
    CMixerManager* m = GetManager();
    if (command == mixertrackstrip::kCmdHideStrip) {
        BOOL shown = TRUE;
        if (!m || FAILED(m->IsStripShown(m_nId, &shown))) return;
        // The same command hides and shows, by inverting the state just read. It adds no undo step
        // and only marks the document as modified.
        m->SetStripShown(m_nId, !shown);
        if (m_pView) m_pView->LayoutAndUpdateScroll();
        if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
        return;
    }
    CMixerBaseStrip::OnStripCommand(command);
}

void CMixerTrackStrip::OnStripDoubleClick(UINT, POINT client) {
    if (IsInPictureRow(client)) {
        LoadStripPicture(-1);
        return;
    }
    // Elsewhere on the ground: the track's properties, as the track view opens them.
    if (CWnd* main = AfxGetMainWnd()) {
        // The command message names no track, so this one has to be made current before it is
        // sent.
        MakeCurrentTrack();
        main->SendMessage(WM_COMMAND, mixertrackstrip::kCmdProperties, 0);
    }
}

void CMixerTrackStrip::OnPaneRefresh() {
    // Record arm waits while the transport runs.
    const BOOL running = IsTransportRunning();
    // Does nothing unless the running state differs from the last one applied. Without an arm
    // button the state is not stored either, so the first refresh after the button is made still
    // takes effect.
    if (running == m_transportShown || !m_pArm) return;
    m_transportShown = running;
    m_pArm->Enable(!running);
    Invalidate();
}
