// The PDF printer (Printer.h): a DC drawing into a page picture, cairo's PDF surface for the file.
#include "platform/gdi/Printer.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/GdiInternal.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"

namespace gdi {

struct PrintJob {
    std::string path, partial;  // the file, and the one written beside it until EndDoc
    GdiPrintSink sink;  // with a write function, the document goes there
    DWORD sinkError = 0;  // the first failed write's error
    int dpi = 0;
    double inchesWide = 8.5, inchesHigh = 11.0;  // the paper
    Bitmap* page = nullptr;
    cairo_surface_t* pdf = nullptr;
    bool inPage = false;
    struct Text {
        std::string utf8;
        RECT bounds;
    };
    std::vector<Text> texts;  // drawn on the page being printed
};

namespace {

cairo_status_t writeToSink(void* closure, const unsigned char* data, unsigned int length) {
    auto* job = static_cast<PrintJob*>(closure);
    if (job->sinkError) return CAIRO_STATUS_WRITE_ERROR;
    if (job->sink.write(job->sink.context, data, length)) return CAIRO_STATUS_SUCCESS;
    job->sinkError = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
    return CAIRO_STATUS_WRITE_ERROR;
}

// The error of a document whose surface failed: the sink's own when it refused a write.
void setWriteError(const PrintJob* job) { SetLastError(job->sinkError ? job->sinkError : ERROR_WRITE_FAULT); }

// True when the file is in its place (with `keep`); the last error set when it was to be kept
// and is not.
bool closeFile(PrintJob* job, bool keep) {
    if (!job->pdf) return false;
    cairo_surface_finish(job->pdf);
    const bool ok = cairo_surface_status(job->pdf) == CAIRO_STATUS_SUCCESS && !job->sinkError;
    cairo_surface_destroy(job->pdf);
    job->pdf = nullptr;
    if (job->sink.write) {
        if (keep && !ok) setWriteError(job);
        return job->sink.close(job->sink.context, keep && ok) && keep && ok;
    }
    if (keep && ok && std::rename(job->partial.c_str(), job->path.c_str()) == 0) return true;
    std::remove(job->partial.c_str());
    if (keep) setWriteError(job);
    return false;
}

enum class Stage { Any, NoDocument, Document, Page };

// The job of a printer DC at the stage a call needs; null, with the error set, otherwise.
PrintJob* jobAt(HDC h, Stage need) {
    DC* dc = lookupDC(h);
    if (!dc || !dc->job) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    PrintJob* job = dc->job;
    const Stage now = !job->pdf ? Stage::NoDocument : job->inPage ? Stage::Page : Stage::Document;
    if (need != Stage::Any && need != now) {
        SetLastError(ERROR_INVALID_PARAMETER);  // out of order: one document, one page at a time
        return nullptr;
    }
    return job;
}

}  // namespace

void printerTextDrawn(DC* dc, const char16_t* s, int n, POINT, RECT bounds, COLORREF) {
    if (!dc->job->inPage) return;
    dc->job->texts.push_back({::Utf16ToUtf8(std::u16string_view(s, static_cast<size_t>(n))), bounds});
}

int printerDeviceCaps(const DC* dc, int index, bool* known) {
    *known = true;
    const PrintJob* job = dc->job;
    switch (index) {
        case TECHNOLOGY: return DT_RASPRINTER;
        case LOGPIXELSX:
        case LOGPIXELSY: return job->dpi;
        case HORZRES:
        case PHYSICALWIDTH: return job->page->width;
        case VERTRES:
        case PHYSICALHEIGHT: return job->page->height;
        case PHYSICALOFFSETX:
        case PHYSICALOFFSETY: return 0;
        case HORZSIZE: return static_cast<int>(job->inchesWide * 25.4 + 0.5);
        case VERTSIZE: return static_cast<int>(job->inchesHigh * 25.4 + 0.5);
    }
    *known = false;
    return 0;
}

void deletePrintJob(PrintJob* job) {
    closeFile(job, false);
    DeleteObject(handleAs<HBITMAP>(job->page));
    delete job;
}

}  // namespace gdi

using namespace gdi;

namespace {

HDC createPrinter(const char* path, const GdiPrintSink* sink, int dpi, GdiPaper paper) {
    GDI_LOCK;
    const double wide = paper == GdiPaper::A4 ? 210 / 25.4 : 8.5, high = paper == GdiPaper::A4 ? 297 / 25.4 : 11.0;
    Bitmap* page = createBitmap(static_cast<int>(wide * dpi), static_cast<int>(high * dpi), false);
    if (!page) return nullptr;
    DC* dc = newDC(DCKind::Printer, page);
    if (!dc) {
        DeleteObject(handleAs<HBITMAP>(page));
        return nullptr;
    }
    dc->job = new PrintJob;
    if (sink) dc->job->sink = *sink;
    if (path) {
        dc->job->path = path;
        dc->job->partial = std::string(path) + ".part";
    }
    dc->job->dpi = dpi;
    dc->job->inchesWide = wide;
    dc->job->inchesHigh = high;
    dc->job->page = page;
    return handleAs<HDC>(dc);
}

}  // namespace

