// An MP client for the tests, built as a server the host loads from the registry store as it does
// outside plug-ins: every short message it receives goes straight back out through the host's
// immediate output, as the typed event it stands for, on the port it came in on; a
// system-exclusive message goes back out as it came.
//
// It links nothing of ours: the few standard identifiers it needs are its own copies.
#include <atomic>
#include <cstdlib>
#include <new>

#include "model/engine/MfxInterfaces.h"
#include "tests/plugins/TestServer.h"

namespace {

// {7C41D9E0-3B6A-4E85-A1F2-5D08C3B7E914}
constexpr CLSID kClassId = {0x7C41D9E0, 0x3B6A, 0x4E85, {0xA1, 0xF2, 0x5D, 0x08, 0xC3, 0xB7, 0xE9, 0x14}};
constexpr DWORD kRawShort = 0x10;
constexpr DWORD kSysx = 0x10000, kSysxContinued = 0x20000;

// The typed MP event of a raw short message; FALSE for a status it does not echo.
bool Typed(const MpEvent& raw, MpEvent* out) {
    const BYTE status = raw.data[0], d1 = raw.data[1], d2 = raw.data[2];
    *out = MpEvent{};
    out->port = raw.port;
    out->channel = status & 0x0F;
    out->time = raw.time;
    out->timeFormat = raw.timeFormat;
    switch (status & 0xF0) {
    case 0x90:
        out->type = d2 ? 0x40 : 0x20;
        out->data[0] = d1;
        out->data[1] = d2;
        return true;
    case 0x80: out->type = 0x20, out->data[0] = d1; return true;
    case 0xA0: out->type = 0x80, out->data[0] = d1, out->data[1] = d2; return true;
    case 0xB0: out->type = 0x100, out->data[0] = d1, out->data[1] = d2; return true;
    case 0xC0: out->type = 0x200, out->data[0] = d1; return true;
    case 0xD0: out->type = 0x400, out->data[0] = d1; return true;
    case 0xE0:  // 14 bits, low byte first
        out->type = 0x800;
        out->data[0] = static_cast<BYTE>(d1 | (d2 & 1) << 7);
        out->data[1] = static_cast<BYTE>(d2 >> 1);
        return true;
    default: return false;
    }
}

class Echo final : public IMPClient, public IMPEventReceiver {
public:
    Echo() { ++testserver::g_objects; }
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == testserver::kIUnknown || riid == IID_IMPClient) *object = static_cast<IMPClient*>(this);
        else if (riid == IID_IMPEventReceiver) *object = static_cast<IMPEventReceiver*>(this);
        else *object = nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            if (m_output) m_output->Release();
            delete this;
            --testserver::g_objects;
        }
        return left;
    }

    STDMETHOD(Initialize)(IUnknown* host, IUnknown*, DWORD, DWORD, const MpClientConfig*) override {
        if (!host) return E_POINTER;
        if (m_output) m_output->Release();
        m_output = nullptr;
        return host->QueryInterface(IID_IMPAsyncOutput, reinterpret_cast<void**>(&m_output));
    }
    STDMETHOD(Shutdown)() override {
        if (m_output) m_output->Release();
        m_output = nullptr;
        return S_OK;
    }
    STDMETHOD(OnEvents)(IMPEventQueue* queue, const MpEventRange*) override {
        if (!queue) return E_POINTER;
        if (!m_output) return S_OK;
        DWORD position = 0, next = 0;
        MpEvent e;
        const DWORD mask = kRawShort | kSysx | kSysxContinued;
        for (HRESULT hr = queue->GetFirstEvent(&position, &e, &next, mask); position != 0;
             hr = queue->GetNextEvent(&position, &e, &next, mask)) {
            if (FAILED(hr)) return hr;
            if (e.type == kSysx || e.type == kSysxContinued) {
                hr = m_output->SendEvent(&e, 0);
                std::free(e.payload);  // the payload is task memory, which is the C heap here
                if (FAILED(hr)) return hr;
                continue;
            }
            MpEvent out;
            if (e.type != kRawShort || !Typed(e, &out)) continue;
            hr = m_output->SendEvent(&out, 0);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    STDMETHOD(Unused4)() override { return E_NOTIMPL; }
    STDMETHOD(SetMode)(DWORD mode) override {
        m_mode = mode;
        return S_OK;
    }

private:
    ~Echo() = default;
    std::atomic<ULONG> m_refs{1};
    IMPAsyncOutput* m_output = nullptr;
    DWORD m_mode = 0;
};

testserver::CFactory g_factory(&testserver::MakeNew<Echo, IMPClient>);

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return testserver::GetClassObject(clsid, kClassId, &g_factory, riid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return testserver::g_objects == 0 ? S_OK : S_FALSE;
}
