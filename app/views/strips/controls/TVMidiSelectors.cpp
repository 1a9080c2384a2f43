/*
 * Builds the texts and menus of the MIDI strip's channel, bank, patch, port and input selectors
 * and writes the user's choices to the track. The controls keep no copy of the value: text, menu
 * and check marks are read from the track's strip when asked for. A channel, bank or patch choice
 * runs from a menu id, a typed number or a step to the control's setter, then through
 * MidiSelectorChange, which compares snapshots taken before and after and records one undo step if
 * they differ. The port goes through its own command instead, and the input is edited on a copy of
 * the track's filter. Within this code -1 stands for "none" in channel, bank and patch.
 */
#include "app/views/strips/controls/TVMidiSelectors.h"

#include <memory>

#include "app/AppText.h"
#include "app/DrumMapManagerSite.h"
#include "app/MainFrame.h"
#include "app/PatchBrowserDlg.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/DrumMapFilePart.h"
#include "app/documents/TrackPortCommand.h"
#include "app/views/track/choices/TrackInputChoices.h"
#include "app/documents/TrackPropsState.h"
#include "app/views/strips/TVStripBase.h"
#include "commands/UndoHistory.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"
#include "model/ProjectRouter.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "seqengine/MidiDevices.h"

namespace {

// The caption, tip, none and port values are ids given to LoadAppText, and the undo ones are
// handed to the history commands as the step's name. They must stay in line with the application's
// text resources.
enum : UINT {
    kChannelCaption = 16692, kBankCaption = 16693, kPatchCaption = 16694, kPatchTip = 17309, kBankNone = 17314,
    kPatchNone = 17315, kChannelTip = 17385, kBankTip = 17386, kChannelNone = 17388, kOtherPortText = 18389,
    kChannelUndo = 17171, kBankUndo = 17173, kPatchUndo = 17175,
};

// The instrument depends on both output port and channel, so a change of either can change the
// names shown for bank and patch. The callers here use the pointer without releasing it, whereas a
// CNameList got from GetPatchNames is released after use.
IInstrument* MidiSelectorInstrument(CTrack* track) {
    CSeq* project = track ? track->GetProject() : nullptr;
    if (!project) return nullptr;
    const CStrip& strip = track->GetStrip();
    return project->GetInstrument(strip.GetOutput(), strip.GetChannel());
}

// The banks the instrument names (no -1 entries), in its order.
std::vector<LONG> MidiSelectorBanks(IInstrument* instrument) {
    std::vector<LONG> out;
    LONG* banks = nullptr;
    LONG count = 0;
    // Entries of -1 are dropped because -1 already means "no bank" on the strip; as a menu item it
    // would get id 1, the id of the none item.
    if (instrument && instrument->GetBanks(&banks, &count) && banks)
        for (LONG i = 0; i < count; ++i)
            if (banks[i] != -1) out.push_back(banks[i]);
    // GetBanks hands over an array that the caller must free. The call also covers the paths where
    // nothing was returned, since CoTaskMemFree accepts null.
    CoTaskMemFree(banks);
    return out;
}

// One step of the history for what the track changed since before; the strip's views hear of it
// by the hint.
void RecordMidiSelectorChange(CTVStripBase* strip, UINT undoName, int hint, TrackPropsState before) {
    CTrack* track = strip ? strip->GetTrack() : nullptr;
    CFenwirthDoc* doc = strip ? strip->GetProjectDocument() : nullptr;
    if (!track || !doc) return;
    TrackPropsState after = CaptureTrackProps(doc, track);
    // Choosing the value the track already has ends here: no undo step, no repaint and no modified
    // mark.
    if (SameTrackProps(before, after)) return;
    auto action = std::make_unique<CCmdTrackPropsChange>(doc, undoName);
    action->Add(track->GetId(), std::move(before), std::move(after));
    // The history owns the action once Add succeeds, so the unique_ptr lets go only then; if Add
    // refuses, the action is deleted here.
    if (doc->GetUndoHistory().Add(action.get())) action.release();
    strip->RefreshAll();
    strip->Invalidate();
    strip->SetDocumentModified();
    strip->NotifyDocument(hint, track->GetId());
}

// Wraps a setter between two snapshots. The setter is a plain function pointer, so the lambdas
// passed in cannot capture anything and get their values through a and b. Two values let the patch
// menu set bank and patch in one step; setters with one value pass 0 for b and ignore it.
void MidiSelectorChange(CTVStripBase* strip, UINT undoName, int hint, void (*set)(CTrack*, LONG, LONG), LONG a,
                        LONG b) {
    CTrack* track = strip ? strip->GetTrack() : nullptr;
    CFenwirthDoc* doc = strip ? strip->GetProjectDocument() : nullptr;
    if (!track || !doc) return;
    TrackPropsState before = CaptureTrackProps(doc, track);
    set(track, a, b);
    RecordMidiSelectorChange(strip, undoName, hint, std::move(before));
}

}  // namespace