HDC GdiCreatePdfPrinterDC(const char* path, int dpi, GdiPaper paper) {
    if (!path || !*path || dpi < 72 || dpi > 300) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return createPrinter(path, nullptr, dpi, paper);
}

HDC GdiCreatePdfPrinterDCForSink(const GdiPrintSink& sink, int dpi, GdiPaper paper) {
    if (!sink.write || !sink.close || dpi < 72 || dpi > 300) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return createPrinter(nullptr, &sink, dpi, paper);
}

int StartDocW(HDC h, const DOCINFOW*) {
    GDI_LOCK;
    PrintJob* job = jobAt(h, Stage::NoDocument);
    if (!job) return SP_ERROR;
    job->sinkError = 0;
    cairo_surface_t* pdf = nullptr;
    if (job->sink.write) {
        pdf = cairo_pdf_surface_create_for_stream(writeToSink, job, job->inchesWide * 72, job->inchesHigh * 72);
    } else {
        // A partial file a killed run left (or a link put in its place) is not written through.
        std::remove(job->partial.c_str());
        pdf = cairo_pdf_surface_create(job->partial.c_str(), job->inchesWide * 72, job->inchesHigh * 72);
    }
    if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS || job->sinkError) {
        cairo_surface_destroy(pdf);
        if (job->sink.write) {
            const DWORD error = job->sinkError ? job->sinkError : ERROR_WRITE_FAULT;
            job->sink.close(job->sink.context, FALSE);
            SetLastError(error);
        } else {
            std::remove(job->partial.c_str());
            SetLastError(ERROR_ACCESS_DENIED);
        }
        return SP_ERROR;
    }
    job->pdf = pdf;
    return 1;
}

int StartPage(HDC h) {
    GDI_LOCK;
    PrintJob* job = jobAt(h, Stage::Document);
    if (!job) return SP_ERROR;
    for (int y = 0; y < job->page->height; ++y) std::fill_n(job->page->row(y), job->page->width, 0x00FFFFFFu);
    job->texts.clear();
    job->inPage = true;
    return 1;
}

int EndPage(HDC h) {
    GDI_LOCK;
    PrintJob* job = jobAt(h, Stage::Page);
    if (!job) return SP_ERROR;
    job->inPage = false;
    cairo_t* cr = cairo_create(job->pdf);
    cairo_scale(cr, 72.0 / job->dpi, 72.0 / job->dpi);
    cairo_surface_t* picture = cairo_image_surface_create_for_data(
        job->page->top, CAIRO_FORMAT_RGB24, job->page->width, job->page->height, job->page->stride);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(picture);
    // The text over the picture, where it was drawn, too faint to see; stretched or squeezed to
    // the width it took there, so that a reader of the file finds each word where its ink is.
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgba(cr, 0, 0, 0, 1.0 / 255);
    for (const PrintJob::Text& t : job->texts) {
        const double height = std::max<LONG>(1, t.bounds.bottom - t.bounds.top);
        cairo_set_font_size(cr, height * 0.8);
        cairo_text_extents_t extents{};
        cairo_text_extents(cr, t.utf8.c_str(), &extents);
        const double width = t.bounds.right - t.bounds.left;
        cairo_save(cr);
        cairo_translate(cr, t.bounds.left, t.bounds.top + height * 0.8);
        if (extents.x_advance > 0 && width > 0) cairo_scale(cr, width / extents.x_advance, 1.0);
        cairo_move_to(cr, 0, 0);
        cairo_show_text(cr, t.utf8.c_str());
        cairo_restore(cr);
    }
    job->texts.clear();
    cairo_destroy(cr);
    cairo_surface_show_page(job->pdf);
    if (cairo_surface_status(job->pdf) != CAIRO_STATUS_SUCCESS || job->sinkError) {
        setWriteError(job);
        return SP_ERROR;
    }
    return 1;
}

int EndDoc(HDC h) {
    GDI_LOCK;
    PrintJob* job = jobAt(h, Stage::Document);
    if (!job) return SP_ERROR;
    if (!closeFile(job, true)) return SP_ERROR;
    return 1;
}

int AbortDoc(HDC h) {
    GDI_LOCK;
    PrintJob* job = jobAt(h, Stage::Any);
    if (!job) return SP_ERROR;
    job->inPage = false;
    job->texts.clear();
    closeFile(job, false);
    return 1;
}
