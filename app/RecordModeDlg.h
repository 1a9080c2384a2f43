// The record options dialog: whether a recording adds to or replaces what lies under it, automatic
// punch with its punch-in and punch-out times and the clip wipe at the punch, and where loop passes
// go. It only edits the values its opener copies in and reads back after OK; the punch range it
// gives back is never reversed.
#pragma once

#include "foundation/props/PropBool.h"
#include "foundation/props/PropEnum.h"
#include "foundation/props/PropTime.h"
#include "ui/framework/GenDialog.h"

class CSeq;

class CRecordModeDlg : public CGenDialog {
public:
    enum ERecordMode { kAddToExisting = 0, kReplaceExisting = 1 };
    enum ELoopRecord { kTakesInOneTrack = 0, kTakesToNewTracks = 1 };
    enum : UINT {
        kTemplate = 281,
        kAdd = 1363,
        kReplace = 1364,
        kAutoPunch = 1365,
        kPunchWipe = 2387,
        kPunchIn = 1200,
        kPunchOut = 1201,
        kPunchInLabel = 1337,
        kPunchOutLabel = 1338,
        kTakesInTrack = 1701,
        kTakesToTracks = 1702,
        kTakeOverlap = 2383,
    };
    // The times show in the format of the host's project.
    CRecordModeDlg(ITimePropertyHostProvider* host, CWnd* parent = nullptr);

    CPropEnum<ERecordMode> m_recordMode;
    CPropBool m_autoPunch;
    CPropBool m_punchWipe;
    CPropTime m_punchIn;
    CPropTime m_punchOut;
    CPropEnum<ELoopRecord> m_loopTakes;
    CPropBool m_takeOverlap;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // The punch times, their labels and the clip wipe are live only with automatic punch on.
    void EnablePunchControls();
};

// The dialog over the project's record settings; after OK the settings that changed are stored
// (the document marked modified only then) and every project document is told. TRUE when
// something changed.
BOOL EditRecordOptions(CSeq* project, CWnd* parent = nullptr);

// The automation record mode dialog: how envelopes record (touch, overwrite, automatic punch)
// and the automation punch range, which takes input only with automatic punch. Only touch can be
// chosen here; the other two come from the punch commands. The range it gives back is never
// reversed.
class CAutomationRecordModeDlg : public CGenDialog {
public:
    enum : UINT {
        kTemplate = 773,
        kTouch = 2051,
        kOverwrite = 2052,
        kAutoPunch = 2053,
        kStart = 1200,
        kEnd = 1201,
        kStartLabel = 1337,
        kEndLabel = 1338,
    };
    CAutomationRecordModeDlg(ITimePropertyHostProvider* host, CWnd* parent = nullptr);

    CPropEnum<LONG> m_mode;  // 0 touch, 1 overwrite, 2 automatic punch
    CPropTime m_start;
    CPropTime m_end;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void EnableRangeControls();
};

// The auto-shuttle dialog over the project's shuttle record: the switch, the range switch that
// only counts with it on (and follows it when it is flipped), and the range, which it refuses
// reversed.
class CAutoShuttleDlg : public CGenDialog {
public:
    enum : UINT { kTemplate = 285, kEnabled = 1376, kRangeActive = 1377, kFrom = 1200, kThru = 1201 };
    CAutoShuttleDlg(ITimePropertyHostProvider* host, CWnd* parent = nullptr);

    CPropBool m_enabledShadow;  // follows kEnabled; shown by no control
    CPropBool m_enabled;
    CPropBool m_rangeActive;
    CPropTime m_from;
    CPropTime m_thru;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void FollowEnabled();
};

// The dialog over the project's automation record mode and punch range; after OK what changed is
// stored and every project document told. TRUE when something changed; FALSE at once when the
// project has no automation document to ask.
BOOL EditAutomationRecordOptions(CSeq* project, CWnd* parent = nullptr);

// Whole ticks of a fixed-point time, rounded half up, within 0..0x7FFFFFFF: how the range
// dialogs show a time.
LONG WholeTicksOf(LONGLONG fixedTicks);
