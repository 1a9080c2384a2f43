// The program's own settings file, key by key, in its default section: a row per key as
// "key=value", the selected row in two boxes, and each set or delete written to the file at once.
#pragma once

#include <string>
#include <vector>

#include "ui/framework/GenDialog.h"

constexpr UINT kCmdSettingsFiles = 32967;
constexpr UINT kIniFilesTemplate = 254;
constexpr int kIniFilesList = 1268, kIniFilesKey = 1269, kIniFilesValue = 1221, kIniFilesSet = 1270,
              kIniFilesDelete = 1184;

// The key names of a section as the settings file lists them, all of them however many.
// readNames(buffer, size) is the profile call: it answers size - 2 when the names did not fit.
std::vector<std::u16string> ReadAllKeyNames(int (*readNames)(void* context, WCHAR* buffer, int size), void* context);

class CIniFilesDlg : public CGenDialog {
public:
    explicit CIniFilesDlg(CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void FillList();
    // The selected row into the boxes, split at its first '='; the key box only when asked.
    void ShowSelection(bool withKey);
    // Selects the first row of the key ("key=..."); -1 when there is none.
    int SelectKey(const CString& key);
    void OnSet();
    void OnDelete();
};

void ShowIniFilesDialog(CWnd* parent);
