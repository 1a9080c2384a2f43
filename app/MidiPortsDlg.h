// The MIDI devices dialog: which inputs and outputs the sequencer opens, in which order the
// outputs are numbered, and whether a missing port of a kind is warned about; with the two
// warnings it shows when the user leaves it with no port of a kind open.
#pragma once

#include <string>
#include <vector>

#include "ui/framework/GenDialog.h"

constexpr UINT kCmdMidiDevices = 32933;
constexpr UINT kMidiPortsTemplate = 260, kNoMidiInTemplate = 263, kNoMidiOutTemplate = 264;
constexpr int kMidiPortsInList = 1282, kMidiPortsOutList = 1283, kMidiPortsToTop = 445, kWarnAboutMidiCheck = 2125;

// "Warn About MIDI" under the application's root key; 1 when absent or not a number.
DWORD ReadWarnAboutMidi();
void WriteWarnAboutMidi(DWORD warn);

// Shared by both warnings: the do-not-warn-again box is stored as its state the moment it is
// clicked, so Cancel keeps it too.
class CNoMidiPortsDlg : public CDialog {
public:
    CNoMidiPortsDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}
    BOOL m_dontWarn = FALSE;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};
class CNoMidiInPortsDlg : public CNoMidiPortsDlg {
public:
    explicit CNoMidiInPortsDlg(CWnd* parent = nullptr) : CNoMidiPortsDlg(kNoMidiInTemplate, parent) {}
};
class CNoMidiOutPortsDlg : public CNoMidiPortsDlg {
public:
    explicit CNoMidiOutPortsDlg(CWnd* parent = nullptr) : CNoMidiPortsDlg(kNoMidiOutTemplate, parent) {}
};

class CMidiPortsDlg : public CGenDialog {
public:
    explicit CMidiPortsDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    void OnMoveSelectedToTop();

private:
    // The selected entries' texts, top to bottom.
    std::vector<std::u16string> Selected(int listId) const;
    // Closes every port of both kinds and opens the named ones in order; the saved lists then
    // hold what opened.
    static void OpenPorts(const std::vector<std::u16string>& inputs, const std::vector<std::u16string>& outputs);
    static std::vector<std::u16string> OpenInputNames();
    static std::vector<std::u16string> OpenOutputNames();
    // TRUE when the warning ended with OK (the dialog then stays open).
    BOOL WarnNoOutputs();
    BOOL WarnNoInputs();
    BOOL Warn(CNoMidiPortsDlg& warning);

    // The ports open when the dialog came up, put back by Cancel after an OK that stayed open.
    std::vector<std::u16string> m_inputsBefore, m_outputsBefore;
    bool m_applied = false;
};

// Options > MIDI Devices.
void ShowMidiPortsDialog(CWnd* parent);
class CSeq;
// Before a recording of the project starts: the no-input warning when the recording takes MIDI,
// the system has MIDI inputs, none is open and warnings are on; its OK opens the devices dialog.
// FALSE when the recording is not to start (it would take nothing and the user was told).
BOOL WarnIfNoMidiInput(CWnd* parent, CSeq* project);
