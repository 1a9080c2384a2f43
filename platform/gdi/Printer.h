// The printer of this system: a DC whose document goes into a PDF file. Pages are drawn like any
// DC's, into a page-sized picture at the printer's resolution; each page ends up in the file as
// that picture, with the text drawn on it laid over it (all but invisible) so that the file's text
// can be searched, copied and read back.
#pragma once

#include "platform/gdi/Gdi.h"

struct DOCINFOW {
    int cbSize;
    LPCWSTR lpszDocName;
    LPCWSTR lpszOutput;
    LPCWSTR lpszDatatype;
    DWORD fwType;
};

#define SP_ERROR (-1)
#define DT_RASPRINTER 2
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113

// The paper the pages are: Letter (8.5 x 11 inches) or A4 (210 x 297 mm).
enum class GdiPaper { Letter, A4 };

// Pages of `paper` at `dpi` (72..300) for a PDF at `path` (UTF-8). The file is
// written beside the path and put in its place whole at EndDoc: an aborted document, or a DC
// deleted before EndDoc, leaves whatever was at the path as it was. Null with
// ERROR_INVALID_PARAMETER for a bad resolution or an empty path.
HDC GdiCreatePdfPrinterDC(const char* path, int dpi, GdiPaper paper = GdiPaper::Letter);

// Where a printer's document goes in place of a file of its own: `write` takes its bytes in
// order (FALSE, the thread's last error set, when they could not be written); `close` ends the
// document, kept or dropped, and says whether it is in place (the last error set when not).
// Called only between StartDoc and EndDoc or AbortDoc (or the DC's deletion).
struct GdiPrintSink {
    void* context = nullptr;
    BOOL (*write)(void* context, const void* data, UINT count) = nullptr;
    BOOL (*close)(void* context, BOOL keep) = nullptr;
};
// The same printer writing its document into `sink`. A failed write ends the document: the
// page or document call it fell in returns SP_ERROR with the sink's last error.
HDC GdiCreatePdfPrinterDCForSink(const GdiPrintSink& sink, int dpi, GdiPaper paper = GdiPaper::Letter);

int StartDocW(HDC dc, const DOCINFOW* info);
int StartPage(HDC dc);
int EndPage(HDC dc);
int EndDoc(HDC dc);
int AbortDoc(HDC dc);
