// The go-to-time dialog: one time field with its prompt; the text is read as the project shows
// times (measure:beat:tick or SMPTE) and OK keeps the value only when it parses.
#pragma once

#include "foundation/PropEditCtrl.h"
#include "model/PropXTime.h"
#include "platform/mfc/Dialog.h"

class CSeq;

constexpr UINT kGoToTimeDialog = 521;
constexpr int kGoToTimePrompt = 1001;
constexpr int kGoToTimeEdit = 1002;

class CGoToTimeDlg : public CDialog, private ITimePropertyHostProvider {
public:
    CGoToTimeDlg(CSeq* project, const CXTime& start, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    const CXTime& GetTime() const { return m_value.GetValue(); }

private:
    ITimePropertyHost* GetTimePropertyHost() override;

    CSeq* m_project;
    CPropXTime m_value;
    // The field takes a marker's time on F5 and the step keys; what is typed stays free text,
    // checked on OK.
    struct CTimeField : CPropEditCtrl {
        using CPropEditCtrl::CPropEditCtrl;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == WM_CHAR) return CEdit::WindowProc(message, wParam, lParam);
            return CPropEditCtrl::WindowProc(message, wParam, lParam);
        }
    };
    CTimeField m_edit{&m_value, FALSE};
};