void BreakLongMenuIntoColumns(CMenu* menu) {
    if (!menu) return;
    const int item = ::GetSystemMetrics(SM_CYMENU), screen = ::GetSystemMetrics(SM_CYSCREEN);
    // With a screen of 1080 and an item height of 20 a column holds 54 items, so a patch menu of
    // 129 items breaks at positions 54 and 108 and gets three columns. A metric of 0 gives 0 here
    // and leaves the menu as it is, which also keeps the loop below from running with a step of 0.
    const int perColumn = item > 0 ? screen / item : 0;
    if (perColumn <= 0) return;
    const int count = menu->GetMenuItemCount();
    for (int i = perColumn; i < count; i += perColumn) {
        WCHAR text[256] = {};
        const UINT id = menu->GetMenuItemID(i);
        const UINT state = menu->GetMenuState(UINT(i), MF_BYPOSITION);
        menu->GetMenuString(UINT(i), text, 256, MF_BYPOSITION);
        // ModifyMenu replaces the whole item, so its id, text and checked or grayed state are read
        // first and given again with the column break. Without that the item would lose its check
        // mark or its command. The text is limited to 255 characters by the buffer.
        menu->ModifyMenu(UINT(i), MF_BYPOSITION | MF_STRING | MF_MENUBARBREAK | (state & (MF_CHECKED | MF_GRAYED)),
                         id, text);
    }
}

// ---- The shared part ----

CTVMidiSelector::CTVMidiSelector(CNWControlSite* site, CTVStripBase* strip, UINT caption)
    : CTVComboControl(site, strip) {
    SetName(LoadAppText(caption));
}

// Null while there is no strip or the strip has no track; callers must check it.
CTrack* CTVMidiSelector::Track() const { return m_strip ? m_strip->GetTrack() : nullptr; }

// The returned reference is to m_text, which the next call overwrites, so a caller that needs the
// old text must copy it.
const CString& CTVMidiSelector::GetDisplayText() const {
    m_text = m_otherPort ? LoadAppText(kOtherPortText) : ValueText();
    return m_text;
}

void CTVMidiSelector::Refresh() { CTVComboControl::Refresh(); }

void CTVMidiSelector::OnLButtonDown(UINT flags, const POINT* pt) {
    if (!pt) return;
    CTVGenericCombo::OnLButtonDown(flags, pt);
    // The qualified call opens the menu. An unqualified DropDown would reach the override in the
    // channel, bank or patch control, which starts number entry instead.
    if (InArrowZone(*pt)) CTVComboControl::DropDown();
}

void CTVMidiSelector::OnLButtonDblClk(UINT flags, const POINT* pt) {
    CTVGenericCombo::OnLButtonDblClk(flags, pt);
    // The pressed state is cleared before the menu opens, and DropDown is again called on the base
    // class so that the menu appears and not the number editor.
    CNWControl::ClearPressed();
    CTVComboControl::DropDown();
}

