// The marker picker: a list of fixed project times (now, start, end, From, Thru, punch, loop)
// followed by the project's markers; OK or a double click takes the chosen line's time.
#pragma once

#include <vector>

#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

class CFenwirthDoc;

constexpr UINT kMarkerPickDialog = 16059;
constexpr int kMarkerPickList = 16060;
// Texts of the fixed lines, in line order.
constexpr UINT kFirstFixedPickText = 16206;
constexpr int kFixedPickLines = 9;

struct MarkerPickLine {
    BOOL locked = FALSE;
    LONGLONG time = 0;  // fixed-point ticks
    CString text;
};

// The nine fixed lines, then one per marker in map order.
std::vector<MarkerPickLine> CollectMarkerPickLines(CFenwirthDoc* doc);

// Fixed-point ticks to whole ticks, half a tick rounding up.
LONG FixedToWholeTicks(LONGLONG fixed);

class CMarkerPickDlg : public CDialog {
public:
    CMarkerPickDlg(CFenwirthDoc* doc, CWnd* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // FALSE while no line was chosen; else the chosen time in fixed-point ticks.
    BOOL GetPickedTime(LONGLONG* time) const {
        if (m_chosen && time) *time = m_picked;
        return m_chosen;
    }

protected:
    void OnDoubleClick() { OnOK(); }
    DECLARE_MESSAGE_MAP()

private:
    void DrawLine(const DRAWITEMSTRUCT& item);

    CFenwirthDoc* m_doc;
    std::vector<MarkerPickLine> m_lines;
    LONGLONG m_picked = 0;
    BOOL m_chosen = FALSE;
};

// TRUE with *time (fixed-point ticks) when a line was chosen; the parent gets the focus back.
BOOL PickTimeFromMarkers(CFenwirthDoc* doc, CWnd* parent, LONGLONG* time);
