/*
 * Turns a MIDI track's bank and patch into the texts of the two picker controls and opens the
 * patch browser on a click. The controls keep no bank or patch themselves: at each paint they
 * fetch the text from the CMixerMidiTrackStrip they sit on, so a change shows at the next drawing.
 */
#include "app/views/console/MixerPatchPickers.h"

#include "app/views/console/MixerMidiTrackStrip.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/NameList.h"

namespace {

constexpr UINT kBankNone = 17314, kPatchNone = 17315, kOtherPort = 18389;

// Falls back to a built-in word when the resource is missing; bank and patch share "(none)".
CString PickerText(UINT id) {
    CString t;
    if (!t.LoadString(id) || t.IsEmpty()) t = id == kOtherPort ? u"(other)" : u"(none)";
    return t;
}

}  // namespace

CString MixerBankText(IInstrument* instrument, BOOL otherPort, LONG bank) {
    if (otherPort) return PickerText(kOtherPort);
    if (bank < 0) return PickerText(kBankNone);
    CString text;
    text.Format(u"%d", int(bank));
    // Bank 5 whose list is named "Drums" reads "5-Drums"; without a name it reads "5". The name is
    // copied into the text before the list is released.
    if (CNameList* names = instrument ? instrument->GetPatchNames(SHORT(bank)) : nullptr) {
        if (names->GetListName() && names->GetListName()[0]) text += CString(u"-") + CString(names->GetListName());
        names->Release();
    }
    return text;
}

CString MixerPatchText(IInstrument* instrument, BOOL otherPort, LONG bank, LONG patch) {
    if (otherPort) return PickerText(kOtherPort);
    if (patch < 0) return PickerText(kPatchNone);
    CString text;
    // The bank is not tested here, so the instrument is asked for its list even at bank -1. An
    // empty name falls back to the number: patch 12 reads "12".
    if (CNameList* names = instrument ? instrument->GetPatchNames(SHORT(bank)) : nullptr) {
        text = names->GetName(patch);
        names->Release();
    }
    if (text.IsEmpty()) text.Format(u"%d", int(patch));
    return text;
}

CNWMixerBankCtrl::CNWMixerBankCtrl(CNWControlSite* site, CFenwirthDoc* doc, UINT face, UINT down, UINT third, int style)
    : CNWBitmapDropDownCtrl(site, face, down, third, style), m_pDoc(doc) {}

void CNWMixerBankCtrl::Draw(CDC* dc) {
    // The text is set without a redraw request: this is the drawing.
    if (auto* strip = dynamic_cast<CMixerMidiTrackStrip*>(GetSite())) SetValueText(strip->BankText());
    CNWBitmapDropDownCtrl::Draw(dc);
}

void CNWMixerPatchCtrl::Draw(CDC* dc) {
    if (auto* strip = dynamic_cast<CMixerMidiTrackStrip*>(GetSite())) SetValueText(strip->PatchText());
    // Calls the drop-down's Draw and skips CNWMixerBankCtrl's, which would set the bank's text
    // over the patch's.
    CNWBitmapDropDownCtrl::Draw(dc);
}

void CNWMixerBankCtrl::OnLButtonUp(UINT flags, const POINT* pt) {
    // The click's edit is closed first, so that the browser's run is no part of it.
    CNWControl::OnLButtonUp(flags, pt);
    ClearPressed();
    // Last: the browser's run may take the strip's controls away.
    if (IsEnabled())
        if (auto* strip = dynamic_cast<CMixerMidiTrackStrip*>(GetSite())) strip->BrowsePatch();
}
