// The start-up progress window: a modeless dialog with two lines of status text and a progress
// bar, and the small progress face long start-up steps report through.
#pragma once

#include "platform/mfc/CommonControls.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dialog.h"

struct IProgress {
    virtual void SetText(const WCHAR* text) = 0;
    virtual void SetRange(int low, int high) = 0;
    virtual void SetPos(int position) = 0;
    virtual BOOL IsCancelled() = 0;

protected:
    ~IProgress() = default;
};

class CSplashCtrl : public CDialog, public IProgress {
public:
    CSplashCtrl() = default;

    // The owner picks the controls of its template (0 for one the template does not have).
    UINT m_statusId = 0;
    UINT m_detailId = 0;
    UINT m_progressId = 0;
    COLORREF m_statusColor = 0;
    COLORREF m_detailColor = 0;

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Pumps the thread's pending messages while the window is up; Ctrl held closes it. Whether
    // the window is still there.
    BOOL IsAlive();
    void SetStatusText(const CString& text);
    void SetDetailText(const CString& text);
    // The progress face, or null when the template has no progress bar.
    IProgress* GetProgress() { return m_progressId ? static_cast<IProgress*>(this) : nullptr; }
    void SetTopMost(BOOL topMost);
    void OnCancel() override;

    void SetText(const WCHAR* text) override;
    void SetRange(int low, int high) override;
    void SetPos(int position) override;
    BOOL IsCancelled() override { return m_cancelled; }

protected:
    void OnTimer(UINT_PTR id);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

private:
    void Replace(CStatic& control, UINT id, const CString& text);
    CStatic m_status;
    CStatic m_detail;
    CProgressCtrl m_progress;
    BOOL m_cancelled = FALSE;
};
