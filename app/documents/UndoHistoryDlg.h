// The undo history dialog: the steps from the newest down to "<start>", the one picked standing
// for the state with that many of the newest steps undone; the maximum number of steps kept; and
// Clear, which asks first.
#pragma once

#include "platform/mfc/Dialog.h"

class CUndoHistory;

constexpr UINT kUndoHistoryTemplate = 204;
constexpr int kUndoHistoryList = 1065;
constexpr int kUndoHistoryClear = 1066;
constexpr int kUndoHistoryMax = 1675;
constexpr UINT kUndoHistoryClearQuestion = 18059;

class CFenwUndoHistoryDlg : public CDialog {
public:
    explicit CFenwUndoHistoryDlg(CUndoHistory* history, CWnd* parent = nullptr);

    // In: the undone steps and the maximum now; out: the user's.
    int m_selection = 0;
    LONG m_maxSteps = 0;
    BOOL m_clear = FALSE;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CUndoHistory* m_history;
};
