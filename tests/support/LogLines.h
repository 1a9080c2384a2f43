// A log service client that keeps the lines it is given, for tests that read what a log source
// said. Connect it to a source, let the code under test run, read `lines` once the writer is done.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/DebugLog.h"
#include "platform/win/Errors.h"

namespace talvotest {

class LogLines : public IOVKLogClient {
public:
    STDMETHOD(QueryInterface)(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(IsEnabled)(LONG, LONG) override { return S_OK; }
    STDMETHOD(GetSourceName)(LONG, WCHAR** name) override {
        *name = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(Write)(LONG, LONG, const WCHAR* text) override { return Keep(text); }
    STDMETHOD(WriteText)(const WCHAR* text, LONG) override { return Keep(text); }
    STDMETHOD(GetReportCount)(LONG, LONG* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHOD(DisableReports)() override { return S_OK; }
    STDMETHOD(Stop)() override { return S_OK; }

    // Lines that contain the text.
    int CountContaining(const std::u16string& text) {
        std::lock_guard<std::mutex> hold(m_lock);
        int n = 0;
        for (const std::u16string& line : lines)
            if (line.find(text) != std::u16string::npos) ++n;
        return n;
    }

    std::vector<std::u16string> lines;

private:
    HRESULT Keep(const WCHAR* text) {
        std::lock_guard<std::mutex> hold(m_lock);
        lines.emplace_back(text);
        return S_OK;
    }
    std::mutex m_lock;
};

}  // namespace talvotest
