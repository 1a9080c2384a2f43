// The bank and patch pickers of a console MIDI strip: drop-downs whose texts follow the track
// each time they are drawn, named from the instrument of the track's port and channel; a click
// on either opens the patch browser for the track.
#pragma once

#include "platform/mfc/String.h"
#include "ui/controls/NWEdit.h"

struct IInstrument;
class CFenwirthDoc;

// The bank as the picker shows it: "(other)" for a port past the synth rack, "(none)" for bank
// -1, else the number and, when the bank's name list has a name, "-" and that name.
CString MixerBankText(IInstrument* instrument, BOOL otherPort, LONG bank);
// The patch as the picker shows it: "(other)", "(none)" for patch -1, else its name in the
// bank's name list (the number when the list gives none).
CString MixerPatchText(IInstrument* instrument, BOOL otherPort, LONG bank, LONG patch);

class CNWMixerBankCtrl : public CNWBitmapDropDownCtrl {
public:
    CNWMixerBankCtrl(CNWControlSite* site, CFenwirthDoc* doc, UINT face, UINT down, UINT third, int style);
    void Draw(CDC* dc) override;
    void OnLButtonUp(UINT flags, const POINT* pt) override;

protected:
    CFenwirthDoc* m_pDoc;
};

class CNWMixerPatchCtrl : public CNWMixerBankCtrl {
public:
    using CNWMixerBankCtrl::CNWMixerBankCtrl;
    void Draw(CDC* dc) override;
};
