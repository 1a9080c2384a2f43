// Flows the windowless controls of a strip into its title band and the body below it, line by
// line: a control stays in the band while it fits there, else goes on the body's current line,
// else starts a new one; a control that falls below the body is hidden.
#pragma once

#include <vector>

#include "platform/gdi/Gdi.h"

class CNWControl;

class CTVLayoutMgr {
public:
    // The gap between controls and the margin a body line starts at.
    static constexpr int kGap = 3, kMargin = 4;

    CTVLayoutMgr();
    virtual ~CTVLayoutMgr() = default;

    // The unit width (eight average characters of the strip font) and the font's height.
    static int UnitWidth();
    static int FontHeight();
    // The most units n with n x U + (n - 1) x G < width: parity 2 any n, 1 odd n only, else even
    // n only; -1 (odd) or -2 (even) when not even the smallest such n fits.
    static int UnitsThatFit(int width, int parity, int unit = UnitWidth());
    static BOOL FitsVertically(const CNWControl* control, const RECT& rect);
    static void NewLine(int height, int advance, POINT* pen, RECT* body);
    static BOOL BodyTakesRow(const RECT* body, int fontHeight = FontHeight());
    // The widths and gaps of the controls (the shown ones only unless all), less one gap.
    static int GroupWidth(const std::vector<CNWControl*>& controls, int gap, BOOL all);
    // Places the controls from the pen on: in the header while they fit, else on the body's lines.
    void FlowControls(POINT* pen, RECT* header, RECT* body, const std::vector<CNWControl*>& controls, int gap,
                      int advance, BOOL stretchFirst, BOOL noWrap);
    // "TVWidgetsStickInHeader": controls go into the header even when the body has room.
    static BOOL PacksHeader();
};