void CTVMidiSelector::BrowsePatch() {
    CTrack* track = Track();
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    if (!track || !doc) return;
    // Taken before the dialog opens, because trying rows in the browser already changes the track.
    // A snapshot taken afterwards would make undo return to the last row tried.
    TrackPropsState before = CaptureTrackProps(doc, track);
    CPatchBrowserDlg browser(MidiSelectorInstrument(track), track, m_site ? m_site->GetWnd() : nullptr);
    const INT_PTR result = browser.DoModal();
    // The modal dialog takes over the mouse, so the pressed and hot states are reset by hand on
    // both OK and Cancel.
    CNWControl::ClearPressed();
    SetField(NWST_HOT, 0);
    if (result == IDOK) {
        // Each row tried was heard on the track; the pick is what the track keeps.
        CStrip& strip = track->GetStrip();
        // Bank and patch are set only where they differ from the pick, as the last row tried may
        // already have put them on the track. The comparison with the earlier snapshot still
        // records the change.
        if (strip.GetBank() != browser.GetChosenBank()) strip.SetBank(browser.GetChosenBank());
        if (strip.GetPatch() != browser.GetChosenPatch()) strip.SetPatch(browser.GetChosenPatch());
        RecordMidiSelectorChange(m_strip, kPatchUndo, 10, std::move(before));
    }
    Refresh();
    if (m_strip) m_strip->Invalidate();
}

// low and high bound the number as typed, not the stored value; shownOffset is subtracted only
// after clamping. For the channel, with range 0 to 16 and offset 1, typing "12" stores 11, "99" is
// clamped to 16 and stores 15, and "0" stores -1, which is none.
void CTVMidiSelector::EditNumber(LONG value, LONG low, LONG high, LONG shownOffset,
                                 void (*apply)(CTVMidiSelector*, LONG)) {
    CNWControl::ClearPressed();
    if (!m_strip) return;
    RECT r = m_rect;
    // The edit box is two pixels taller than the control at the top and at the bottom.
    r.top -= 2;
    r.bottom += 2;
    CString text;
    text.Format(u"%d", int(value + shownOffset));
    // The callback keeps a pointer to this control, so the control has to exist until the edit has
    // ended.
    m_strip->BeginInPlaceEdit(text, r, [this, low, high, shownOffset, apply](const CString& typed) {
        int i = 0;
        bool negative = false;
        // One leading sign is accepted, which lets "-1" be typed for no bank or no patch.
        if (i < typed.GetLength() && (typed[i] == u'-' || typed[i] == u'+')) negative = typed[i++] == u'-';
        long long n = 0;
        bool digits = false;
        for (; i < typed.GetLength() && typed[i] >= u'0' && typed[i] <= u'9'; ++i) {
            digits = true;
            // Digits stop being added once n reaches a million, so a very long entry cannot
            // overflow. "12345678901" stays at 1234567 and is then clamped to high, which is far
            // below that.
            if (n < 1000000) n = n * 10 + (typed[i] - u'0');
        }
        // Text without a leading number applies nothing, and anything after the digits is ignored:
        // "abc" leaves the value alone and "5abc" gives 5. The display is refreshed either way.
        if (digits) {
            if (negative) n = -n;
            n = n < low ? low : n > high ? high : n;
            apply(this, LONG(n) - shownOffset);
        }
        Refresh();
    });
}

// ---- Channel ----

CTVChannelControl::CTVChannelControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVMidiSelector(site, strip, kChannelCaption) {}

CString CTVChannelControl::ValueText() const {
    CTrack* track = Track();
    const LONG channel = track ? track->GetStrip().GetChannel() : -1;
    // A missing track also gives -1, so this return is what makes the use of track below valid.
    if (channel == -1) return LoadAppText(kChannelNone);
    CString text;
    // Channels are stored from 0 and shown from 1: stored channel 9 reads "10", followed by the
    // instrument's name if there is one. Without an output port no instrument is looked up.
    IInstrument* instrument = track->GetStrip().GetOutput() == -1 ? nullptr : MidiSelectorInstrument(track);
    if (instrument)
        text.Format(u"%d: %s", int(channel + 1), instrument->GetName());
    else
        text.Format(u"%d", int(channel + 1));
    return text;
}

