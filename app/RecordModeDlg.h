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
