// A MIDI effect for the tests that gives events at the transport's notices and passes what it
// plays through: at a start at tick t a controller 10 of value 20 at t + 240 and a note (key 72,
// velocity 90, 240 ticks long) at t + 480; at a loop notice a note (key 74, velocity 80, 120 ticks)
// 120 ticks after the loop start; at a stop a note that must never sound (key 30).
//
// It links nothing of ours: the few standard identifiers it needs are its own copies.
#include "tests/plugins/TestEffect.h"

namespace {

// {2E9C4B71-6A03-4D58-B1E7-93F0C2A5D816}
constexpr CLSID kClassId = {0x2E9C4B71, 0x6A03, 0x4D58, {0xB1, 0xE7, 0x93, 0xF0, 0xC2, 0xA5, 0xD8, 0x16}};

HRESULT Give(IMfxEventQueue* out, DWORD kind, LONG time, BYTE d0, BYTE d1, DWORD duration) {
    if (!out) return E_POINTER;
    MfxEvent e;
    e.time = time;
    e.kind = kind;
    e.SetByte(0, d0);
    e.SetByte(1, d1);
    if (kind == kMfxNote) e.SetDword(3, duration);
    return out->InsertEvent(&e);
}

class StartCue final : public testserver::CTestEffect<kClassId> {
public:
    STDMETHOD(OnPlayStart)(LONG time, IMfxEventQueue* out) override {
        const HRESULT hr = Give(out, kMfxController, time + 240, 10, 20, 0);
        return FAILED(hr) ? hr : Give(out, kMfxNote, time + 480, 72, 90, 240);
    }
    STDMETHOD(OnPlayLoop)(LONG start, LONG, IMfxEventQueue* out) override {
        return Give(out, kMfxNote, start + 120, 74, 80, 120);
    }
    STDMETHOD(OnPlayStop)(LONG time, IMfxEventQueue* out) override { return Give(out, kMfxNote, time, 30, 90, 240); }
    STDMETHOD(ProcessEvents)(LONG, LONG, IMfxEventQueue* input, IMfxEventQueue* output) override {
        if (!input || !output) return E_POINTER;
        int count = 0;
        HRESULT hr = input->GetEventCount(&count);
        for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
            MfxEvent e;
            hr = input->GetEventAt(i, &e);
            if (SUCCEEDED(hr)) hr = output->InsertEvent(&e);
        }
        return hr;
    }
    STDMETHOD(FilterInput)(IMfxDataQueue* input, IMfxDataQueue* output) override {
        if (!input || !output) return E_POINTER;
        int count = 0;
        HRESULT hr = input->GetCount(&count);
        for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
            MfxData d;
            hr = input->GetAt(i, &d);
            if (SUCCEEDED(hr)) hr = output->Add(&d);
        }
        return hr;
    }

    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(IStream* stream) override { return stream ? S_OK : E_POINTER; }
    STDMETHOD(Save)(IStream* stream, BOOL) override { return stream ? S_OK : E_POINTER; }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = 0;
        return S_OK;
    }

};

testserver::CFactory g_factory(&testserver::MakeNew<StartCue, IMfxEventFilter>);

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return testserver::GetClassObject(clsid, kClassId, &g_factory, riid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return testserver::g_objects == 0 ? S_OK : S_FALSE;
}
