// The tempo dialog: the tempo in effect at the now time changed, or a tempo inserted at a chosen
// time, with a button that takes the tempo from taps.
#pragma once

#include "foundation/props/PropEnum.h"
#include "ui/framework/GenDialog.h"

class CFenwirthDoc;
class CPropIntFix100;
class CPropTime;

constexpr UINT kTempoDialog = 293;
// The document's command: the tempo dialog at the now time.
constexpr UINT kCmdInsertTempoAtNow = 32893;
constexpr int kTempoField = 1420, kTempoTap = 1421, kTempoChange = 1422, kTempoInsert = 1423, kTempoTime = 1019;

class CTempoDlg : public CGenDialog {
public:
    // 0: the tempo in effect at the now time changes (the time control is off); 1: a tempo is
    // inserted at the time in the time control.
    enum ETempoType { kChange = 0, kInsert = 1 };

    // The properties stay the caller's; taps give tempos within lowestTap .. highestTap.
    CTempoDlg(CPropIntFix100* tempo, CPropEnum<ETempoType>* type, CPropTime* time, LONG lowestTap, LONG highestTap,
              CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // A tap at the millisecond time now: the first only starts the count; each later one sets the
    // tempo to the whole beats a minute between the last two taps, within the tap limits.
    void Tap(DWORD now);

private:
    CPropIntFix100* m_tempo;
    CPropEnum<ETempoType>* m_type;
    CPropTime* m_time;
    LONG m_lowestTap, m_highestTap;
    DWORD m_lastTap = 0xFFFFFFFF;
};

// The tempo dialog over the document's project at its now time, the insert choice preselected
// when insert is TRUE; on OK the change is one step of the document's undo history. TRUE when a
// tempo was changed or added.
BOOL EditTempo(CFenwirthDoc* doc, BOOL insert, CWnd* parent = nullptr);
