// Picks several tracks of the active project: one row per track (its number and name) and a last
// row for a new track. The picked rows come back as indices in ascending order, where the index
// equal to the track count asks for a new track. OK needs at least one picked row.
#pragma once

#include <set>

#include "ui/framework/GenDialog.h"

class CFenwirthDoc;

class CPickTracksDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 299;
    static constexpr int kList = 1430;

    // picked: the rows picked when the dialog opens, and after OK the rows the user picked.
    CPickTracksDlg(CFenwirthDoc* doc, LONG trackCount, std::set<LONG>* picked, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    LONG SelectedCount();
    void EnableOk();

    CFenwirthDoc* m_doc;
    LONG m_trackCount;
    std::set<LONG>* m_picked;
};
