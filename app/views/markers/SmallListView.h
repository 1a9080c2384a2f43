// What the markers and meter/key views share: a view over one list of the project's entries with
// its bar in the frame above, Enter, Insert and Delete in the list asking for the view's commands,
// the list's double click and selection handed to the view, and the saved state that is only where
// the frame stands.
#pragma once

#include "app/views/ViewPlacementRecord.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/View.h"
#include "ui/framework/bars/FlatBar.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"

class CFenwirthDoc;

// The font of the small list views, and its character's width and height.
HFONT SmallListFont();
int SmallListCharX();
int SmallListCharY();

class CSmallListView : public CView, public CAppView {
    DECLARE_DYNAMIC(CSmallListView)
public:
    static constexpr UINT kListId = 0xE901, kCmdEditDelete = 32800;
    // The commands Enter, Insert and Delete ask for.
    CSmallListView(int key, UINT enter, UINT insert, UINT del);

    // "<project> - <the view's name>".
    void GetViewTitle(CString& title) override;
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CFenwirthDoc* GetProjectDocument() const;
    // The transport plays: the now time stays where it is.
    BOOL Playing() const;
    virtual void DeleteSelected() = 0;
    virtual void EditSelected() = 0;

    void OnDestroy();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnSetFocus(CWnd* old);
    // The program's Delete key comes as Edit > Delete: here it deletes the selected lines, never
    // the events of the time range they select.
    void OnEditDelete();
    void OnUpdateAlways(CCmdUI* ui) { ui->Enable(TRUE); }

protected:
    // The bar and the list (named for what reads the windows from outside), the view registered
    // for its project; FALSE when one cannot be made.
    BOOL CreateParts(CListBox* list, DWORD listStyle, UINT bar, const UINT (&images)[5], LPCWSTR barName,
                     LPCWSTR listName);
    // The frame sized for a client of this many pixels, unless maximised.
    void SizeFrameToClient(int width, int height);
    // The list's selection changed by the user.
    virtual void OnListSelectionChange() = 0;
    virtual CPlacementCache& Placements() = 0;

    CListBox* m_listWnd = nullptr;
    CFlatBar m_toolbar;
    BOOL m_filling = FALSE;
    DECLARE_MESSAGE_MAP()

private:
    UINT m_enter, m_insert, m_delete;
};

// A small list view's factory: its own block at a bounded size, and a bare placement of older
// layouts under any other type.
class CSmallListViewFactory : public CAppViewFactory {
public:
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;
};
