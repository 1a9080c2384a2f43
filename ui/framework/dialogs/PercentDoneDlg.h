// The modeless progress dialog that long operations drive: a bar with the percent in it, and
// Cancel where the operation allows it. Embedded, it lies over the given window (the main frame's
// status area) without caption or frame.
#pragma once

#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

constexpr UINT kPercentDoneTemplate = 16072;
constexpr int kPercentDoneBar = 16073;
constexpr UINT kPercentDoneFormat = 16230;

class CPercentDoneDlg : public CDialog {
public:
    // The dialog is created at once over its owner; the owner deletes it.
    CPercentDoneDlg(const CString& caption, const CString& message, BOOL cancelAllowed, CWnd* layInto, BOOL embedded,
                    CWnd* owner);

    // TRUE when the user cancelled. A total of 0 closes the dialog and answers FALSE, as does a
    // dialog that is gone.
    BOOL SetProgress(ULONGLONG done, ULONGLONG total);
    int GetPercent() const { return m_percent; }
    int GetBarPosition() const { return m_position; }
    BOOL IsCancelled() const { return m_cancelled; }
    CString GetBarText() const;

    static constexpr DWORD kPumpMs = 50;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void PostNcDestroy() override {}  // the owner deletes it
    void OnDrawItem(int id, LPDRAWITEMSTRUCT draw);
    DECLARE_MESSAGE_MAP()

private:
    void Embed();
    void Pump();
    int BarWidth();

    CString m_caption, m_message;
    BOOL m_cancelAllowed;
    BOOL m_cancelled = FALSE;
    BOOL m_embedded;
    int m_percent = 0;
    int m_position = 0;
    COLORREF m_filled = 0, m_text = 0;
    CWnd* m_layInto;
    CWnd* m_owner;
};
