// The file information view: the project's title, two further title lines, author, copyright and
// keywords as one-line fields and its notes as a multi-line one, with a button for the file
// statistics. Every keystroke goes straight into the project and marks it changed, so a save
// always keeps what was typed. Tab and Shift+Tab go round the fields and the button, Escape
// closes the view. One per project, in an MDI child; a project saved with it showing opens it
// again. It prints (through the preview only) with the notes wrapped inside the margins.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/mfc/Controls.h"
#include "platform/mfc/String.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CFenwirthDoc;
class CSeq;

namespace fileinfo {

constexpr int kFieldCount = 7, kLineFields = 6, kNotesField = 6, kButtonId = 7;

// The control Tab (or Shift+Tab, back) moves to from control id, going round 0..7.
int NextControl(int id, BOOL back);

// The notes cut into printed lines no wider than `width` (as measure gives widths): leading spaces
// skipped, words added while they fit, a word wider than the line on a line of its own, cut by
// characters. An empty string in the result is an empty line (an empty paragraph, or the extra
// step a paragraph end makes).
std::vector<std::u16string> WrapNotes(const std::u16string& text, int width,
                                      const std::function<int(const std::u16string&)>& measure);
// The same with the rules for Japanese text: characters added while they fit; on overflow the
// line breaks after a space among its last 18 characters, else moves back while the break falls
// between two characters that may not be parted. Every line takes at least one character.
std::vector<std::u16string> WrapNotesJapanese(const std::u16string& text, int width,
                                              const std::function<int(const std::u16string&)>& measure);
// Whether a line may not break between a and b.
BOOL IsForbiddenBreak(char16_t a, char16_t b);

// What the printed pages show: a heading, six labelled lines (the label column as wide as the
// sizing text and "xx") and the notes.
struct PrintTexts {
    std::u16string heading, sizing, notes;
    std::u16string labels[kLineFields], values[kLineFields];
};
// Lays out pages 1..page in the printer's selected font with half-inch margins, drawing only
// that page: the heading on each, the labelled lines and a rule on the first, then the notes.
// Nothing passes the right margin. TRUE when the notes end on that page (or the page has no room
// for a line, which would never end).
BOOL PrintPage(HDC printer, const RECT& pageRect, UINT page, const PrintTexts& texts, BOOL japanese);

}  // namespace fileinfo

// Each field hands Tab and Escape to its view.
class CFileInfoEdit : public CEdit {
    DECLARE_DYNAMIC(CFileInfoEdit)
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CFileInfoView : public CView, public CAppView {
    DECLARE_DYNCREATE(CFileInfoView)
public:
    CFileInfoView();
    ~CFileInfoView() override;

    void OnDraw(CDC*) override {}
    void OnUpdate(CView*, LPARAM, CObject*) override {}
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32842; }
    void GetViewTitle(CString& title) override;
    BOOL WantsKeyboardInput() override { return TRUE; }
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;
    void OnBeforeDocumentSave() override;

    CFenwirthDoc* GetProjectDocument() const;
    CSeq* GetProject() const;
    // The project's seven strings into the fields (no change marked), and back.
    void FillFields();
    void SaveFields();
    // Tab memory: the control moved to is remembered and focused.
    void MoveFocus(int fromId, BOOL back);
    void CloseView();

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnSetFocus(CWnd* old);
    void OnUpdatePrint(CCmdUI* ui) { ui->Enable(FALSE); }
    void OnUpdatePrintPreview(CCmdUI* ui) { ui->Enable(TRUE); }

    BOOL OnPreparePrinting(CPrintInfo* info) override;
    void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
    void OnPrepareDC(CDC* dc, CPrintInfo* info) override;
    void OnPrint(CDC* dc, CPrintInfo* info) override;
    void OnEndPrinting(CDC* dc, CPrintInfo* info) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    void Layout(int cx, int cy);
    // The view is showing (its frame not minimised): the project asks for it at open.
    void NoteShowing();
    fileinfo::PrintTexts GetPrintTexts();

    CStatic m_labels[fileinfo::kLineFields];
    CFileInfoEdit m_fields[fileinfo::kFieldCount];
    CButton m_stats;
    BOOL m_filling = FALSE;
    int m_charWidth = 8, m_lineHeight = 16, m_labelWidth = 104;
    HFONT m_printFont = nullptr;
    BOOL m_moreToPrint = FALSE;
};

class CFileInfoViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 32842; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 422; }
    UINT GetNameStringId() override { return 18188; }
    UINT GetAltResourceId() override { return 510; }
};

CFileInfoViewFactory& FileInfoViewFactory();

class CFileInfoViewFrame : public CChildFrame {
    DECLARE_DYNCREATE(CFileInfoViewFrame)
public:
    CFileInfoViewFrame();
};
