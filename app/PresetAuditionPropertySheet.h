// The option sheet the processing commands show before they run: their pages under a row of a
// preset box with save and delete buttons. The presets are those of the sheet's class id, each
// the first page's saved properties; choosing one loads it into the page.
#pragma once

#include <memory>

#include "app/PresetMgr.h"
#include "ui/framework/dialogs/GenPropertySheet.h"

class CGenPropertyPage;
class COurToolTipCtrl;
class CPropertySheet;
struct tagDRAWITEMSTRUCT;

// The preset row above the sheet's active page: a drop-down box and the save and delete
// buttons (owner-drawn, with tips), the page moved down under it and the sheet grown by it.
struct SheetPresetRow {
    HWND combo = nullptr, save = nullptr, remove = nullptr;
};
SheetPresetRow BuildSheetPresetRow(CPropertySheet* sheet, int comboId, int saveId, int deleteId,
                                   std::unique_ptr<COurToolTipCtrl>* tips);
// The box's text, and the box filled with the store's names; a text that names one selects it.
CString PresetComboText(HWND combo);
void FillPresetCombo(HWND combo, const CPresetMgr* presets);
// A WM_DRAWITEM of the save (save TRUE) or delete button.
void DrawPresetButton(const tagDRAWITEMSTRUCT* item, BOOL save);

class CPresetAuditionPropertySheet : public CGenPropertySheet, private IAdviseNewPreset {
public:
    static constexpr int kPresetCombo = 1448, kSaveButton = 1449, kDeleteButton = 1450;
    // Where the program's option presets meet. A project's host is saved with the project, and
    // what a choice here binds would change the project outside its undo history.
    static CPresetManagerHost* AppPresetHost();

    // classId null: no preset row. The caller adds the pages (and keeps them).
    CPresetAuditionPropertySheet(LPCWSTR caption, const GUID* classId, CWnd* parent = nullptr);
    ~CPresetAuditionPropertySheet() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnPresetLoaded() override;
    void OnPresetListChanged() override;
    void OnPresetNameChanged() override {}

    void OnPresetSelected();
    void ReleasePresets();

    GUID m_class{};
    BOOL m_hasClass = FALSE;
    CGenPropertyPage* m_page = nullptr;
    std::unique_ptr<CPersistPresetTarget> m_target;
    std::unique_ptr<COurToolTipCtrl> m_tips;
    HWND m_combo = nullptr, m_save = nullptr, m_delete = nullptr;
    CPresetMgr* m_presets = nullptr;
};
