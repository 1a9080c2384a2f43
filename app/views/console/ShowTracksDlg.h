// The show/hide strips dialog: one row per track (inside its folder, indented), folder and bus, in
// the project's order, selected while its strip is shown. OK hands the rows back with their shown
// flags as the user left them; folder rows show whether any of their tracks is shown.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "ui/framework/GenDialog.h"

class CFenwirthDoc;

struct CStripInfo {
    enum Kind : int { kTrack = 1, kMidiTrack = 2, kBus = 3, kFolder = 5 };
    int kind = kTrack;
    CString name;
    BOOL shown = TRUE;
    int trackViewValue = 0;
    int key = -1;
    int folder = -1;  // the folder holding a track, -1 for none
};

class CShowTracksDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 546;
    static constexpr int kList = 1440, kAll = 1441, kNone = 1442;

    CShowTracksDlg(std::vector<CStripInfo>* rows, CFenwirthDoc* doc, int, int, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void SelectAll(BOOL on);

    std::vector<CStripInfo>* m_rows;
};
