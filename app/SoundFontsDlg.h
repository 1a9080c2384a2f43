// The project's SoundFont banks: a row for each bank, the bank's file assigned or removed, and
// the folders bank files are searched in.
#pragma once

#include "platform/mfc/Controls.h"
#include "platform/mfc/String.h"
#include "ui/framework/GenDialog.h"

class CFenwirthDoc;
class CSoundFontManager;

constexpr UINT kCmdSoundFonts = 32843;
constexpr UINT kSoundFontsTemplate = 886;

// A bank's row: its number ("%3d"), then "General MIDI" for bank 0, the stored file, or
// "<blank>".
CString SoundFontBankRowText(LONG bank, LPCWSTR file);

class CSoundFontBankList : public CListBox {
public:
    void DrawItem(LPDRAWITEMSTRUCT draw) override;
    void MeasureItem(LPMEASUREITEMSTRUCT) override {}
    int RowHeight();
};

class CSoundFontsDlg : public CGenDialog {
public:
    CSoundFontsDlg(CFenwirthDoc* document, CSoundFontManager& manager, CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void Assign();
    void Remove();
    void EditSearchFolders();
    void Refresh();
    void EnableButtons();
    LONG SelectedBank() const;
    CString ProjectPath() const;

    CFenwirthDoc* m_document;
    CSoundFontManager& m_manager;
    CSoundFontBankList m_list;
};

// Runs the dialog for the document; the views are told the instruments changed afterwards.
void ShowSoundFontsDialog(CFenwirthDoc* document, CSoundFontManager& manager);
