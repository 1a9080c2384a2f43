// The option dialogs of Copy, and of Cut and Delete: which kinds of material the command takes,
// and for Cut and Delete whether the time range leaves the project (Delete Hole), in whole
// measures.
#pragma once

#include "commands/edit/CutCopyDelete.h"
#include "platform/mfc/Dialog.h"


class CEditCopyDlg : public CDialog {
public:
    // present: the kinds the selection holds; the boxes of the others are cleared and disabled.
    CEditCopyDlg(CopyOptions* options, const CopyOptions& present, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CopyOptions* m_options;
    CopyOptions m_present;
};

class CEditCutDlg : public CDialog {
public:
    // The title is the command's: Cut or Delete. present: the kinds the selection holds; the
    // others are offered only with Delete Hole, which takes the whole range out.
    CEditCutDlg(CutOrDeleteOptions* options, const CutOrDeleteOptions& present, BOOL cut, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // Whole measures, and the kinds the selection does not hold, are offered only with Delete Hole.
    void EnableByHole();
    CutOrDeleteOptions* m_options;
    CutOrDeleteOptions m_present;
    BOOL m_cut;
};
