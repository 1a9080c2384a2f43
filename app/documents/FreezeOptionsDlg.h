// Tracks > Freeze Options: how a freeze renders, and the gate its remove silence uses. The page
// shows what the "FreezeSettings" key holds and writes it back on OK.
#pragma once

#include "app/documents/AudioProcessCommands.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropDouble.h"
#include "ui/framework/dialogs/GenPropertyPage.h"

enum : UINT { kCmdFreezeOptions = 33996 };

class CFreezeOptionsDlg : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 2381;
    static constexpr int kSilenceButton = 1958;
    CFreezeOptionsDlg();
    BOOL OnApply() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropDouble tailSeconds{5.0, 0.0, 86400.0};
    CPropBool fastBounce{TRUE}, hideMidiTracks, singleBouncePerTrack{TRUE}, removeSilence;
    RemoveSilenceOptions silence;
};
