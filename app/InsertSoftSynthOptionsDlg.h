// What inserting a soft synth makes beside its rack entry (its audio tracks, a MIDI track that
// plays it) and opens afterwards, and whether to ask before each insertion. The values are the
// process's own, read from the registry store when the dialog is first made and written back on
// OK.
#pragma once

#include "foundation/props/PropBool.h"
#include "ui/framework/GenDialog.h"

struct SoftSynthOptions {
    BOOL perOutputAudioTracks = FALSE;
    BOOL midiSourceTrack = TRUE;
    BOOL masterOutAudioTrack = TRUE;
    BOOL askEveryTime = TRUE;
    BOOL showRack = FALSE;
    BOOL showProperties = FALSE;
};

// The six values of the store's "InsertDXiSynthOptions" key: read (missing ones at their
// defaults) or written.
void LoadSaveSynthOptions(BOOL save);
// The options as this process has them (loaded from the store at the first call).
SoftSynthOptions& CurrentSynthOptions();

class CInsertSoftSynthOptionsDlg : public CGenDialog {
public:
    enum : UINT {
        kTemplate = 122,
        kMasterOutAudioTrack = 2131,
        kPerOutputAudioTracks = 2132,
        kMidiSourceTrack = 2133,
        kAskEveryTime = 1018,
        kShowRack = 2148,
        kShowProperties = 2149,
    };
    explicit CInsertSoftSynthOptionsDlg(CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

private:
    CPropBool m_perOutput, m_midiSource, m_masterOut, m_ask, m_showRack, m_showProps;
};
