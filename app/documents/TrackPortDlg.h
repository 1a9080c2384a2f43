// The small dialog that picks a new output for the target tracks: an audio destination (a bus or
// a main output) and a MIDI output port. It changes nothing itself: on OK it writes the two
// choices, kUnchanged (0x7FFFFFFF) for a list left without a choice; on Cancel neither.
#pragma once

#include "ui/framework/GenDialog.h"

class CFenwirthDoc;

constexpr UINT kTrackPortDialog = 295;
constexpr int kTrackPortAudioList = 1928;
constexpr int kTrackPortMidiList = 2036;

class CTrackPortDlg : public CGenDialog {
public:
    CTrackPortDlg(CFenwirthDoc* doc, LONG* audioDestination, LONG* midiPort, BOOL audioEnabled, BOOL midiEnabled,
                  CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CFenwirthDoc* m_document;
    LONG* m_audioResult;
    LONG* m_midiResult;
    BOOL m_audioEnabled;
    BOOL m_midiEnabled;
};
