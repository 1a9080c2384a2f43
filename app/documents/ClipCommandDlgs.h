// The dialogs of Split Clips (how and where to cut) and Unlink Clips (as a group or each alone).
#pragma once

#include "platform/mfc/Dialog.h"

class CMeterMap;
struct SplitClipsOptions;

// A split time that is none is refused with a message; the dialog stays open. For cuts at
// measures the split time becomes the start of the start measure.
class CSplitClipsDlg : public CDialog {
public:
    CSplitClipsDlg(const CMeterMap* meters, SplitClipsOptions* options, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

private:
    const CMeterMap* m_meters;
    SplitClipsOptions* m_options;
};

class CUnlinkClipsDlg : public CDialog {
public:
    // method: in the method offered, out the one chosen on OK.
    explicit CUnlinkClipsDlg(LONG* method, CWnd* parent = nullptr) : CDialog(302, parent), m_method(method) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    LONG* m_method;
};
