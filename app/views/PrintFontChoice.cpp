#include "app/views/PrintFontChoice.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Printer.h"
#include "platform/user/CommDlg.h"

namespace {
constexpr int kPrinterDpi = 150;  // the project's PDF printer
}

BOOL ChoosePrinterFixedFont(HWND owner, LOGFONTW& font, int& points) {
    // Nothing is written through this DC: it only answers the printer's resolution.
    HDC printer = GdiCreatePdfPrinterDC("unused.pdf", kPrinterDpi);
    const int dpi = printer ? GetDeviceCaps(printer, LOGPIXELSY) : kPrinterDpi;
    // The dialog reads a printer font's height at the printer's resolution.
    LOGFONTW chosen = font;
    chosen.lfHeight = -MulDiv(points, dpi, 72);
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.hwndOwner = owner;
    cf.hDC = printer;
    cf.lpLogFont = &chosen;
    cf.iPointSize = points * 10;
    cf.nFontType = PRINTER_FONTTYPE;
    cf.Flags = CF_SCREENFONTS | CF_PRINTERFONTS | CF_INITTOLOGFONTSTRUCT | CF_NOVECTORFONTS | CF_NOSIMULATIONS |
               CF_FIXEDPITCHONLY | CF_WYSIWYG | CF_FORCEFONTEXIST | CF_SCALABLEONLY;
    BOOL made = FALSE;
    if (ChooseFontW(&cf) && cf.iPointSize >= 10) {
        chosen.lfHeight = -MulDiv(cf.iPointSize / 10, dpi, 72);
        // A face that cannot be made leaves the whole earlier choice in place.
        if (HFONT test = CreateFontIndirectW(&chosen)) {
            DeleteObject(test);
            font = chosen;
            points = cf.iPointSize / 10;
            made = TRUE;
        }
    }
    if (printer) DeleteDC(printer);
    return made;
}