void CTVChannelControl::DropDown() {
    CTrack* track = Track();
    if (!track) return;
    // No channel (-1) appears in the edit box as 0, and typing 0 sets it back to none.
    EditNumber(track->GetStrip().GetChannel(), 0, 16, 1,
               [](CTVMidiSelector* s, LONG v) { static_cast<CTVChannelControl*>(s)->SetChannel(v); });
}

void CTVChannelControl::FillMenu(CMenu* menu) {
    CTrack* track = Track();
    if (!menu || !track) return;
    CSeq* project = track->GetProject();
    const CStrip& strip = track->GetStrip();
    const LONG current = strip.GetChannel();
    menu->AppendMenu(MF_STRING | (current == -1 ? MF_CHECKED : 0), 1, LoadAppText(kChannelNone));
    for (LONG c = 0; c < 16; ++c) {
        CString text;
        // The instrument is looked up for each of the 16 channels on the current port, so the menu
        // shows what a choice would lead to, not just the present instrument.
        IInstrument* instrument =
            project && strip.GetOutput() != -1 ? project->GetInstrument(strip.GetOutput(), c) : nullptr;
        if (instrument)
            text.Format(u"%d: %s", int(c + 1), instrument->GetName());
        else
            text.Format(u"%d", int(c + 1));
        menu->AppendMenu(MF_STRING | (c == current ? MF_CHECKED : 0), UINT(c + 2), text);
    }
}

void CTVChannelControl::OnMenuCommand(UINT id) {
    // Reverses the ids given in FillMenu: id 1 gives -1 (none), id 11 gives channel 9, shown as
    // "10", and id 17 gives 15. Other ids change nothing here but still reach the base class.
    if (id >= 1 && id <= 17) SetChannel(LONG(id) - 2);
    CTVComboControl::OnMenuCommand(id);
}

void CTVChannelControl::SelectNext() {
    // Stepping on from none (-1) lands on the first channel, 0, and stops at 15 without wrapping
    // round.
    if (CTrack* track = Track(); track && track->GetStrip().GetChannel() < 15)
        SetChannel(track->GetStrip().GetChannel() + 1);
}

void CTVChannelControl::SelectPrevious() {
    // Stepping back from channel 0 gives -1, so none is the lower end of the range.
    if (CTrack* track = Track(); track && track->GetStrip().GetChannel() > -1)
        SetChannel(track->GetStrip().GetChannel() - 1);
}

void CTVChannelControl::SetChannel(LONG channel) {
    MidiSelectorChange(m_strip, kChannelUndo, 9, [](CTrack* t, LONG v, LONG) { t->GetStrip().SetChannel(v); },
                       channel, 0);
}

void CTVChannelControl::GetTooltipText(CString* out) const {
    if (out) *out = LoadAppText(kChannelTip) + u" = " + GetDisplayText();
}

// ---- Bank ----

CTVBankControl::CTVBankControl(CNWControlSite* site, CTVStripBase* strip) : CTVMidiSelector(site, strip, kBankCaption) {}

CString CTVBankControl::ValueText() const {
    CTrack* track = Track();
    const LONG bank = track ? track->GetStrip().GetBank() : -1;
    if (bank == -1) return LoadAppText(kBankNone);
    CString text;
    text.Format(u"%d", int(bank));
    if (IInstrument* instrument = MidiSelectorInstrument(track))
        if (CNameList* names = instrument->GetPatchNames(SHORT(bank))) {
            // The name is copied into a CString before the list is released. Bank 128 with a list
            // named "Strings" reads "128-Strings"; with an empty name only the number is shown.
            const CString name = names->GetListName();
            if (!name.IsEmpty()) text += u"-" + name;
            names->Release();
        }
    return text;
}

void CTVBankControl::DropDown() {
    CTrack* track = Track();
    if (!track) return;
    EditNumber(track->GetStrip().GetBank(), -1, 16383, 0,
               [](CTVMidiSelector* s, LONG v) { static_cast<CTVBankControl*>(s)->SetBank(v); });
}

