// The small dialog that asks for a gang's name and colour: the name typed, the colour shown in a
// swatch and changed through the colour picker. A new gang's default name is numbered by a count
// of the dialog's confirmations that lasts as long as the program.
#pragma once

#include "platform/mfc/Dialog.h"
#include "platform/mfc/String.h"

constexpr UINT kGangsDialog = 2434;
constexpr int kGangsName = 1921, kGangsPick = 1190, kGangsSwatch = 3;
constexpr UINT kGangsTitle = 17938, kGangsDefaultName = 17940;

class CGangsDialog : public CDialog {
public:
    // The default name from a format string with the count; the colour is given in and taken
    // back at OK.
    CGangsDialog(CWnd* parent, UINT formatId, COLORREF* colour);
    CGangsDialog(CWnd* parent, const CString& name, COLORREF* colour);

    CString GetName() const { return m_name; }
    COLORREF GetColour() const { return m_colour; }

    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    static int Counter();

private:
    COLORREF* m_out;
    COLORREF m_colour;
    CString m_name;
    bool m_nameTaken = false;
};

// Fills an owner-drawn swatch: the colour inside a one-pixel black frame.
void DrawColourSwatch(HDC dc, const RECT& r, COLORREF colour);
