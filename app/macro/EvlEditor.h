// The macro editor: a document holding one macro text, a plain edit view with a fixed-pitch font,
// automatic indentation and parenthesis matching, and its frame with the Run, Record and Stop
// buttons. Macro files (".evl") open in it; it runs its text on a project window.
#pragma once

#include "platform/mfc/Controls.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/GdiObject.h"
#include <string>

#include "platform/mfc/ToolBar.h"
#include "ui/framework/bars/FlatBar.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/ChildFrame.h"

constexpr UINT kCmdEvlRun = 0x80C9, kCmdEvlStop = 0x80CA, kCmdEvlRecord = 0x80CB;

namespace evleditor {

// The text a new macro starts with; its "NIL" is selected so typing replaces it.
const WCHAR* NewMacroText();
constexpr int kPlaceholderStart = 11, kPlaceholderEnd = 14;
// The position of the "(" that the ")" just before `caret` closes, or -1 when none does.
// Parentheses in strings and comments count like any other.
int MatchingOpen(const CString& text, int caret);
// The leading blanks and tabs of a line.
CString Indentation(const WCHAR* line, int length);
// The text as the file's bytes (code page 1252, no terminator); FALSE when a character has no
// byte in that code page.
BOOL EncodeMacroText(const CString& text, std::string* bytes);

}  // namespace evleditor

class CEvlDoc : public CDocument {
    DECLARE_DYNCREATE(CEvlDoc)
public:
    CEvlDoc();
    const CString& GetText() const { return m_text; }
    void SetText(const CString& text) { m_text = text; }
    void Serialize(CArchive& ar) override;
    BOOL OnSaveDocument(LPCWSTR path) override;

private:
    CString m_text;
};

class CEvlView;

// The view's edit control: typed characters go to the view first.
class CEvlEdit : public CEdit {
    DECLARE_DYNAMIC(CEvlEdit)
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class CEvlView : public CView {
    DECLARE_DYNCREATE(CEvlView)
public:
    CEvlView();
    ~CEvlView() override;
    CEvlDoc* GetEvlDocument() const { return dynamic_cast<CEvlDoc*>(GetDocument()); }
    // TRUE when the view took the character itself.
    BOOL OnEditChar(WCHAR ch);
    // Selects the "(" that a ")" just typed closes for the flash time, or beeps without one.
    void FlashMatchingOpen();
    void OnDraw(CDC*) override {}
    void OnInitialUpdate() override;
    void OnUpdate(CView*, LPARAM, CObject*) override {}
    void OnActivateView(BOOL bActivate, CView* pActivateView, CView* pDeactiveView) override;
    void SetTitle();
    CEdit& Edit() { return m_edit; }
    // A recorded line at the caret, on a line of its own.
    void InsertRecordedLine(const CString& line);

protected:
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnSize(UINT nType, int cx, int cy);
    void OnSetFocus(CWnd* pOldWnd);
    void OnEditChange();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnRun();
    void OnUpdateRun(CCmdUI* ui);
    void OnRecord();
    void OnUpdateRecord(CCmdUI* ui);
    void OnStop();
    void OnUpdateStop(CCmdUI* ui);
    DECLARE_MESSAGE_MAP()

private:
    CEvlEdit m_edit;
    CFont m_font;
    int m_tabSize = 2;
    int m_kissTime = 350;
};

class CEvlViewFrame : public CChildFrame {
    DECLARE_DYNCREATE(CEvlViewFrame)
public:
    CEvlViewFrame();
    // The view sets the title itself.
    void OnUpdateFrameTitle(BOOL) override {}
    // The bar's buttons go to this frame's view even while another window is active (Stop is
    // pressed while the project's window is in front).
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

protected:
    int OnCreate(LPCREATESTRUCT lpcs);
    DECLARE_MESSAGE_MAP()

private:
    CFlatBar m_toolbar;
};

// Macro documents: new ones and files ending in ".evl".
class CEvlDocTemplate : public CMultiDocTemplate {
public:
    CEvlDocTemplate();
    Confidence MatchDocType(LPCWSTR path, CDocument*& match) override;
};

// The view in record mode, or none.
CEvlView* EvlGetRecordingView();
// A command the user ran from its menu, written as its macro line into the recording editor;
// what a running macro does is not recorded.
class CFenwCommand;
void EvlRecordCommand(CFenwCommand* command);
// The same in two steps: the command's line while an editor records (else empty), then the line
// written once the command's step stands.
CString EvlLineToRecord(CFenwCommand* command);
void EvlRecordLine(const CString& line);
// A menu command the main frame ran: the transport's and the track states that
// have a macro word and no dialog are written as that bare word, which runs the same command.
void EvlRecordMenuCommand(UINT commandId);