void CTVBankControl::FillMenu(CMenu* menu) {
    CTrack* track = Track();
    if (!menu || !track) return;
    const LONG current = track->GetStrip().GetBank();
    menu->AppendMenu(MF_STRING | (current == -1 ? MF_CHECKED : 0), 1, LoadAppText(kBankNone));
    IInstrument* instrument = MidiSelectorInstrument(track);
    // The list is empty when there is no instrument, so the loop body may use the pointer
    // unchecked. A current bank that the instrument does not list gets no item and therefore no
    // check mark.
    for (LONG bank : MidiSelectorBanks(instrument)) {
        CNameList* names = instrument->GetPatchNames(SHORT(bank));
        CString text;
        text.Format(u"%u-%s", unsigned(bank), names ? names->GetListName() : u"");
        if (names) names->Release();
        menu->AppendMenu(MF_STRING | (bank == current ? MF_CHECKED : 0), UINT(bank + 2), text);
    }
    BreakLongMenuIntoColumns(menu);
}

void CTVBankControl::OnMenuCommand(UINT id) {
    // The highest id is the highest bank plus 2: 16385 gives 16383, the same limit as for typing
    // and stepping.
    if (id >= 1 && id <= 16385) SetBank(LONG(id) - 2);
    CTVComboControl::OnMenuCommand(id);
}

void CTVBankControl::SelectNext() {
    if (CTrack* track = Track(); track && track->GetStrip().GetBank() < 16383) SetBank(track->GetStrip().GetBank() + 1);
}

void CTVBankControl::SelectPrevious() {
    if (CTrack* track = Track(); track && track->GetStrip().GetBank() > -1) SetBank(track->GetStrip().GetBank() - 1);
}

void CTVBankControl::SetBank(LONG bank) {
    MidiSelectorChange(m_strip, kBankUndo, 10, [](CTrack* t, LONG v, LONG) { t->GetStrip().SetBank(v); }, bank, 0);
}

void CTVBankControl::OnRButtonDown(UINT, const POINT*) { BrowsePatch(); }

void CTVBankControl::GetTooltipText(CString* out) const {
    if (!out) return;
    // The loaded text is itself the format string, so it must hold one string placeholder for the
    // display text. The other selectors join their tip and value instead.
    out->Format(LoadAppText(kBankTip).GetString(), GetDisplayText().GetString());
}

// ---- Patch ----

CTVPatchControl::CTVPatchControl(CNWControlSite* site, CTVStripBase* strip)
    : CTVMidiSelector(site, strip, kPatchCaption) {}

CString CTVPatchControl::ValueText() const {
    CTrack* track = Track();
    const LONG patch = track ? track->GetStrip().GetPatch() : -1;
    if (patch == -1) return LoadAppText(kPatchNone);
    CString text;
    IInstrument* instrument = MidiSelectorInstrument(track);
    if (CNameList* names = instrument ? instrument->GetPatchNames(SHORT(track->GetStrip().GetBank())) : nullptr) {
        text = names->GetName(patch);
        names->Release();
    }
    // The number stands in when there is no instrument, no name list or no name for this patch.
    // Patches are shown from 0 as stored, unlike channels.
    if (text.IsEmpty()) text.Format(u"%d", int(patch));
    return text;
}

void CTVPatchControl::DropDown() {
    CTrack* track = Track();
    if (!track) return;
    // The offset is 0, so the typed number is the stored patch and "-1" means none.
    EditNumber(track->GetStrip().GetPatch(), -1, 127, 0,
               [](CTVMidiSelector* s, LONG v) { static_cast<CTVPatchControl*>(s)->SetPatch(v); });
}

