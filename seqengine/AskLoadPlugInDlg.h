// The question put before each plug-in a project in safe mode is about to load: load it, skip
// it, load all the rest, or load none of them.
#pragma once

#include "model/SeqHosts.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

class CAskLoadPlugInDlg : public CDialog {
public:
    static constexpr UINT kTemplate = 8225;
    static constexpr int kNameField = 9002;
    static constexpr int kLoadAll = 9004;
    static constexpr int kLoadNone = 9006;

    explicit CAskLoadPlugInDlg(LPCWSTR plugInName, CWnd* parent = nullptr);
    CString m_name;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};

// The project's load question answered by the dialog.
class CPlugInLoadPrompt : public ISeqPlugInQuestion {
public:
    LONG AskLoadPlugIn(CSeq* project, LPCWSTR name) override;
    // The answer a dialog result gives: OK load, Cancel (the close box too) skip, the two
    // buttons load all and load none; anything else loads.
    static LONG AnswerFor(INT_PTR result);

protected:
    virtual INT_PTR RunDialog(LPCWSTR name);
};
