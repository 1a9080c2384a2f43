// A property page of one folder: typed into its text or chosen in the folder browser. The
// project options show the project's own audio folder on it.
#pragma once

#include "foundation/props/PropText.h"
#include "ui/framework/dialogs/GenPropertyPage.h"

class CProjectFoldersPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 617;
    static constexpr int kFolderText = 1018, kBrowse = 1058;

    CProjectFoldersPropPage();
    ~CProjectFoldersPropPage() override;

    CPropText folder;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};
