#include "tests/support/GdiTextLog.h"

#include <map>
#include <mutex>

#include "platform/gdi/Surface.h"
#include "platform/win/Errors.h"

namespace {

// Reports arrive with the drawing lock held, so the recorder calls no drawing function while
// it holds its own lock.
class Recorder : public GdiDrawObserver {
public:
    void TextDrawn(HDC dc, HWND window, const GdiTextRecord& text) override {
        std::lock_guard<std::mutex> guard(m_lock);
        std::shared_ptr<GdiTextLog>& log = m_dcs[dc];
        if (!log) log = window ? windowLog(window) : std::make_shared<GdiTextLog>();
        for (GdiTextLog* to : {log.get(), m_all.get()}) {
            auto& recs = to->records;
            if (recs.size() >= GdiTextLog::kMaxRecords) recs.erase(recs.begin(), recs.begin() + recs.size() / 2);
            recs.push_back(text);
        }
    }
    void DCDeleted(HDC dc) override {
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

// Installed before any test draws: this file is linked because a test reads a log.
const bool g_installed = [] {
    GdiSetDrawObserver(&recorder());
    return true;
}();

bool isDC(HDC dc) {
    DWORD type = GetObjectType(dc);
    if (type == OBJ_DC || type == OBJ_MEMDC) return true;
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

}  // namespace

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