// The names of the track's bank; while the track has none, those of the instrument's first bank,
// which a choice then sets with the patch (the menu alone changes nothing).
void CTVPatchControl::FillMenu(CMenu* menu) {
    CTrack* track = Track();
    if (!menu || !track) return;
    const CStrip& strip = track->GetStrip();
    const LONG current = strip.GetPatch();
    menu->AppendMenu(MF_STRING | (current == -1 ? MF_CHECKED : 0), 1, LoadAppText(kPatchNone));
    IInstrument* instrument = MidiSelectorInstrument(track);
    LONG bank = strip.GetBank();
    // This fallback must pick the same bank as the one in OnMenuCommand. Otherwise a choice would
    // set a bank other than the one whose names were on show.
    if (bank == -1) {
        const std::vector<LONG> banks = MidiSelectorBanks(instrument);
        if (!banks.empty()) bank = banks.front();
    }
    CNameList* names = instrument ? instrument->GetPatchNames(SHORT(bank)) : nullptr;
    // All 128 patches are listed whether named or not, so the ids run without gaps from 2 to 129.
    for (LONG p = 0; p < 128; ++p) {
        CString text = names ? names->GetName(p) : CString();
        if (text.IsEmpty()) text.Format(u"%d", int(p));
        menu->AppendMenu(MF_STRING | (p == current ? MF_CHECKED : 0), UINT(p + 2), text);
    }
    if (names) names->Release();
    BreakLongMenuIntoColumns(menu);
}

void CTVPatchControl::OnMenuCommand(UINT id) {
    if (id >= 1 && id <= 129) {
        CTrack* track = Track();
        LONG bank = track ? track->GetStrip().GetBank() : -1;
        // Only a real patch brings in the first bank. Choosing none (id 1) on a track without a
        // bank leaves bank at -1, and the setter below then does not touch it.
        if (bank == -1 && id >= 2) {
            const std::vector<LONG> banks = MidiSelectorBanks(MidiSelectorInstrument(track));
            if (!banks.empty()) bank = banks.front();
        }
        // The bank the names came from and the patch, heard and undone together.
        MidiSelectorChange(m_strip, kPatchUndo, 11,
                           [](CTrack* t, LONG p, LONG b) {
                               // The bank is set before the patch, as in MIDI, where a bank select
                               // takes effect with the program change that follows it.
                               if (b != t->GetStrip().GetBank()) t->GetStrip().SetBank(b);
                               t->GetStrip().SetPatch(p);
                           },
                           LONG(id) - 2, bank);
    }
    CTVComboControl::OnMenuCommand(id);
}

void CTVPatchControl::SelectNext() {
    if (CTrack* track = Track(); track && track->GetStrip().GetPatch() < 127) SetPatch(track->GetStrip().GetPatch() + 1);
}

void CTVPatchControl::SelectPrevious() {
    if (CTrack* track = Track(); track && track->GetStrip().GetPatch() > -1) SetPatch(track->GetStrip().GetPatch() - 1);
}

// Sets the patch alone. Stepping and typing come through here and leave a track without a bank as
// it is, while a menu choice may set the bank too.
void CTVPatchControl::SetPatch(LONG patch) {
    MidiSelectorChange(m_strip, kPatchUndo, 11, [](CTrack* t, LONG v, LONG) { t->GetStrip().SetPatch(v); }, patch, 0);
}

void CTVPatchControl::OnRButtonDown(UINT, const POINT*) { BrowsePatch(); }

void CTVPatchControl::GetTooltipText(CString* out) const {
    if (out) *out = LoadAppText(kPatchTip) + GetDisplayText();
}

// ---- Output port ----

namespace {
enum : UINT { kMidiPortCaption = 18216, kMidiSourceCaption = 18215, kMidiSourceUndo = 16697, kMidiFilterUndo = 18445,
              kDrumMapPresetsTitle = 18415, kDrumMapManagerText = 18391, kPresetUnreadable = 16417 };
}  // namespace

CTVMidiPortCtrl::CTVMidiPortCtrl(CNWControlSite* site, CTVStripBase* strip) : CTVComboControl(site, strip) {
    SetName(LoadAppText(kMidiPortCaption));
}

const CString& CTVMidiPortCtrl::GetDisplayText() const {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    CSeq* project = track ? track->GetProject() : nullptr;
    m_text.Empty();
    if (!project) return m_text;
    const LONG port = track->GetStrip().GetOutput();
    CSeqPortList ports = CSeqPortList::OfProject(project);
    // The text stays empty when the track has no port (-1) or a port number beyond the project's
    // present list. Port 0 is shown as 1.
    if (port >= 0 && port < ports.GetOutputCount()) m_text.Format(u"%d-%s", int(port + 1), ports.GetOutputName(port).c_str());
    return m_text;
}

