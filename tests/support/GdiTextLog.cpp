#include "tests/support/GdiTextLog.h"

#include <map>
#include <mutex>
#include <type_traits>

#include "platform/gdi/Surface.h"
#include "platform/win/Errors.h"
#include "tests/support/NextDefinition.h"

namespace {

// Drawn text arrives with the drawing lock held, so the recorder calls no drawing function while
// it holds its own lock.
class Recorder {
public:
    void textDrawn(HDC dc, HWND window, const GdiTextRecord& text) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::shared_ptr<GdiTextLog>& log = m_dcs[dc];
        if (!log) log = window ? windowLog(window) : std::make_shared<GdiTextLog>();
        for (GdiTextLog* to : {log.get(), m_all.get()}) {
            auto& recs = to->records;
            if (recs.size() >= GdiTextLog::kMaxRecords) recs.erase(recs.begin(), recs.begin() + recs.size() / 2);
            recs.push_back(text);
        }
    }
    void dcDeleted(HDC dc) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_dcs.erase(dc);
    }

    std::shared_ptr<GdiTextLog> dcLog(HDC dc, HWND window) {
        std::lock_guard<std::mutex> guard(m_lock);
        std::shared_ptr<GdiTextLog>& log = m_dcs[dc];
        if (!log) log = window ? windowLog(window) : std::make_shared<GdiTextLog>();
        return log;
    }
    void setDcLog(HDC dc, std::shared_ptr<GdiTextLog> log) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_dcs[dc] = std::move(log);
    }
    std::shared_ptr<GdiTextLog> all() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_all;
    }
    std::shared_ptr<GdiTextLog> forWindow(HWND window) {
        std::lock_guard<std::mutex> guard(m_lock);
        return windowLog(window);
    }

private:
    // With m_lock held.
    std::shared_ptr<GdiTextLog>& windowLog(HWND window) {
        std::shared_ptr<GdiTextLog>& log = m_windows[window];
        if (!log) log = std::make_shared<GdiTextLog>();
        return log;
    }

    std::mutex m_lock;
    std::map<HDC, std::shared_ptr<GdiTextLog>> m_dcs;
    std::map<HWND, std::shared_ptr<GdiTextLog>> m_windows;  // window handles are not reused
    std::shared_ptr<GdiTextLog> m_all = std::make_shared<GdiTextLog>();
};

Recorder& recorder() {
    static Recorder* r = new Recorder;  // never destroyed: DCs may still draw at exit
    return *r;
}

using TextDrawnFn = bool (*)(HDC, HWND, const char16_t*, int, POINT, RECT, COLORREF);
using DeleteDCFn = BOOL (*)(HDC);
// The mangled names below spell these types.
static_assert(std::is_same_v<decltype(&GdiTextDrawn), TextDrawnFn>);
static_assert(std::is_same_v<decltype(&DeleteDC), DeleteDCFn>);

// The drawing layer's own definitions, which the ones below take the place of (this file is
// linked because a test reads a log).
TextDrawnFn libraryTextDrawn() {
    static const TextDrawnFn fn = talvotest::NextDefinition<TextDrawnFn>(
        "_Z12GdiTextDrawnP5HDC__P6HWND__PKDsi8tagPOINT7tagRECTj", "GdiTextDrawn");
    return fn;
}
DeleteDCFn libraryDeleteDC() {
    static const DeleteDCFn fn = talvotest::NextDefinition<DeleteDCFn>("_Z8DeleteDCP5HDC__", "DeleteDC");
    return fn;
}
// Looked up before main, outside the drawing lock, unless something draws first.
const bool g_lookedUp = (libraryTextDrawn(), libraryDeleteDC(), true);

bool isDC(HDC dc) {
    DWORD type = GetObjectType(dc);
    if (type == OBJ_DC || type == OBJ_MEMDC) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

}  // namespace

bool GdiTextDrawn(HDC dc, HWND window, const char16_t* text, int length, POINT origin, RECT bounds, COLORREF color) {
    // A DrawState's scratch DC takes the text and reports it again on the DC it draws on.
    if (libraryTextDrawn()(dc, window, text, length, origin, bounds, color)) return true;
    if (length > 0)
        recorder().textDrawn(dc, window, GdiTextRecord{std::u16string(text, static_cast<size_t>(length)), origin, bounds, color});
    return false;
}

BOOL DeleteDC(HDC dc) {
    if (!libraryDeleteDC()(dc)) return FALSE;
    recorder().dcDeleted(dc);  // a later DC with this handle starts a log of its own
    return TRUE;
}

bool GdiTextLog::contains(const std::u16string& part) const {
    for (const auto& r : records)
        if (r.text.find(part) != std::u16string::npos) return true;
    return false;
}

std::u16string GdiTextLog::joined() const {
    std::u16string s;
    for (const auto& r : records) {
        if (!s.empty()) s += u'\n';
        s += r.text;
    }
    return s;
}

std::shared_ptr<GdiTextLog> GdiGetTextLog(HDC dc) {
    if (!isDC(dc)) return nullptr;
    return recorder().dcLog(dc, GdiGetDCWindow(dc));
}

BOOL GdiSetTextLog(HDC dc, std::shared_ptr<GdiTextLog> log) {
    if (!isDC(dc)) return FALSE;
    recorder().setDcLog(dc, std::move(log));
    return TRUE;
}

std::shared_ptr<GdiTextLog> GdiWindowTextLog(HWND window) { return recorder().forWindow(window); }

std::shared_ptr<GdiTextLog> GdiProgramTextLog() { return recorder().all(); }
