// The transport's toolbars with two time fields between their strip's buttons, each field showing
// a time of the transport project and, clicked, editing it in place (Tab from the first goes on
// to the second). A text that names no such time (a beat or tick beyond its measure) is refused
// and the time kept. These edits are settings of the transport, not steps of the undo history.
//   loop: the loop's start and end; a start at or after the end moves the end one tick after
//     it, an end before the start moves the start onto it.
//   record: the From and Thru times; a From after the Thru moves the Thru onto it, a Thru before
//     the From moves the From onto it.
#pragma once

#include "app/StripToolBar.h"
#include "foundation/FakeEdit.h"
#include "foundation/props/TimeHost.h"

class CSeq;
class CTransportCommands;

class CTimeFieldsToolBar : public CStripToolBar, private ITimePropertyHostProvider {
public:
    static constexpr UINT kFirstField = 1200, kSecondField = 1201;

    ~CTimeFieldsToolBar() override;

    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    CString GetFieldText(UINT id);

protected:
    CTimeFieldsToolBar(UINT toolbarResource, UINT firstTip, UINT secondTip);
    // The field's time (0 first, 1 second) in whole ticks.
    virtual LONG FieldTicks(CSeq* project, int field) = 0;
    // The time typed into the field, confirmed.
    virtual void Commit(CSeq* project, int field, LONG ticks) = 0;
    static CTransportCommands* Transport();

    int OnCreate(LPCREATESTRUCT lpcs);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnUpdateField(CCmdUI* ui);
    DECLARE_MESSAGE_MAP()

private:
    ITimePropertyHost* GetTimePropertyHost() override;
    // While the transport plays, the project it plays; else the active document's.
    static CSeq* TransportProject();
    void Refresh();
    // FALSE when the edit was cancelled or nothing could be edited.
    BOOL EditField(UINT id);

    UINT m_tips[2];
    CFakeEdit m_fields[2];
    BOOL m_editing = FALSE;
};

class CToolBarLoop : public CTimeFieldsToolBar {
public:
    static constexpr UINT kToolbarResource = 390;
    CToolBarLoop() : CTimeFieldsToolBar(kToolbarResource, 16471, 16472) {}

private:
    LONG FieldTicks(CSeq* project, int field) override;
    void Commit(CSeq* project, int field, LONG ticks) override;
};

class CToolBarRecord : public CTimeFieldsToolBar {
public:
    static constexpr UINT kToolbarResource = 364;
    CToolBarRecord() : CTimeFieldsToolBar(kToolbarResource, 16474, 16475) {}

private:
    LONG FieldTicks(CSeq* project, int field) override;
    void Commit(CSeq* project, int field, LONG ticks) override;
};