void CTVMidiPortCtrl::FillMenu(CMenu* menu) {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    CSeq* project = track ? track->GetProject() : nullptr;
    if (!menu || !project) return;
    CSeqPortList ports = CSeqPortList::OfProject(project);
    const int count = ports.GetOutputCount();
    const LONG current = track->GetStrip().GetOutput();
    for (int port = 0; port < count; ++port) {
        CString text;
        text.Format(u"%d-%s", port + 1, ports.GetOutputName(port).c_str());
        menu->AppendMenu(MF_STRING | (port == current ? MF_CHECKED : 0), UINT(port + 1), text);
    }
    // The drum-map presets, each a new drum map for the track; the list is kept for the choice.
    m_presets = ListDrumMapPresets();
    if (!m_presets.empty()) {
        CMenu presets;
        if (presets.CreatePopupMenu()) {
            // Preset ids follow on from the ports: with 3 ports, the ports have ids 1 to 3 and the
            // presets start at 4. The list is cut off before kDrumMapManagerItem so that no preset
            // can take the manager's id.
            for (size_t k = 0; k < m_presets.size() && count + 1 + int(k) < int(kDrumMapManagerItem); ++k)
                presets.AppendMenu(MF_STRING, UINT(count + 1 + int(k)), m_presets[k]);
            // Detach hands the popup to the parent menu, which destroys it along with itself.
            // Without it the CMenu destructor would destroy the popup while the parent still
            // refers to it.
            menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(presets.Detach()), LoadAppText(kDrumMapPresetsTitle));
        }
    }
    if (count > 0) menu->AppendMenu(MF_SEPARATOR, 0, u"");
    menu->AppendMenu(MF_STRING, kDrumMapManagerItem, LoadAppText(kDrumMapManagerText));
}

void CTVMidiPortCtrl::OnMenuCommand(UINT id) {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    CSeq* project = track ? track->GetProject() : nullptr;
    const int count = project ? CSeqPortList::OfProject(project).GetOutputCount() : 0;
    if (id == kDrumMapManagerItem) {
        OpenDrumMapManagerFor(track);
    } else if (id > UINT(count) && id < kDrumMapManagerItem) {
        const size_t k = id - UINT(count) - 1;
        if (track && doc && k < m_presets.size()) LoadPresetAsOutput(m_presets[k]);
    } else if (id >= 1 && track && doc && LONG(id) - 1 != track->GetStrip().GetOutput()) {
        SetPort(LONG(id) - 1);
    }
    CTVComboControl::OnMenuCommand(id);
}

void CTVMidiPortCtrl::SetPort(LONG port) {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    if (!track || !doc) return;
    auto action = std::make_unique<CCmdSetTrackPort>(CCmdSetTrackPort::kUnchanged, port);
    // The command is carried out first and recorded only if that worked. If either step fails, the
    // unique_ptr still owns the command and frees it.
    if (action->Do(doc, {track->GetId()}) && doc->GetUndoHistory().Add(action.get())) action.release();
    m_strip->RefreshAll();
    m_strip->Invalidate();
    m_strip->SetDocumentModified();
}

