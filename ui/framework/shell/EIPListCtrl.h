// A report list whose cells are edited in place: one cell of the focused row is current; columns
// choose from a menu, press a cell button or toggle, and rows are dragged to a new place. What an
// action means is the host's: the control draws, tracks the current cell and reports.
#pragma once

#include <map>
#include <vector>

#include "platform/mfc/CommonControls.h"
#include "platform/mfc/String.h"

class CProperty;
class ITimePropertyHostProvider;

class CEIPListCtrl : public CListCtrl {
public:
    struct ColumnType {
        int kind = 5;
        int activation = 5;
    };
    struct CellRef {
        int row = -1;
        int column = -1;
        int choice = -1;
    };

    class IHost {
    public:
        virtual ~IHost() = default;
        virtual void OnChoice(UINT id, const CellRef& cell) = 0;
        virtual void GetChoices(UINT id, CellRef& cell, std::vector<CString>& choices) = 0;
        virtual void OnCellButton(UINT id, const CellRef& cell) = 0;
        virtual void OnMoveRow(UINT id, int source, int target) = 0;
        virtual void OnKeyDown(UINT id, UINT key, const CellRef& cell) = 0;
        virtual void OnKeyUp(UINT id, UINT key, const CellRef& cell) = 0;
        virtual void OnToggle(UINT id, const CellRef& cell) = 0;
        virtual void OnChoiceDone() = 0;
    };

    // Triggers the control produces itself: double click, Space and the host's Enter; F2.
    static constexpr int kTriggerActivate = 5;
    static constexpr int kTriggerF2 = 2;
    static constexpr UINT kImagesBitmap = 16024;
    static constexpr COLORREF kCurrentFill = 0x80FFFF;
    static constexpr COLORREF kSelectedFill = 0xC8C8C8;
    static constexpr COLORREF kReadOnlyFill = 0xE6E6E6;

    explicit CEIPListCtrl(IHost* host);
    ~CEIPListCtrl() override;

    void SetColumnType(int column, int kind, int activation);
    void SetCellReadOnly(int row, int column, BOOL readOnly);
    BOOL IsCellReadOnly(int row, int column) const;
    void SetCheckState(int row, int column, int state);
    int GetCheckState(int row, int column) const;
    void SetCurrentColumn(int column);
    int GetCurrentColumn() const { return m_currentColumn; }
    // Shift+Space goes to the host's OnKeyDown (an audition, say) instead of starting an edit.
    void SetShiftSpaceToHost(BOOL on) { m_shiftSpaceToHost = on; }
    int GetFocusedRow() const;
    void GetCellRect(int row, int column, RECT* rect);
    UINT GetRowState(int row) const;
    BOOL IsRowSelected(int row) const;
    void DeselectAll();
    int GetDragSource() const { return m_dragSource; }
    int GetDragTarget() const { return m_dragTarget; }
    const CString& GetEditText() const { return m_editText; }

    void Activate(int trigger);
    void EditCurrentCell();
    void ChooseFromList();
    void PressCellButton();
    void ToggleCell();
    BOOL EditCell(CProperty& property, ITimePropertyHostProvider* context);

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    BOOL m_menuColumnBreaks = TRUE;

protected:
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDblClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
    void OnListKeyDown(NMHDR* pNMHDR, LRESULT* pResult);
    void OnBeginDrag(NMHDR* pNMHDR, LRESULT* pResult);

private:
    const ColumnType* TypeOf(int column) const;
    int ColumnCount() const;
    CellRef CurrentCell() const;
    // The row and column under a client point; row -1 off the rows.
    void CellAt(POINT pt, int* row, int* column);
    void InvalidateCell(int row, int column);

    IHost* m_host;
    std::map<int, ColumnType> m_columnTypes;
    std::vector<std::pair<int, int>> m_readOnly;
    struct CheckState {
        int row, column, state;
    };
    std::vector<CheckState> m_checkStates;
    int m_currentColumn = -1;
    BOOL m_shiftSpaceToHost = FALSE;
    int m_dragSource = -1;
    int m_dragTarget = -1;
    CString m_editText;
    RECT m_cellRect{};

    DECLARE_MESSAGE_MAP()
};
