// The skin painter of the program's dialogs and property pages: it hooks the dialog window,
// paints the background in the button-face colour, can draw the caption and frame itself with its
// own close button, and turns each label static followed (or preceded) by an etched line into one
// coloured header bar.
#pragma once

#include "platform/mfc/SubclassWnd.h"
#include "platform/win/Types.h"

class CWnd;
class COneBorderSkin;
class CTiler;

class CDialogPainter : public CJSubclassWnd {
public:
    CDialogPainter() = default;
    ~CDialogPainter() override;

    // Hooks the dialog (once), reads "NoCaptionDraw" (default 1) from the application's INI file
    // for a dialog that is not a tool window (0 lets the painter draw the caption and drops the
    // system menu), and builds the header bars. FALSE for a dialog without a window.
    BOOL Attach(CWnd* dialog);

    // Colours of every header bar.
    static void SetHeaderColors(COLORREF text, COLORREF background);
    static COLORREF HeaderTextColor();
    static COLORREF HeaderBackColor();

    // Where the painter's close button is, in window coordinates of the hooked dialog.
    RECT CloseButtonRect() const;
    BOOL DrawsCaption() const { return m_drawCaption; }
    // The header bars built by Attach.
    int HeaderBarCount() const { return m_headerBars; }

    // The painted header bar's window procedure.
    static LRESULT CALLBACK HeaderBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void BuildHeaderBars();
    void PaintFrame();
    void DrawCloseButton(BOOL pushed);
    BOOL IsPropertyPage() const;

    CWnd* m_dialog = nullptr;
    BOOL m_tracking = FALSE;
    BOOL m_pushed = FALSE;
    BOOL m_toolWindow = FALSE;
    BOOL m_drawCaption = FALSE;
    BOOL m_backgroundSkin = FALSE;
    COneBorderSkin* m_borderSkin = nullptr;
    CTiler* m_tiler = nullptr;
    int m_headerBars = 0;
};