void CTVMidiPortCtrl::LoadPresetAsOutput(const CString& name) {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    CSeq* project = track ? track->GetProject() : nullptr;
    if (!project || FAILED(project->CreateDrumMap())) return;
    // Relies on CreateDrumMap having added the new map at the end of the router list.
    const LONG index = project->GetRouterCount() - 1;
    IProjectRouter* router = project->GetRouterAt(index);
    const CString path = DrumMapPresetPath(name);
    // Anything but S_OK counts as unreadable, including success codes such as S_FALSE.
    if (!router || LoadDrumMapPreset(router->GetObject(), path, project->GetPerProjectHost()) != S_OK) {
        // A preset that cannot be read leaves the project as it was: the new map goes again.
        project->RemoveRouterAt(index);
        AfxMessageBox(LoadAppText(kPresetUnreadable) + u" " + path, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    SetDrumMapOwnName(router->GetObject(), name);
    // Drum maps are numbered after the hardware and synth ports. With 4 of those, the map at index
    // 1 becomes port 5, shown as 6.
    SetPort(CSeqPortList::OfProject(project).GetHwAndSynthCount() + index);
    if (CWnd* main = AfxGetMainWnd()) {
        // Posted messages are handled after this command has returned, in the order they were
        // posted.
        main->PostMessage(CMainFrame::kDrumMapManagerMessage, 0, 33);
        main->PostMessage(CMainFrame::kDrumMapManagerMessage, WPARAM(index), 0);
    }
}

void CTVMidiPortCtrl::GetTooltipText(CString* out) const {
    if (out) *out = LoadAppText(kMidiPortCaption) + u": " + GetDisplayText();
}

// ---- Input ----

CTVMidiSourceCtrl::CTVMidiSourceCtrl(CNWControlSite* site, CTVStripBase* strip) : CTVComboControl(site, strip) {
    SetName(LoadAppText(kMidiSourceCaption));
}

const CString& CTVMidiSourceCtrl::GetDisplayText() const {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    m_text.Empty();
    if (track && doc) m_text = FormatMidiInputName(CaptureTrackProps(doc, track).filter.get(), doc->GetSeq());
    return m_text;
}

void CTVMidiSourceCtrl::FillMenu(CMenu* menu) {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    if (!menu || !track || !doc) return;
    // The snapshot is held in a variable so that its filter lives until the menu has been built.
    // The recording state goes to both the building and the applying of the menu, which keeps the
    // two in agreement.
    const TrackPropsState now = CaptureTrackProps(doc, track);
    if (now.filter) BuildMidiInputMenu(menu->GetSafeHmenu(), now.filter.get(), IsProgramRecording(), doc);
}

void CTVMidiSourceCtrl::OnMenuCommand(UINT id) {
    CTrack* track = m_strip ? m_strip->GetTrack() : nullptr;
    CFenwirthDoc* doc = m_strip ? m_strip->GetProjectDocument() : nullptr;
    IStripLink* link = track ? track->GetStrip().GetLink() : nullptr;
    // An id of 0, or a strip without a link to create a filter from, changes nothing.
    if (id && track && doc && link) {
        TrackPropsState before = CaptureTrackProps(doc, track);
        IStripInputFilter* copy = before.filter ? link->CreateInputFilter() : nullptr;
        if (copy) {
            copy->CopyFrom(before.filter.get());
            TrackPropsState wanted = before;
            // wanted takes ownership of the copy, which is then freed on all paths, including a
            // refused choice and the sheet. before keeps its own filter for the undo step.
            wanted.filter.reset(copy);
            // The sheet edits the track's own filter while it is open (and puts it back itself on
            // Cancel); every other choice goes through the copy.
            const bool sheet = id == kMidiInputFilterSheetItem;
            IStripInputFilter* target = sheet ? track->GetStrip().GetInputFilter() : copy;
            if (ApplyMidiInputMenuChoice(id, target, IsProgramRecording(), doc) == S_OK) {
                // The edited copy reaches the track only here, after the choice succeeded, so a
                // refused choice leaves the track's filter untouched.
                if (!sheet) ApplyTrackProps(doc, track, wanted);
                TrackPropsState after = CaptureTrackProps(doc, track);
                // The track is captured again and compared with its state before, so picking the
                // present input, or closing the sheet without a change, adds no undo step.
                if (!SameTrackProps(before, after)) {
                    auto action = std::make_unique<CCmdTrackPropsChange>(doc, sheet ? kMidiFilterUndo : kMidiSourceUndo);
                    action->Add(track->GetId(), std::move(before), std::move(after));
                    if (doc->GetUndoHistory().Add(action.get())) action.release();
                    m_strip->SetDocumentModified();
                    m_strip->NotifyDocument(23, track->GetId());
                }
            }
        }
    }
    CTVComboControl::OnMenuCommand(id);
}

void CTVMidiSourceCtrl::GetTooltipText(CString* out) const {
    if (out) *out = LoadAppText(kMidiSourceCaption) + u": " + GetDisplayText();
}
