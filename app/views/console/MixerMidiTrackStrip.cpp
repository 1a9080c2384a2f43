/*
 * Builds and runs the console strip of a MIDI track: volume, pan, velocity offset, channel, bank,
 * patch, assignable controller sliders and an effects bin. Volume, pan and the controller sliders
 * work through parameter bindings, while channel, bank and patch edits pass through clamping
 * setters that hand ChangeTrackProps one function and one LONG. Console hints then bring the shown
 * texts up to date through OnControlRefresh. Controller slider n stands for the manager's strip
 * item n, so both lists must keep the same order. The effects bin is made last, after the base
 * class has created its controls, and gets the first chance at clicks and context menus.
 */
#include "app/views/console/MixerMidiTrackStrip.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/TransportCommands.h"
#include "app/documents/EditCommandDlgs.h"
#include "app/documents/FenwirthDoc.h"
#include "app/PatchBrowserDlg.h"
#include "app/documents/TrackPortCommand.h"
#include "app/views/console/MixerPatchPickers.h"
#include "app/views/console/MixerManager.h"
#include "app/views/strips/MidiFxBinChain.h"
#include "app/views/strips/StripEffectsBin.h"
#include "app/views/strips/controls/TVMidiSelectors.h"
#include "app/views/track/choices/TrackInputChoices.h"
#include "commands/UndoHistory.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/user/Dialog.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Input.h"
#include "seqengine/MidiDevices.h"
#include "ui/controls/NWButtons.h"
#include "ui/controls/NWEdit.h"
#include "ui/controls/NWGradient.h"
#include "ui/controls/NWKnob.h"

