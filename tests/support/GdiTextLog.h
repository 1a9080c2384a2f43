// The text each DC and each window drew, for tests that read what a view shows. Linking this
// puts the program's own GdiTextDrawn and DeleteDC in the drawing layer's place, for the whole
// test program; the shipping program keeps no such record.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/TextDrawn.h"

class GdiTextLog {
public:
    // A long-lived log drops its older half when it reaches this many records.
    static constexpr size_t kMaxRecords = 16384;
    std::vector<GdiTextRecord> records;
    void clear() { records.clear(); }
    // True when some record's text contains `part`.
    bool contains(const std::u16string& part) const;
    // All texts in drawing order, one per line.
    std::u16string joined() const;
};

// A DC's log, made when first asked for; the DCs of one window share the window's log. Null
// (ERROR_INVALID_HANDLE) for what is no DC.
std::shared_ptr<GdiTextLog> GdiGetTextLog(HDC dc);
// Gives a DC a log of the caller's (several DCs may share one).
BOOL GdiSetTextLog(HDC dc, std::shared_ptr<GdiTextLog> log);
// What every DC of a window drew (device coordinates of each DC).
std::shared_ptr<GdiTextLog> GdiWindowTextLog(HWND window);
// What every DC drew, those of no window too (a view's own back buffer, say).
std::shared_ptr<GdiTextLog> GdiProgramTextLog();
