// The loop toolbar: its strip's buttons (loop on or off, loop to the selection) around two fields
// that show the transport project's loop start and end and, clicked, edit them in place. The
// loop's ends stay in order (a start at or after the end moves the end one tick after it, an end
// before the start moves the start onto it); Tab from the start goes on to the end. Loop edits
// are settings of the transport, not steps of the undo history.
#pragma once

#include "app/StripToolBar.h"
#include "foundation/FakeEdit.h"
#include "foundation/props/TimeHost.h"

class CSeq;
class CTransportCommands;

class CToolBarLoop : public CStripToolBar, private ITimePropertyHostProvider {
public:
    static constexpr UINT kToolbarResource = 390;
    static constexpr UINT kStartField = 1200, kEndField = 1201;

    CToolBarLoop() : CStripToolBar(kToolbarResource) {}
    ~CToolBarLoop() override;

    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    CString GetFieldText(UINT id);

protected:
    int OnCreate(LPCREATESTRUCT lpcs);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnUpdateField(CCmdUI* ui);
    DECLARE_MESSAGE_MAP()

private:
    ITimePropertyHost* GetTimePropertyHost() override;
    static CTransportCommands* Transport();
    // While the transport plays, the project it plays; else the active document's.
    static CSeq* TransportProject();
    void Refresh();
    // FALSE when the edit was cancelled or nothing could be edited.
    BOOL EditField(UINT id);

    CFakeEdit m_fields[2];
    BOOL m_editing = FALSE;
};
