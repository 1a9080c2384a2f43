// A stand-in for the outside pitch-editing plug-in: the class registered in process for the
// test's life, each instance numbered, every call it gets written to one log ("1 SetRange 0
// 26460"), its state an opaque text it saves and loads. A call named in failing ("Detach", or
// "2 Detach" for one instance) answers E_FAIL, or throws while throwing is set; a region too short
// to analyse is refused as the plug-in refuses it.
#pragma once

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/TonfixRegion.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Persist.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/win/Errors.h"

namespace tonfixtest {

struct Log {
    std::vector<std::string> calls;
    // The bytes each Load read, with the size it was told before.
    std::vector<std::pair<std::string, DWORD>> loads;
    std::set<std::string> failing;
    bool throwing = false;
    // SetRange answers E_UNEXPECTED, as the plug-in does for audio it cannot analyse; it always
    // does for less than 9600 samples.
    bool refusing = false;
    int made = 0;
    int alive = 0;
    // The calls since the last Take.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};
inline Log& TheLog() {
    static Log log;
    return log;
}

class StandIn final : public ITonfixRegion, public IPersistStream, public ITonfixStateSize {
public:
    StandIn() : m_id(++TheLog().made) {
        ++TheLog().alive;
        m_state = "edits of " + std::to_string(m_id);
        Note("create");
    }
    ~StandIn() {
        --TheLog().alive;
        Note("gone");
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown || riid == IID_ITonfixRegion) *object = static_cast<ITonfixRegion*>(this);
        else if (riid == IID_IPersistStream || riid == IID_IPersist) *object = static_cast<IPersistStream*>(this);
        else if (riid == IID_ITonfixStateSize) *object = static_cast<ITonfixStateSize*>(this);
        else return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP SetRange(LONGLONG start, LONGLONG end) override {
        if (Fails("SetRange")) return E_FAIL;
        if (TheLog().refusing || end - start < 9600) return E_UNEXPECTED;
        m_start = start;
        m_length = end - start;
        return Note("SetRange " + std::to_string(start) + " " + std::to_string(end));
    }
    STDMETHODIMP SetStart(LONGLONG start) override {
        if (Fails("SetStart")) return E_FAIL;
        m_start = start;
        return Note("SetStart " + std::to_string(start));
    }
    STDMETHODIMP SetBounds(LONGLONG first, LONGLONG second) override {
        if (Fails("SetBounds")) return E_FAIL;
        m_start = first;
        m_length = second - first;
        return Note("SetBounds " + std::to_string(first) + " " + std::to_string(second));
    }
    STDMETHODIMP Detach() override { return Fails("Detach") ? E_FAIL : Note("Detach"); }
    STDMETHODIMP GetRange(LONGLONG* start, LONGLONG* length) override {
        if (Fails("GetRange")) return E_FAIL;
        *start = m_start;
        *length = m_length;
        return S_OK;
    }
    STDMETHODIMP Update(LONG flags) override { return Note("Update " + std::to_string(flags)); }
    STDMETHODIMP GetClassID(CLSID* id) override {
        *id = CLSID_TonfixPlugIn;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override {
        if (Fails("Load")) return E_FAIL;
        std::string read;
        char buffer[4096];
        for (ULONG got = 1; got > 0;) {
            if (FAILED(stream->Read(buffer, sizeof buffer, &got))) return E_FAIL;
            read.append(buffer, got);
        }
        m_state = read;
        TheLog().loads.emplace_back(read, m_told);
        return Note("Load " + m_state + " told " + std::to_string(m_told));
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override {
        if (Fails("Save")) return E_FAIL;
        ULONG wrote = 0;
        if (FAILED(stream->Write(m_state.data(), static_cast<ULONG>(m_state.size()), &wrote))) return E_FAIL;
        return Note("Save " + m_state);
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = m_state.size();
        return S_OK;
    }
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP SetStateSize(DWORD bytes) override {
        m_told = bytes;
        return S_OK;
    }

    LONGLONG Start() const { return m_start; }
    void SetState(std::string state) { m_state = std::move(state); }
    const std::string& State() const { return m_state; }

private:
    HRESULT Note(const std::string& call) {
        TheLog().calls.push_back(std::to_string(m_id) + " " + call);
        return S_OK;
    }
    bool Fails(const std::string& call) const {
        const bool named =
            TheLog().failing.count(call) > 0 || TheLog().failing.count(std::to_string(m_id) + " " + call) > 0;
        if (named && TheLog().throwing) throw std::runtime_error(call);
        return named;
    }

    std::atomic<ULONG> m_refs{1};
    int m_id;
    LONGLONG m_start = 0;
    LONGLONG m_length = 0;
    DWORD m_told = 0;
    std::string m_state;
};

inline HRESULT CreateStandIn(REFIID riid, void** object) {
    if (TheLog().failing.count("create")) return E_FAIL;
    auto* made = new StandIn();
    const HRESULT hr = made->QueryInterface(riid, object);
    made->Release();
    return hr;
}

// The class registered while it lives; the log starts empty.
class Registration {
public:
    Registration() {
        TheLog() = Log{};
        CoRegisterClassObject(CLSID_TonfixPlugIn, &m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
    }
    ~Registration() { CoRevokeClassObject(m_cookie); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

private:
    CStaticClassFactory<CreateStandIn> m_factory;
    DWORD m_cookie = 0;
};

}  // namespace tonfixtest
