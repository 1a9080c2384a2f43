// The key bindings editor and its helpers: the locate-key dialog, which finds a key in the
// editor's list by pressing it, and the export and import file dialogs.
#pragma once

#include <vector>

#include "app/KeyBindings.h"
#include "platform/mfc/FileDialog.h"
#include "ui/framework/GenDialog.h"

constexpr UINT kCmdKeyBindings = 32966;
constexpr UINT kKeyBindingsTemplate = 223, kLocateKeyTemplate = 2384;

class CKeyBindingsDlg : public CGenDialog {
public:
    CKeyBindingsDlg(CKeyBindings& bindings, CWnd* parent = nullptr);
    ~CKeyBindingsDlg() override;

    // What OK leaves for the caller to store.
    int m_keyType = 0;       // 0 computer keys, 1 MIDI notes
    BOOL m_remote = FALSE;
    int m_shiftType = 0;     // 0 a note, 1 a controller
    int m_shiftNote = 0;
    int m_shiftController = 64;
    BOOL m_save = TRUE;

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    // The key list's entry of a key table index (computer keys shown), selected as a user's
    // selection is.
    void SelectKeyEntry(int keyIndex);

private:
    struct BindItem {
        BindingTarget target;
        int order;
        CString name;
        CString keys, notes;
    };
    HWND Ctl(int id) const { return ::GetDlgItem(m_hWnd, id); }
    UINT SetId() const;
    int EntryCount() const;
    int SelectedEntry() const;  // the set index (notes 0..127, keys 128 + entry), -1 without one
    int SelectedItem() const;   // into m_items, -1 without one
    void FillKeyList(int keepRow);
    void RefreshKeyRow(int row);
    void FillItems();
    void AddItem(BindingTarget target, const CString& name);
    void AddFiles(int folderRecord, const WCHAR* extension, WORD kind, bool keepExtension);
    void RefreshItemColumns();
    void EntrySelected();
    void ItemSelected();
    void SelectItemOfTarget(BindingTarget target);
    void Bind();
    void Unbind();
    void Clear(bool allSets);
    void Export();
    void Import();
    void Locate();
    void SortItems(int column);
    void EnableShift();
    CString EntryName(int entry) const;
    CString ItemDescription(const BindItem& item) const;

    CKeyBindings& m_bindings;
    std::vector<BindItem> m_items;
    int m_setRow = 0;
    bool m_filling = false;
};

// Modal; m_found is the located key table index, -1 when none.
class CLocateKeyDlg : public CGenDialog {
public:
    explicit CLocateKeyDlg(CKeyBindingsDlg* parent);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    int m_found = -1;
    BOOL m_keepOpen = FALSE;

private:
    void ShowModifier(int id, bool held);
    CKeyBindingsDlg* m_editor;
};

class CExportKeyBindDlg : public CFileDialogEx {
public:
    CExportKeyBindDlg(LPCWSTR fileName, CWnd* parent);
private:
    CString m_title, m_folder;
};

class CImportKeyBindDlg : public CFileDialogEx {
public:
    CImportKeyBindDlg(LPCWSTR fileName, CWnd* parent);
private:
    CString m_title, m_folder;
};