namespace mixermidistrip {

// Parameter types for the assignments that are not plain controllers. RebuildControllerControls
// compares them by value with the type a binding reports, so a slider counts as up to date only
// while both agree.
constexpr GUID kRpnParam = {0xB7BDD95C, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kNrpnParam = {0xB7BDD95D, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
constexpr GUID kAftertouchParam = {0xB05FF56C, 0xC049, 0x4665, {0x8A, 0xDC, 0x57, 0x0B, 0xA3, 0x47, 0xD4, 0x9F}};
constexpr GUID kWheelParam = {0x6E8D8B0F, 0x627B, 0x4CA0, {0x81, 0xDE, 0xF6, 0x71, 0x2F, 0x34, 0x5D, 0x54}};
constexpr UINT kKnobNarrow = 1070, kKnobWide = 1052, kFieldBitmap = 1030, kDropBitmap = 1043, kKeyBitmap = 1031;
constexpr int kKnobFrames = 117;
// String resource ids. They are read through MidiStripText, where the caller supplies the wording
// to use if the resource is missing.
constexpr UINT kVolumeText = 16695, kPanText = 16696, kVelocityText = 17080, kChannelText = 17385, kBankText = 17386,
               kPatchText = 17309, kChannelNone = 17388, kBankNone = 17314, kPatchNone = 17315, kOtherPort = 18389,
               kNoOutputs = 16691;
constexpr UINT kChannelUndo = 17171, kBankUndo = 17173, kPatchUndo = 17175, kSourceUndo = 16697;
constexpr UINT kStripMenu = 690, kCmdMetersA = 33458, kCmdMetersB = 33457;
// The command id doubles as the id of its menu text: AddBoundControlMenuItems passes the same
// number to AppendMenu and to MidiStripText.
constexpr UINT kCmdAssignController = 17598, kAssignControllerCaption = 17969;
constexpr int kMidiStripSubMenu = 1;
// About 0.795. The volume knob and the volume box are both bound with this value and with the same
// controller number, so the two must change together.
constexpr double kUnityVolume = 101.0 / 127.0;

CString MidiStripText(UINT id, const char16_t* fallback) {
    CString t;
    // An empty string counts as missing too, so a control or menu item does not end up without a
    // caption because of a blank resource.
    if (!t.LoadString(id) || t.IsEmpty()) t = fallback;
    return t;
}

// Changes the width and position but keeps the control's own height, which the layout then reads
// back with MidiStripHeight to place the next control. A null control is skipped.
void MidiStripPlace(CNWControl* c, int x, int y, int width) {
    if (!c) return;
    SIZE s{};
    c->GetSize(&s);
    c->SetSize(SIZE{width, s.cy}, FALSE);
    c->MoveTo(POINT{x, y}, FALSE);
}

// Gives 0 for a null control, so a stacked layout closes up over a control that was not created.
int MidiStripHeight(CNWControl* c) {
    SIZE s{};
    if (c) c->GetSize(&s);
    return s.cy;
}

// The instrument depends on both the output port and the channel, so a change of either can change
// the bank and patch names. The result is null without a track or project, and the callers here do
// not release it.
IInstrument* MidiStripInstrument(CTrack* track) {
    CSeq* project = track ? track->GetProject() : nullptr;
    return project ? project->GetInstrument(track->GetStrip().GetOutput(), track->GetStrip().GetChannel()) : nullptr;
}

// The kind's parameter type and label of an assignment.
const GUID* MidiStripControllerType(const MixerStripItem& item, CString* label) {
    // Controller 74 gives the label "CC74"; aftertouch and wheel carry no number in theirs. An
    // unknown kind returns null and leaves the label untouched, and callers must test for that
    // before using either. The pointer refers to a constant, so nobody frees it.
    switch (item.kind) {
    case 0xB0: label->Format(u"CC%d", int(item.number)); return &PARAM_TYPE_CONTROLLER;
    case 0x60: label->Format(u"RPN%d", int(item.number)); return &kRpnParam;
    case 0x70: label->Format(u"NRPN%d", int(item.number)); return &kNrpnParam;
    case 0xD0: *label = u"Aft"; return &kAftertouchParam;
    case 0xE0: *label = u"Wheel"; return &kWheelParam;
    default: return nullptr;
    }
}

// The envelope dialog's kinds (1 wheel, 2 channel aftertouch, 3 controller, 4 RPN, 5 NRPN) against
// the strip's item kinds, both ways; a kind not listed is taken for a controller.
struct MidiStripKindPair {
    LONG dialog;
    int32_t item;
};
constexpr MidiStripKindPair kMidiStripKinds[] = {{1, 0xE0}, {2, 0xD0}, {3, 0xB0}, {4, 0x60}, {5, 0x70}};
// The pair both lookups fall back on. It repeats the controller row of the table and has to stay
// equal to it.
constexpr MidiStripKindPair kMidiStripController = {3, 0xB0};

LONG MidiStripDialogKind(int32_t itemKind) {
    // Item kind 0x60 gives dialog kind 4, and MidiStripItemKind turns 4 back into 0x60. A kind
    // outside the table gives 3 and so comes back as 0xB0, which means the round trip holds only
    // for listed kinds.
    for (const MidiStripKindPair& k : kMidiStripKinds)
        if (k.item == itemKind) return k.dialog;
    return kMidiStripController.dialog;
}

int32_t MidiStripItemKind(LONG dialogKind) {
    for (const MidiStripKindPair& k : kMidiStripKinds)
        if (k.dialog == dialogKind) return k.item;
    return kMidiStripController.item;
}

// These setters share the shape ChangeTrackProps takes: a track and a single LONG. They do no
// range check; the SetStrip... methods clamp before passing a value on.
void MidiStripSetChannel(CTrack* t, LONG v) { t->GetStrip().SetChannel(v); }
void MidiStripSetBank(CTrack* t, LONG v) { t->GetStrip().SetBank(v); }
void MidiStripSetPatch(CTrack* t, LONG v) { t->GetStrip().SetPatch(v); }
// Bank and patch packed in one value: (bank + 1) * 256 + patch + 1.
LONG MidiStripPackBankPatch(LONG bank, LONG patch) { return (bank + 1) * 256 + (patch + 1); }
// Undoes the packing. Bank 2 and patch 5 pack to 3 * 256 + 6 = 774; 774 / 256 - 1 gives 2 and 774
// % 256 - 1 gives 5. The added ones turn -1 (none) into 0, so division and remainder work on
// non-negative numbers. A patch above 254 would spill into the bank.
void MidiStripSetBankPatch(CTrack* t, LONG v) {
    t->GetStrip().SetBank(v / 256 - 1);
    t->GetStrip().SetPatch(v % 256 - 1);
}

// A selector whose right end is its arrow: a click there opens the list, one on the text steps.
class CMixerMidiStepSelector final : public CNWBitmapDropDownCtrl {
public:
    CMixerMidiStepSelector(CNWControlSite* site, UINT face) : CNWBitmapDropDownCtrl(site, face, 0, 0, 10) { SetArrowFace(TRUE); }
};

}  // namespace mixermidistrip


CMixerMidiTrackStrip::CMixerMidiTrackStrip(CMixerBaseView* view, CFenwirthDoc* doc, int trackKey)
    : CMixerTrackStrip(view, doc, trackKey) {}

// The drop target holds a plain pointer to the bin, which m_pFxBin owns. Clearing it first keeps
// the target from pointing at a destroyed bin while the members go down.
CMixerMidiTrackStrip::~CMixerMidiTrackStrip() { m_binDrop.m_pBin = nullptr; }

void CMixerMidiTrackStrip::CreateControls() {
    CMixerTrackStrip::CreateControls();
    // Without the base controls there is no bin either, which is why the other methods test
    // m_pFxBin before using it.
    if (!m_bControlsCreated) return;
    // The track's MIDI effects, the same chain the track window's strip shows.
    m_pFxBin = std::make_unique<CMixerFxBin>(this, 0, std::make_unique<CMidiFxBinChain>(m_pDoc, m_nId));
    // The target gets its bin before it is registered with the window, so a drag arriving right
    // after registration finds one.
    m_binDrop.m_pBin = m_pFxBin.get();
    if (GetSafeHwnd()) m_binDrop.Register(this);
    m_pFxBin->ReloadItems();
}

BOOL CMixerMidiTrackStrip::OnRowContextMenu(POINT client) {
    return m_pFxBin && m_pFxBin->TakeRowContextMenu(client);
}

void CMixerMidiTrackStrip::PaintRows(CDC* dc) {
    CMixerTrackStrip::PaintRows(dc);
    // The bin is drawn after the base rows so that it lies on top of their ground, and only while
    // row 5 is shown.
    if (m_pFxBin && IsRowShown(5)) m_pFxBin->Draw(GetFxBinRect(), dc);
}

// Packs channel and number into one binding index: the channel in the top byte, the number in the
// low 24 bits. Channel 2 with number 74 gives 0x0200004A. A channel outside 0 to 15 is stored as
// 0xFF, so all such values give the same index for a given number.
DWORD CMixerMidiTrackStrip::ControllerBindingIndex(LONG channel, LONG number) {
    const DWORD top = channel < 0 || channel > 15 ? 0xFFu : DWORD(channel);
    return (top << 24) | (DWORD(number) & 0x00FFFFFFu);
}

// Creates the controls in a fixed order and stops at the first failed binding. The controls after
// that point are then not created, so layout, styling and refresh have to cope with null pointers.
HRESULT CMixerMidiTrackStrip::CreateKindControls() {
    CTrack* t = GetTrack();
    if (!t) return E_FAIL;
    // Registers the control with the strip and hands the same pointer back, so creation and
    // assignment fit in one expression.
    auto add = [&](CNWControl* c) {
        AddControl(c, TRUE, FALSE);
        return c;
    };
    const int state = GetWidthState();
    m_pVolume = static_cast<CNWBitmapKnob*>(
        add(new CNWBitmapKnob(this, state == 0 ? mixermidistrip::kKnobNarrow : mixermidistrip::kKnobWide, mixermidistrip::kKnobFrames, 1, -1, -1, kKeepKnobSkin)));
    m_pVolume->SetName(mixermidistrip::MidiStripText(mixermidistrip::kVolumeText, u"Vol"));
    m_pVolume->SetStyleField(NWS_MOUSETIP, 1);
    // Controller 7 is MIDI channel volume; the pan slider further down uses controller 10.
    HRESULT hr = BindStripControl(m_pVolume, PARAM_TYPE_CONTROLLER, mixermidistrip::kUnityVolume, FALSE, FALSE, 7);
    if (FAILED(hr)) return hr;
    m_pVolumeBox = static_cast<CNWBitmapEditControl*>(add(new CNWBitmapEditControl(this, mixermidistrip::kFieldBitmap, 7)));
    m_pVolumeBox->SetStyleField(NWS_VALUETEXT, 1);
    if (FAILED(hr = BindStripControl(m_pVolumeBox, PARAM_TYPE_CONTROLLER, mixermidistrip::kUnityVolume, FALSE, FALSE, 7))) return hr;
    m_pPan = static_cast<CNWHorizGradientCtrl*>(add(new CNWHorizGradientCtrl(this, mixermidistrip::kFieldBitmap, 7, 3)));
    m_pPan->SetName(mixermidistrip::MidiStripText(mixermidistrip::kPanText, u"Pan"));
    if (FAILED(hr = BindStripControl(m_pPan, PARAM_TYPE_CONTROLLER, 0.5, FALSE, FALSE, 10))) return hr;
    m_pKindSlider = static_cast<CNWHorizGradientCtrl*>(add(new CNWHorizGradientCtrl(this, mixermidistrip::kFieldBitmap, 7, 0)));
    m_pKindSlider->SetName(mixermidistrip::MidiStripText(mixermidistrip::kVelocityText, u"Vel+"));
    // Maps an offset of -127 to 127 onto the slider's 0 to 1: -127 gives 0, 0 gives 0.5 and 127
    // gives 1. OnControlValueChanged holds the inverse, so the two formulas must change together.
    const double velocity = (double(t->GetStrip().GetVelocityOffset()) + 127.0) / 254.0;
    if (FAILED(hr = BindStripControl(m_pKindSlider, PARAM_TYPE_VEL_OFFSET, 0.5, FALSE, FALSE))) return hr;
    // Set after the binding is made, so the slider ends up showing the track's own offset whatever
    // value the binding brought along.
    m_pKindSlider->SetValue(velocity, FALSE);
    auto selector = [&](UINT text, const char16_t* fallback) {
        auto* c = static_cast<CNWBitmapDropDownCtrl*>(add(new mixermidistrip::CMixerMidiStepSelector(this, mixermidistrip::kDropBitmap)));
        c->SetName(mixermidistrip::MidiStripText(text, fallback));
        c->SetStyleField(NWS_VALUETEXT, 1);
        // The arrow opens the list; a click on the text steps the value.
        c->SetArrowAreaOnly(TRUE);
        c->SetTextAreaClicks(TRUE);
        return c;
    };
    m_pChannel = selector(mixermidistrip::kChannelText, u"Channel");
    // Bank and patch have their own picker classes. Unlike the channel selector, they are not told
    // here to split a click between arrow and text.
    auto picker = [&](CNWBitmapDropDownCtrl* c, UINT text, const char16_t* fallback) {
        add(c);
        c->SetArrowFace(TRUE);
        c->SetName(mixermidistrip::MidiStripText(text, fallback));
        c->SetStyleField(NWS_VALUETEXT, 1);
        return c;
    };
    m_pBank = picker(new CNWMixerBankCtrl(this, m_pDoc, mixermidistrip::kDropBitmap, 0, 0, 10), mixermidistrip::kBankText, u"Bank");
    m_pPatch = picker(new CNWMixerPatchCtrl(this, m_pDoc, mixermidistrip::kDropBitmap, 0, 0, 10), mixermidistrip::kPatchText, u"Patch");
    m_pKeyOffset = static_cast<CNWBitmapEditControl*>(add(new CNWBitmapEditControl(this, mixermidistrip::kKeyBitmap, 5)));
    // The key offset box stays hidden here and in LayoutKindRows, though its text is still
    // refreshed along with the other controls.
    m_pKeyOffset->Show(FALSE);
    return RebuildControllerControls();
}

// Brings the sliders in line with the manager's assignments in two passes: unbind what no longer
// matches, then bind whatever has no binding. A slider whose assignment is unchanged keeps its
// binding. It runs at creation, on a general rebuild and after a new assignment.
HRESULT CMixerMidiTrackStrip::RebuildControllerControls() {
    CMixerManager* m = GetManager();
    std::vector<MixerStripItem> items;
    // A missing manager, item list or track counts as success. CreateKindControls returns this
    // result, so a failure here would make the creation of the whole strip fail.
    if (!m || FAILED(m->GetStripItems(m_nId, &items)) || !GetTrack()) return S_OK;
    // First the bindings that no longer match their assignment go.
    for (size_t i = 0; i < items.size() && i < m_sliders.size(); ++i) {
        CMixerControlBinding* b = FindBinding(m_sliders[i]);
        if (!b) continue;
        CString label;
        // A binding is stale when the kind is unknown or when the type, number or channel differs.
        // Moving CC74 from channel 2 to channel 3 changes the index from 0x0200004A to 0x0300004A,
        // so the slider is unbound.
        const GUID* type = mixermidistrip::MidiStripControllerType(items[i], &label);
        if (!type || b->GetParameterType() != *type ||
            b->GetParameterNumber() != ControllerBindingIndex(items[i].extra, items[i].number))
            UnbindControl(m_sliders[i]);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        // Sliders are added one at a time at the end, which keeps slider i matched to item i.
        // Items of unknown kind get a slider as well, left unbound, so the later positions do not
        // shift.
        if (i == m_sliders.size()) {
            auto* s = new CNWHorizGradientCtrl(this, mixermidistrip::kFieldBitmap, 7, 0);
            AddControl(s, TRUE, FALSE);
            m_sliders.push_back(s);
        }
        CNWHorizGradientCtrl* slider = m_sliders[i];
        // After the first pass a remaining binding is known to match, so it can be left alone.
        if (FindBinding(slider)) continue;
        CString label;
        const GUID* type = mixermidistrip::MidiStripControllerType(items[i], &label);
        if (!type) continue;
        slider->SetName(label);
        const HRESULT hr =
            BindStripControl(slider, *type, 0.0, FALSE, FALSE, ControllerBindingIndex(items[i].extra, items[i].number));
        // Counts attempts, as it goes up before the result is tested. A failed bind then ends the
        // pass before the layout is redone, with the slider already in the list.
        ++m_controllerBinds;
        if (FAILED(hr)) return hr;
    }
    OnRecalcLayout();
    return S_OK;
}

HRESULT CMixerMidiTrackStrip::RebuildControls() {
    // The controller sliders come first; if they fail, the base rebuild is not run.
    const HRESULT hr = RebuildControllerControls();
    if (FAILED(hr)) return hr;
    return CMixerTrackStrip::RebuildControls();
}

void CMixerMidiTrackStrip::ApplyWidthState() {
    // Uses the same choice of bitmap as CreateKindControls, so a knob created in one width and one
    // switched to it later look alike.
    if (m_pVolume) m_pVolume->SetBitmap(GetWidthState() == 0 ? mixermidistrip::kKnobNarrow : mixermidistrip::kKnobWide, mixermidistrip::kKnobFrames, 1);
    CMixerTrackStrip::ApplyWidthState();
}

// Finds the slider's position, which is also the index of its assignment in the manager. The
// result -1 is how the menu methods recognise a control that is not a controller slider.
int CMixerMidiTrackStrip::SliderIndex(const CNWControl* control) const {
    for (size_t i = 0; i < m_sliders.size(); ++i)
        if (m_sliders[i] == control) return int(i);
    return -1;
}

void CMixerMidiTrackStrip::AddBoundControlMenuItems(CNWControl* control, CMenu* menu) {
    // The extra item belongs to controller sliders only; the other bound controls, such as volume
    // and pan, keep their menu as it is.
    if (!menu || SliderIndex(control) < 0) return;
    menu->AppendMenu(MF_SEPARATOR);
    menu->AppendMenu(MF_STRING, mixermidistrip::kCmdAssignController,
                     mixermidistrip::MidiStripText(mixermidistrip::kCmdAssignController, u"Assign &Controller..."));
}

BOOL CMixerMidiTrackStrip::OnBoundControlMenuCommand(CNWControl* control, UINT command) {
    const int index = SliderIndex(control);
    // Returning FALSE tells the caller that the command was not handled here.
    if (command != mixermidistrip::kCmdAssignController || index < 0) return FALSE;
    AssignController(size_t(index));
    return TRUE;
}

// Runs the dialog on a copy of the assignment, stores the choice in the manager and rebinds the
// slider. Cancelling gives S_FALSE, which FAILED does not treat as an error; an index past the
// list gives E_INVALIDARG.
HRESULT CMixerMidiTrackStrip::AssignController(size_t index) {
    CMixerManager* m = GetManager();
    std::vector<MixerStripItem> items;
    if (!m || FAILED(m->GetStripItems(m_nId, &items))) return E_FAIL;
    if (index >= items.size()) return E_INVALIDARG;
    const MixerStripItem& item = items[index];
    LONG kind = mixermidistrip::MidiStripDialogKind(item.kind);
    // The dialog gets a channel from 0 to 15, so an assignment with an extra of -1 opens on 0, and
    // confirming the dialog then stores that 0.
    LONG number = item.number, channel = std::clamp<LONG>(item.extra, 0, 15);
    const CString caption = mixermidistrip::MidiStripText(mixermidistrip::kAssignControllerCaption, u"Assign Controller");
    // The dialog takes the addresses of these three variables, and they are read again after OK as
    // the user's choice. They have to outlive the modal call.
    CMidiEnvelopeDlg dialog(&kind, &number, &channel, caption.GetString(), this);
    if (dialog.DoModal() != IDOK) return S_FALSE;
    MixerStripItem chosen;
    chosen.kind = mixermidistrip::MidiStripItemKind(kind);
    chosen.number = int32_t(number);
    chosen.extra = int32_t(channel);
    const HRESULT hr = m->SetStripItem(m_nId, index, chosen);
    if (FAILED(hr)) return hr;
    // The assignments travel with the console's settings in the project.
    if (m_pDoc) m_pDoc->SetModifiedFlag(TRUE);
    // The changed item no longer matches the old binding, so this call drops that binding and
    // makes the new one.
    return RebuildControllerControls();
}

void CMixerMidiTrackStrip::ApplyStyles() {
    const COLORREF bar = MixerScreenColor(101);
    ApplySharedStyle(m_pKindSlider, kValueStyle);
    if (m_pKindSlider) m_pKindSlider->SetBarColor(bar, 0.2);
    for (CNWControl* c : {m_pChannel, m_pBank, m_pPatch}) ApplySharedStyle(c, kSelectorStyle);
    // The pickers write their bank and patch, not their bare names ("Bank: %s", "Patch: "): the
    // name and the value together are the tip's.
    for (CNWControl* c : {m_pBank, m_pPatch})
        if (c) {
            c->SetStyleField(NWS_NAME, 0);
            c->SetStyleField(NWS_VALUETEXT, 1);
        }
    ApplySharedStyle(m_pKeyOffset, kSmallBoxStyle);
    const CNWControlColors compact = CompactValueTipStyle();
    for (CNWHorizGradientCtrl* slider : m_sliders) {
        slider->SetColors(&compact);
        slider->SetBarColor(bar, 0.2);
    }
    ApplyNameColour(231);
    CMixerTrackStrip::ApplyStyles();
}

// Places the controls of rows 4, 5 and 8 from the top down, adding up real control heights.
// Controls in a row that is not shown are hidden and keep their last position.
void CMixerMidiTrackStrip::LayoutKindRows(const RECT& inner) {
    const int width = inner.right - inner.left;
    const BOOL row4 = IsRowShown(4);
    if (row4) {
        mixermidistrip::MidiStripPlace(m_pChannel, inner.left, RowTop(4) + 4, width);
        // With RowTop(4) at 100 and controls 16 high, the channel sits at 104, the bank at 104 +
        // 16 + 2 = 122 and the patch at 122 + 16 + 4 = 142.
        const int bankTop = RowTop(4) + 4 + mixermidistrip::MidiStripHeight(m_pChannel) + 2;
        mixermidistrip::MidiStripPlace(m_pBank, inner.left, bankTop, width);
        mixermidistrip::MidiStripPlace(m_pPatch, inner.left, bankTop + mixermidistrip::MidiStripHeight(m_pBank) + 4, width);
    }
    for (CNWControl* c : {m_pChannel, m_pBank, m_pPatch})
        if (c) c->Show(row4);
    // The effects bin across row 5, the controller sliders under it in row 5's large state.
    CMixerManager* m = GetManager();
    // The bin is laid out even when its row is hidden or there is no manager, but then with state
    // 0.
    if (m_pFxBin) m_pFxBin->Layout(m && IsRowShown(5) ? m->GetModuleState(5) : 0, GetFxBinRect());
    const BOOL large = m && m->GetModuleState(5) >= 2;
    // The sliders start below the bin's ground, or at the top of the row when there is no bin.
    // With sliders 14 high and a start at 200, they land at 200, 216 and 232.
    int y = RowTop(5) + 4 + (m_pFxBin ? CMixerFxBin::kGroundHeight : 0);
    for (CNWHorizGradientCtrl* s : m_sliders) {
        if (large) {
            mixermidistrip::MidiStripPlace(s, inner.left, y, width);
            y += mixermidistrip::MidiStripHeight(s) + 2;
        }
        s->Show(large);
    }
    const BOOL row8 = IsRowShown(8);
    if (row8) {
        mixermidistrip::MidiStripPlace(m_pInput, inner.left, RowTop(8) + 2, width);
        mixermidistrip::MidiStripPlace(m_pKindSlider, inner.left, RowTop(8) + 2 + mixermidistrip::MidiStripHeight(m_pInput) + 3, width);
    }
    if (m_pInput) m_pInput->Show(row8);
    if (m_pKindSlider) m_pKindSlider->Show(row8);
    if (m_pKeyOffset) m_pKeyOffset->Show(FALSE);
}

void CMixerMidiTrackStrip::OnConsoleHint(int hint) {
    if (m_pFxBin && hint == kFxHintEffectsChanged) m_pFxBin->ReloadItems();
    if (m_pFxBin && hint == kFxHintPlugInsListed) m_pFxBin->DiscardMenu();
    // Each of these changes can alter several texts at once: a new port or channel may bring
    // another instrument and with it other bank and patch names. So every control is refreshed,
    // not just the one that was edited.
    if (hint == kHintRouting || hint == kHintBank || hint == kHintPatch || hint == kHintKeyOffset) {
        for (CNWControl* c : GetControls()) OnControlRefresh(c);
        Invalidate();
    }
    CMixerTrackStrip::OnConsoleHint(hint);
}

CString CMixerMidiTrackStrip::InputText() const {
    CTrack* t = GetTrack();
    if (!t || !m_pDoc) return CString();
    // The name is taken from the same captured filter that ShowInputMenu edits, so the text
    // follows a choice made in that menu.
    return FormatMidiInputName(CaptureTrackProps(m_pDoc, t).filter.get(), m_pDoc ? m_pDoc->GetSeq() : nullptr);
}

CString CMixerMidiTrackStrip::OutputText() const {
    CTrack* t = GetTrack();
    CSeq* project = t ? t->GetProject() : nullptr;
    if (!project) return CString();
    CSeqPortList ports = CSeqPortList::OfProject(project);
    // Tested before the port, so a project without outputs shows this text rather than an empty
    // one. Ports are numbered from 1 on screen: port 0 reads "1-" and its name. A port outside the
    // list gives an empty string.
    if (ports.GetOutputCount() == 0) return mixermidistrip::MidiStripText(mixermidistrip::kNoOutputs, u"(no outputs)");
    const LONG port = t->GetStrip().GetOutput();
    CString text;
    if (port >= 0 && port < ports.GetOutputCount()) text.Format(u"%d-%s", int(port + 1), ports.GetOutputName(port).c_str());
    return text;
}

void CMixerMidiTrackStrip::OnControlRefresh(CNWControl* control) {
    CTrack* t = GetTrack();
    if (!control || !t) return;
    const CStrip& s = t->GetStrip();
    if (control == m_pKindSlider) {
        m_pKindSlider->SetValue((double(s.GetVelocityOffset()) + 127.0) / 254.0, FALSE);
    } else if (control == m_pKeyOffset) {
        CString text;
        text.Format(u"%d", int(s.GetKeyOffset()));
        m_pKeyOffset->SetText(text);
    } else if (control == m_pChannel) {
        CSeq* project = t->GetProject();
        CSeqPortList ports = CSeqPortList::OfProject(project);
        const LONG port = s.GetOutput();
        CString text;
        // The order of the tests decides the text: a port beyond the list wins over a missing
        // channel, and a port of -1 is not taken for such a port. Channel 9 then reads "10",
        // followed by the instrument's name if there is a port and an instrument.
        if (port >= ports.GetOutputCount() && port >= 0) {
            text = mixermidistrip::MidiStripText(mixermidistrip::kOtherPort, u"(other)");
        } else if (s.GetChannel() < 0) {
            text = mixermidistrip::MidiStripText(mixermidistrip::kChannelNone, u"(none)");
        } else {
            text.Format(u"%d", int(s.GetChannel() + 1));
            if (IInstrument* instrument = mixermidistrip::MidiStripInstrument(t); instrument && port >= 0)
                text += CString(u": ") + CString(instrument->GetName());
        }
        m_pChannel->SetText(text);
    } else if (control == m_pBank) {
        m_pBank->SetText(BankText());
    } else if (control == m_pPatch) {
        m_pPatch->SetText(PatchText());
    } else {
        CMixerTrackStrip::OnControlRefresh(control);
    }
}

// The value may come from a step past either end, so it is clamped here: 15 + 1 stays 15 and -1 -
// 1 stays -1, which stands for no channel. The callers rely on this and do no check of their own.
void CMixerMidiTrackStrip::SetStripChannel(LONG channel) {
    ChangeTrackProps(mixermidistrip::kChannelUndo, kHintRouting, -1, mixermidistrip::MidiStripSetChannel, std::clamp<LONG>(channel, -1, 15));
    MakeCurrentTrack();
}

void CMixerMidiTrackStrip::SetStripBank(LONG bank) {
    // Banks run from 0 to 16383, the 14-bit MIDI range, with -1 for none.
    ChangeTrackProps(mixermidistrip::kBankUndo, kHintBank, m_nId, mixermidistrip::MidiStripSetBank, std::clamp<LONG>(bank, -1, 16383));
    MakeCurrentTrack();
}

void CMixerMidiTrackStrip::SetStripPatch(LONG patch) {
    ChangeTrackProps(mixermidistrip::kPatchUndo, kHintPatch, m_nId, mixermidistrip::MidiStripSetPatch, std::clamp<LONG>(patch, -1, 127));
    MakeCurrentTrack();
}

void CMixerMidiTrackStrip::SetStripBankPatch(LONG bank, LONG patch) {
    // Both values travel in one LONG so that a single ChangeTrackProps call covers them. Calling
    // SetStripBank and then SetStripPatch would make two separate changes. Clamping before packing
    // keeps the patch from running into the bank's part.
    ChangeTrackProps(mixermidistrip::kPatchUndo, kHintPatch, m_nId, mixermidistrip::MidiStripSetBankPatch,
                     mixermidistrip::MidiStripPackBankPatch(std::clamp<LONG>(bank, -1, 16383), std::clamp<LONG>(patch, -1, 127)));
    MakeCurrentTrack();
}

CString CMixerMidiTrackStrip::BankText() const {
    CTrack* t = GetTrack();
    if (!t) return CString();
    const CStrip& s = t->GetStrip();
    return MixerBankText(mixermidistrip::MidiStripInstrument(t), CSeqPortList::OfProject(t->GetProject()).IsOtherPort(s.GetOutput()), s.GetBank());
}

CString CMixerMidiTrackStrip::PatchText() const {
    CTrack* t = GetTrack();
    if (!t) return CString();
    const CStrip& s = t->GetStrip();
    return MixerPatchText(mixermidistrip::MidiStripInstrument(t), CSeqPortList::OfProject(t->GetProject()).IsOtherPort(s.GetOutput()),
                          s.GetBank(), s.GetPatch());
}

BOOL CMixerMidiTrackStrip::BrowsePatch() {
    CTrack* t = GetTrack();
    if (!t || !m_pDoc) return FALSE;
    // A capture held by this window would keep mouse input away from the modal browser.
    if (CWnd::GetCapture() == this) ::ReleaseCapture();
    CStrip& s = t->GetStrip();
    // Read before the browser opens, as it writes to the track while the user tries out rows.
    const LONG bank = s.GetBank(), patch = s.GetPatch();
    CPatchBrowserDlg browser(mixermidistrip::MidiStripInstrument(t), t, nullptr);
    if (browser.DoModal() != IDOK) return FALSE;
    // The browser sent its rows to the track as they were chosen; the choice is taken back so
    // that it enters the history as one step.
    s.SetBank(bank);
    s.SetPatch(patch);
    SetStripBankPatch(browser.GetChosenBank(), browser.GetChosenPatch());
    RefreshAll();
    Invalidate();
    return TRUE;
}

void CMixerMidiTrackStrip::StepChannel(BOOL up) {
    if (CTrack* t = GetTrack()) SetStripChannel(t->GetStrip().GetChannel() + (up ? 1 : -1));
}

void CMixerMidiTrackStrip::StepBank(BOOL up) {
    if (CTrack* t = GetTrack()) SetStripBank(t->GetStrip().GetBank() + (up ? 1 : -1));
}

void CMixerMidiTrackStrip::StepPatch(BOOL up) {
    // Stepping does not carry over into the bank: patch 127 stepped up stays at 127.
    if (CTrack* t = GetTrack()) SetStripPatch(t->GetStrip().GetPatch() + (up ? 1 : -1));
}

// Decides the direction from the cursor's position at the time of the call, not from a stored
// click point.
BOOL CMixerMidiTrackStrip::StepUpFromClick(CNWControl* control) const {
    // The right half of the text steps up, the left half down.
    POINT at{};
    ::GetCursorPos(&at);
    const_cast<CMixerMidiTrackStrip*>(this)->ScreenToClient(&at);
    const RECT r = control->GetRect();
    const int arrow = static_cast<const CNWDropDownCtrl*>(control)->ArrowArea().left;
    // The halves are measured on the text alone, without the arrow. With the left edge at 10 and
    // the arrow at 60 the middle is 35, so x = 35 already steps up. If the arrow area does not
    // start right of the left edge, the whole control is halved.
    const int right = arrow > r.left ? arrow : r.right;
    return at.x >= (r.left + right) / 2;
}

void CMixerMidiTrackStrip::OnControlCommand(CNWControl* control, UINT flags) {
    // The bin is asked first, so a click it takes goes no further. Bank and patch clicks are not
    // handled here and reach the base class.
    if (m_pFxBin && m_pFxBin->TakeControlCommand(control)) return;
    if (control == m_pChannel) {
        StepChannel(StepUpFromClick(control));
        return;
    }
    CMixerTrackStrip::OnControlCommand(control, flags);
}

void CMixerMidiTrackStrip::OnControlValueChanged(CNWControl* control) {
    if (control == m_pKindSlider) {
        // The track's offset is the value: its parameter group keeps what automation gave it, so
        // an undone drag leaves the project as it was.
        if (CTrack* t = GetTrack()) {
            const double v = control->GetValue() * 254.0 - 127.0;
            // Rounds to the nearest whole offset, with halves going away from zero so that both
            // directions behave alike. A slider at 0.75 gives 63.5 and becomes 64; one at 0.25
            // gives -63.5 and becomes -64.
            const LONG offset = LONG(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
            // Outside a drag (a key, a typed value) the change is its own step.
            if (m_dragOpen)
                t->GetStrip().SetVelocityOffset(offset);
            else
                ChangeTrackProps(17167, kHintKeyOffset, m_nId,
                                 [](CTrack* track, LONG o) { track->GetStrip().SetVelocityOffset(o); }, offset);
        }
        MakeCurrentTrack();
        return;
    }
    // The selectors' step keys report the ends of their range.
    if (control == m_pChannel || control == m_pBank || control == m_pPatch) {
        // Only the side of the middle matters; the control's value is a direction here, not a
        // channel, bank or patch number.
        const BOOL up = control->GetValue() > 0.5;
        if (control == m_pChannel) StepChannel(up);
        if (control == m_pBank) StepBank(up);
        if (control == m_pPatch) StepPatch(up);
        return;
    }
    CMixerTrackStrip::OnControlValueChanged(control);
}

void CMixerMidiTrackStrip::ShowInputMenu(CMenu* menu) {
    CTrack* t = GetTrack();
    IStripLink* link = t ? t->GetStrip().GetLink() : nullptr;
    if (!t || !m_pDoc || !link) return;
    // Kept as the undo side of the change, so it must be captured before anything is applied to
    // the track.
    TrackPropsState before = CaptureTrackProps(m_pDoc, t);
    if (!before.filter) return;
    BuildMidiInputMenu(menu->GetSafeHmenu(), before.filter.get(), IsProgramRecording(), m_pDoc);
    const UINT id = TrackPopupAt(menu, m_pInput, TRUE);
    if (!id) return;
    IStripInputFilter* copy = link->CreateInputFilter();
    if (!copy) return;
    // The menu choice is applied to a copy, which leaves the filter in the captured state as it
    // was for undo.
    copy->CopyFrom(before.filter.get());
    TrackPropsState wanted = before;
    // From here on the wanted state owns the copy; the plain pointer is only used while that state
    // is alive.
    wanted.filter.reset(copy);
    // Any result other than S_OK, S_FALSE included, leaves before the track is touched.
    if (ApplyMidiInputMenuChoice(id, copy, IsProgramRecording(), m_pDoc) != S_OK) return;
    ApplyTrackProps(m_pDoc, t, wanted);
    // Captured again after applying, so the comparison and the redo side rest on what the track
    // really took. If nothing changed, no undo step is added.
    TrackPropsState after = CaptureTrackProps(m_pDoc, t);
    if (SameTrackProps(before, after)) return;
    auto action = std::make_unique<CCmdTrackPropsChange>(m_pDoc, mixermidistrip::kSourceUndo);
    // Both states are moved into the action and must not be read after this line.
    action->Add(t->GetId(), std::move(before), std::move(after));
    // The history takes over the action only when Add succeeds; otherwise the unique_ptr still
    // owns it and deletes it.
    if (m_pDoc->GetUndoHistory().Add(action.get())) action.release();
    m_pDoc->SetModifiedFlag(TRUE);
    NotifyDocument(kHintTrackState, m_nId);
}

void CMixerMidiTrackStrip::ShowOutputMenu(CMenu* menu) {
    CTrack* t = GetTrack();
    CSeq* project = t ? t->GetProject() : nullptr;
    if (!project || !m_pDoc) return;
    CSeqPortList ports = CSeqPortList::OfProject(project);
    const LONG current = t->GetStrip().GetOutput();
    for (int port = 0; port < ports.GetOutputCount(); ++port) {
        CString text;
        text.Format(u"%d-%s", port + 1, ports.GetOutputName(port).c_str());
        // Item ids are the port plus 1, because an id of 0 means the menu was closed without a
        // choice. With no port set, no item is checked.
        menu->AppendMenu(MF_STRING | (port == current ? MF_CHECKED : 0), UINT(port + 1), text);
    }
    const UINT id = TrackPopupAt(menu, m_pOutput, TRUE);
    if (id < 1 || LONG(id) - 1 == current) return;
    auto action = std::make_unique<CCmdSetTrackPort>(CCmdSetTrackPort::kUnchanged, LONG(id) - 1);
    // The command is carried out first and enters the history only if that worked. Release happens
    // only after a successful Add, so in the other cases the unique_ptr deletes it.
    if (action->Do(m_pDoc, {t->GetId()}) && m_pDoc->GetUndoHistory().Add(action.get())) action.release();
    MakeCurrentTrack();
    m_pDoc->SetModifiedFlag(TRUE);
    NotifyDocument(kHintRouting, -1);
}

void CMixerMidiTrackStrip::OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) {
    if (m_pFxBin && m_pFxBin->TakeControlContextMenu(control)) return;
    CTrack* t = GetTrack();
    if (!t || !menu) return;
    const CStrip& s = t->GetStrip();
    if (control == m_pChannel) {
        // All three menus use id 1 for none and value + 2 for the rest, so id - 2 gives the value
        // back: 1 becomes -1 and 2 becomes 0. Id 0 is left for a menu closed without a choice.
        menu->AppendMenu(MF_STRING | (s.GetChannel() == -1 ? MF_CHECKED : 0), 1, mixermidistrip::MidiStripText(mixermidistrip::kChannelNone, u"(none)"));
        CSeqPortList ports = CSeqPortList::OfProject(t->GetProject());
        const BOOL hasPort = s.GetOutput() >= 0 && s.GetOutput() < ports.GetOutputCount();
        for (LONG c = 0; c < 16; ++c) {
            CString text;
            text.Format(u"%d", int(c + 1));
            // Instruments are looked up for each channel on the track's port; without a valid port
            // the items carry the number alone.
            if (hasPort)
                if (IInstrument* instrument = t->GetProject()->GetInstrument(s.GetOutput(), c))
                    text += CString(u": ") + CString(instrument->GetName());
            menu->AppendMenu(MF_STRING | (s.GetChannel() == c ? MF_CHECKED : 0), UINT(c + 2), text);
        }
        const UINT id = TrackPopupAt(menu, control, FALSE);
        if (id) SetStripChannel(LONG(id) - 2);
        return;
    }
    if (control == m_pBank) {
        menu->AppendMenu(MF_STRING | (s.GetBank() == -1 ? MF_CHECKED : 0), 1, mixermidistrip::MidiStripText(mixermidistrip::kBankNone, u"(none)"));
        IInstrument* instrument = mixermidistrip::MidiStripInstrument(t);
        LONG* banks = nullptr;
        LONG count = 0;
        if (instrument && instrument->GetBanks(&banks, &count) && banks) {
            for (LONG i = 0; i < count; ++i) {
                // Banks outside the MIDI range are left out. This also ensures that the value fits
                // the SHORT cast below and that its id does not collide with those for none or
                // cancel.
                if (banks[i] < 0 || banks[i] > 16383) continue;
                CString text, name;
                if (CNameList* names = instrument->GetPatchNames(SHORT(banks[i]))) {
                    name = names->GetListName();
                    // The name list is released once its name is copied into the string; the patch
                    // menu holds its list until all 128 names are read.
                    names->Release();
                }
                text.Format(u"%u-%s", unsigned(banks[i]), name.GetString());
                menu->AppendMenu(MF_STRING | (s.GetBank() == banks[i] ? MF_CHECKED : 0), UINT(banks[i] + 2), text);
            }
        }
        // The bank array is freed here on every path, also when there was no instrument, since
        // CoTaskMemFree accepts null.
        CoTaskMemFree(banks);
        BreakLongMenuIntoColumns(menu);
        const UINT id = TrackPopupAt(menu, control, FALSE);
        if (id) SetStripBank(LONG(id) - 2);
        return;
    }
    if (control == m_pPatch) {
        menu->AppendMenu(MF_STRING | (s.GetPatch() == -1 ? MF_CHECKED : 0), 1, mixermidistrip::MidiStripText(mixermidistrip::kPatchNone, u"(none)"));
        IInstrument* instrument = mixermidistrip::MidiStripInstrument(t);
        CNameList* names = instrument ? instrument->GetPatchNames(SHORT(s.GetBank())) : nullptr;
        for (LONG p = 0; p < 128; ++p) {
            CString text = names ? CString(names->GetName(p)) : CString();
            // A patch without a name shows its number counted from 0, unlike channels and ports,
            // which are shown from 1.
            if (text.IsEmpty()) text.Format(u"%d", int(p));
            menu->AppendMenu(MF_STRING | (s.GetPatch() == p ? MF_CHECKED : 0), UINT(p + 2), text);
        }
        if (names) names->Release();
        BreakLongMenuIntoColumns(menu);
        const UINT id = TrackPopupAt(menu, control, FALSE);
        if (id) SetStripPatch(LONG(id) - 2);
        return;
    }
    CMixerTrackStrip::OnControlContextMenu(control, flags, menu);
}

CMenu* CMixerMidiTrackStrip::GetStripMenu(CMenu* holder) {
    if (!holder || !holder->LoadMenu(mixermidistrip::kStripMenu)) return nullptr;
    // The submenu belongs to the holder, so the caller must keep the holder alive while using it.
    // Null means there was no holder or the resource did not load.
    return holder->GetSubMenu(mixermidistrip::kMidiStripSubMenu);
}

void CMixerMidiTrackStrip::PrepareStripMenu(CMenu* menu, POINT client) {
    // A MIDI strip has no meters of its own.
    if (menu)
        for (UINT id : {mixermidistrip::kCmdMetersA, mixermidistrip::kCmdMetersB}) menu->DeleteMenu(id, MF_BYCOMMAND);
    // The base class gets the menu after the two items are gone, so it works on the shortened
    // menu.
    CMixerTrackStrip::PrepareStripMenu(menu, client);
}
