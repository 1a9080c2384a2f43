// The Global Options sheet: seven pages over the program's options, filled from their live homes
// before the sheet runs and stored back after OK in a fixed order (only what changed, apart from
// the few values every OK writes).
#pragma once

#include <vector>

#include "app/DragDropPage.h"
#include "app/GlobalOptionsCommand.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropText.h"
#include "model/SeqSettingsRecords.h"
#include "commands/midi/SlideNudge.h"
#include "ui/framework/dialogs/GenPropertyPage.h"


class CGeneralPropPage : public CGenPropertyPage {
public:
    CGeneralPropPage();
    BOOL OnInitDialog() override;

    CPropBool scanVst{TRUE}, toolTips, statusBar, midiMonitor, timeSmpte, askSysx, singleDoc, allowUnarmed;
    CPropBool sysxBanks{TRUE}, cableMeta, panLeftOnTop{TRUE}, gainShape, recordPreview{TRUE}, nonTalvoOffset;
    CPropBool nonTalvoDrumMap, echoCurrent{TRUE}, stickyNow{TRUE}, nowWithGapping;
    CPropInt autoSaveMinutes{0, 0, 65535}, autoSaveChanges{0, 0, 65535}, baseOctave{0, -10, 10}, audition{3, 1, 25};
    CPropBool unbound, openAllDevices;
    BOOL singleDocLocked = FALSE;  // the forced multi-document mode is on
};

class CTimecodePropPage : public CGenPropertyPage {
public:
    CTimecodePropPage();
    CPropInt switchMode{0, 0, 3}, onPlaySwitchMode{0, 0, 1};
};

// A list view of the hardware MIDI outputs with a check box each: filled with the given ports
// checked, read back as the checked ports in list order (however many outputs there are), and
// made to hold at least one checked port.
void FillMidiOutPortChecks(HWND list, const std::vector<int>& ports);
std::vector<int> ReadMidiOutPortChecks(HWND list);
void CheckFirstMidiOutPortIfNone(HWND list);

class CMidiPropPage : public CGenPropertyPage {
public:
    CMidiPropPage();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropBool filter[6];  // notes, key aftertouch, controllers, patches, channel aftertouch, wheel
    CPropBool echoDxi, sysxRecord;
    CPropInt sysxBuffers{2, 2, 128};
    CPropBool sysxEcho;
    CPropInt pumpMsec{100, 20, 10000};
    std::vector<int> echoPorts;  // the outputs the echo goes to, in list order

private:
    void EnableSysx();
};

// The user folders in the page's rows: the record each row edits.
class CFoldersPropPage : public CGenPropertyPage {
public:
    static constexpr int kRows = 14;
    CFoldersPropPage();
    BOOL OnKillActive() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropText folders[kRows];
    static int RecordOfRow(int row);

private:
    void Browse(int row);
};

class CNudgePropPage : public CGenPropertyPage {
public:
    CNudgePropPage();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void SetSettings(const NudgeProps* three);
    void GetSettings(NudgeProps* three) const;

private:
    void ShowFields(int amount);
    NudgeProps m_settings[3];
    CPropInt m_milliseconds[3], m_frames[3], m_samples[3], m_ticks[3];
    CPropText m_seconds[3];
};

struct IAudConfig;

class CAudioDataPropPage : public CGenPropertyPage {
public:
    CAudioDataPropPage();
    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CPropText dataFolder{u"", MAX_PATH - 1}, pictureFolder{u"", MAX_PATH - 1};
    CPropBool alwaysCopy, useBwf, exportBwf, addOfsToBwf, perProjectAudio, launchTemplate;
    CPropInt fileDepth{0, INT32_MIN, INT32_MAX}, renderDepth{0, INT32_MIN, INT32_MAX}, importDepth{0, INT32_MIN, INT32_MAX};

private:
    void FillDepth(int combo, UINT listId, LONG depth);
    LONG SelectedDepth(int combo) const;
};

