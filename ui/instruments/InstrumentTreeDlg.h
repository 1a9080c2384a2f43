// The instrument definition editor: instruments on the left, name lists and bank-select methods
// on the right. Edits act on the live definitions; OK writes MASTER.INS, Cancel puts back what
// the definitions were when the editor opened.
#pragma once

#include "platform/mfc/Dialog.h"
#include "ui/instruments/DefinitionsSnapshot.h"
#include "ui/instruments/EditorContext.h"

class CInstrument;
class CTreeViewNode;

class CInstrumentTreeDlg : public CDialog {
public:
    CInstrumentTreeDlg(InstrumentEditorServices& services, CInstrument* select, CWnd* parent);
    INT_PTR DoModal() override;

    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    InstrumentEditorContext& Context() { return m_context; }

    static constexpr UINT kFirstNodeCommand = 10008;

private:
    void BuildRootNodes();
    void SelectInstrumentNode();
    void ContextMenu(POINT screen);
    bool RunCommand(UINT id);
    void TreeKey(HWND tree, UINT vk);
    void EndLabelEdits(bool keep);
    void Rebuild();
    HWND FocusedTree() const;

    InstrumentEditorContext m_context;
    CInstrument* m_select;
    struct _IMAGELIST* m_images = nullptr;
    DefinitionsSnapshot m_snapshot;
};
