#include "app/report/ReportLog.h"

#include <atomic>
#include <map>
#include <new>
#include <string>

#include "platform/com/ClassRegistry.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/mfc/File.h"
#include "platform/mfc/String.h"

namespace {

class CReportLog final : public IReportLog {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IReportLog) return *object = nullptr, E_NOINTERFACE;
        *object = static_cast<IReportLog*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (!left) delete this;
        return left;
    }

    STDMETHODIMP Open(LPCWSTR path, LONG) override {
        if (!path || !*path) return E_INVALIDARG;
        m_file.Abort();
        m_text.clear();
        m_failed = false;
        return m_file.Open(path, CFile::modeCreate | CFile::modeWrite) ? S_OK : E_FAIL;
    }
    STDMETHODIMP RegisterCategory(LPCWSTR name, LONG* id) override {
        if (!id) return E_POINTER;
        if (!name || !*name) return *id = 0, S_OK;
        const std::u16string key(name);
        auto found = m_names.find(key);
        if (found == m_names.end()) found = m_names.emplace(key, LONG(m_names.size()) + 1).first;
        *id = found->second;
        return S_OK;
    }
    STDMETHODIMP IsFiltered(LONG category, LONG level) override {
        auto own = m_levels.find(category);
        const LONG limit = own != m_levels.end() ? own->second : DefaultLevel();
        return level <= limit ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetLevel(LONG category, LONG level) override {
        m_levels[category] = level;
        return S_OK;
    }
    STDMETHODIMP Begin() override { return S_OK; }
    STDMETHODIMP End() override {
        if (!m_file.IsOpen()) return E_UNEXPECTED;
        if (!m_text.empty() && !m_file.Write(m_text.data(), UINT(m_text.size()))) m_failed = true;
        m_text.clear();
        if (!m_file.Flush()) m_failed = true;
        return m_failed ? E_FAIL : S_OK;
    }
    STDMETHODIMP Write(LONG category, LONG level, const char* text) override {
        if (!text) return E_POINTER;
        if (IsFiltered(category, level) != S_OK) return S_FALSE;
        try {
            m_text += text;
        } catch (const std::bad_alloc&) {
            m_failed = true;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    ~CReportLog() { m_file.Abort(); }
    LONG DefaultLevel() const {
        auto found = m_levels.find(0);
        return found != m_levels.end() ? found->second : 0;
    }

    std::atomic<ULONG> m_refs{1};
    CFile m_file;
    std::string m_text;
    bool m_failed = false;
    std::map<std::u16string, LONG> m_names;
    std::map<LONG, LONG> m_levels;
};

HRESULT CreateReportLogFace(REFIID riid, void** object) {
    IReportLog* log = nullptr;
    HRESULT hr = CreateReportLog(&log);
    if (FAILED(hr)) return hr;
    hr = log->QueryInterface(riid, object);
    log->Release();
    return hr;
}

}  // namespace

HRESULT CreateReportLog(IReportLog** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CReportLog;
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT RegisterReportLogClass(DWORD* cookie) {
    static CStaticClassFactory<&CreateReportLogFace> factory;
    return CoRegisterClassObject(CLSID_ReportLog, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie);
}
