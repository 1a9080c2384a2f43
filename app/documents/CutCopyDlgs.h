// The option dialogs of Copy, and of Cut and Delete: which kinds of material the command takes,
// and for Cut and Delete whether the time range leaves the project (Delete Hole), in whole
// measures.
#pragma once

#include "platform/mfc/Dialog.h"

struct CopyOptions;
struct CutOrDeleteOptions;

class CEditCopyDlg : public CDialog {
public:
    explicit CEditCopyDlg(CopyOptions* options, CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    CopyOptions* m_options;
};

class CEditCutDlg : public CDialog {
public:
    // The title is the command's: Cut or Delete.
    CEditCutDlg(CutOrDeleteOptions* options, BOOL cut, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // Whole measures is offered only with Delete Hole.
    void EnableWholeMeasures();
    CutOrDeleteOptions* m_options;
    BOOL m_cut;
};
