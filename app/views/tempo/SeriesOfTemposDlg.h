// Insert Series of Tempos: a stepped ramp of tempos over a time range, the range the document's
// selected time. The begin and end tempos and the step stay as last given for the program run.
#pragma once

#include "ui/framework/GenDialog.h"

class CFenwirthDoc;
class CPropBool;
class CPropIntFix100;
class CPropTime;

constexpr UINT kSeriesOfTemposDialog = 294;
// The document's command: the dialog over the selected time.
constexpr UINT kCmdInsertTempoSeries = 32898;

class CSeriesOfTemposDlg : public CGenDialog {
public:
    // The properties stay the caller's.
    CSeriesOfTemposDlg(CPropTime* from, CPropTime* thru, CPropIntFix100* begin, CPropIntFix100* end, CPropIntFix100* step,
                       CPropBool* option, CWnd* parent = nullptr);

    // The option's box is cleared and hidden: the option always comes back off.
    BOOL OnInitDialog() override;
    // A From after Thru is refused with a message; the dialog stays open.
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CPropTime* m_from;
    CPropTime* m_thru;
};

// The dialog over the document's selected time; on OK the series replaces the tempos in that
// range as one step of the document's undo history. TRUE when it did.
BOOL InsertTempoSeries(CFenwirthDoc* doc, CWnd* parent = nullptr);
