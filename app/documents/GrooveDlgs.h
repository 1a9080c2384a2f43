// The page of Groove Quantize and its two dialogs: the groove browser (the file dialog with the
// program's own buttons below it) and the dialog that stores the current groove under a name or
// deletes a named groove. The groove folder is the one the page is given; the browser can make
// another folder the groove folder.
#pragma once

#include <functional>

#include "app/documents/AuditionDlg.h"
#include "commands/groove/GrooveFile.h"
#include "platform/mfc/CommonControls.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/FileDialog.h"

struct GrooveQuantizeOptions;

// A trackbar that a shift-click puts back at its default position, telling its parent as a
// scroll to that position would.
class CSliderNtfy : public CSliderCtrl {
public:
    int m_default = 0;

protected:
    void OnLButtonDown(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()
};

// The resolution row whose text is text (letter case ignored): its divisor; else 0.
LONG FindResolutionDivisor(const CString& text);

class CEditGrooveQuantizeDlg : public CAuditionDlg<GrooveQuantizeOptions> {
public:
    CEditGrooveQuantizeDlg(GrooveQuantizeOptions* options, const CString& folder, CWnd* parent = nullptr);
    // The current file and pattern (both empty: the clipboard is the groove), and the folder the
    // files are listed from.
    CString m_file, m_pattern, m_folder;
    // Told of a folder the user makes the groove folder.
    std::function<void(const CString&)> m_setGrooveFolder;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    DECLARE_MESSAGE_MAP()

private:
    void FillFiles();
    void FillPatterns();
    void ApplyStoredSettings();
    void ShowStrength(int slider, int value);
    void UpdateEnabling();
    CString ComboText(int id) const;
    CString SelectedFile() const;
    void Browse();
    void Define();

    CSliderNtfy m_sliders[3];
    BOOL m_attached = FALSE;
};

class CGrooveBrowseDlg : public CFileDialog {
public:
    CGrooveBrowseDlg(const CString& folder, CWnd* parent = nullptr);
    // 448: the folder shown is taken as it is; 444 made it the groove folder.
    BOOL m_useFolder = FALSE;
    CString m_chosenFolder;
    std::function<void(const CString&)> m_setGrooveFolder;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CString m_initial, m_titleText, m_filterText, m_ext;
};

class CGrooveDefineDlg : public CDialog {
public:
    CGrooveDefineDlg(GROOVE_PATTERN* groove, const CString& folder, const CString& source, CWnd* parent = nullptr);
    CString m_file, m_name;
    int m_currentForm = 1;
    BOOL m_changed = FALSE;  // a groove file was changed (a delete)

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void FillNames(const CString& file);
    void UpdateState();
    CString PathOf(const CString& file) const;

    GROOVE_PATTERN* m_groove;
    CString m_folder, m_source;
};
