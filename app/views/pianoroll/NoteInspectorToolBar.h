// The main window's note inspector: a bar of five labelled fields (start time, pitch, velocity,
// duration, channel) that show what the active project's selected notes agree on, or a placeholder
// where they differ. A click on a field opens an editor over it; the text typed there becomes one
// undoable change of the selected notes. A text the field cannot read is given back to the user
// in the editor to correct.
#pragma once

#include "app/views/pianoroll/NoteInspector.h"
#include "foundation/FakeEdit.h"
#include "foundation/props/TimeHost.h"
#include "platform/mfc/Controls.h"
#include "ui/framework/bars/FlatBar.h"
#include "ui/framework/dialogs/OurToolTipCtrl.h"

class CFenwirthDoc;

class CNoteInspectorToolBar : public CFlatBar, private ITimePropertyHostProvider {
public:
    static constexpr UINT kFirstField = 2102;
    static constexpr UINT kFirstLabelString = 18423;

    CNoteInspectorToolBar();
    ~CNoteInspectorToolBar() override;

    void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    const NoteInspectorValues& GetValues() const { return m_values; }
    CString GetFieldText(InspectorField field);

protected:
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnSize(UINT type, int cx, int cy);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    ITimePropertyHost* GetTimePropertyHost() override;
    static CFenwirthDoc* ActiveDocument();
    // Fields laid out in the separator's rectangle, from left to right.
    void LayoutFields();
    void Refresh();
    void EditField(InspectorField field);
    BOOL CanEdit(InspectorField field);

    CStatic m_labels[kInspectorFields];
    CFakeEdit m_fields[kInspectorFields];
    int m_labelWidths[kInspectorFields] = {};
    int m_fontHeight = 8;
    COurToolTipCtrl m_tips;
    NoteInspectorValues m_values;
    BOOL m_enabled = TRUE;
    BOOL m_editing = FALSE;
};
