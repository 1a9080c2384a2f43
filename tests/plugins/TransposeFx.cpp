// A MIDI effect for the tests, built as a server the host loads from the registry store as it
// does outside plug-ins: it moves every note by its transpose amount (12 unless loaded otherwise)
// and keeps the amount as its state (4 bytes, little-endian).
//
// It links nothing of ours: the few standard identifiers it needs are its own copies.
#include <cstring>

#include "tests/plugins/TestEffect.h"

namespace {

// {5B0A3E2C-8D14-4F6B-9C61-2E7F4A1D0B93}
constexpr CLSID kClassId = {0x5B0A3E2C, 0x8D14, 0x4F6B, {0x9C, 0x61, 0x2E, 0x7F, 0x4A, 0x1D, 0x0B, 0x93}};
// Both note paths, queued events and live messages, read the one m_amount that Load replaces and
// Save writes out; reference counting and the context come from the base.
class Transpose final : public testserver::CTestEffect<kClassId> {
public:
    // The transport notices add no events of their own, so the queue is never touched and may be
    // null.
    STDMETHOD(OnPlayStart)(LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayLoop)(LONG, LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayStop)(LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(ProcessEvents)(LONG, LONG, IMfxEventQueue* input, IMfxEventQueue* output) override {
        if (!input || !output) return E_POINTER;
        int count = 0;
        HRESULT hr = input->GetEventCount(&count);
        for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
            MfxEvent e;
            // The first failing call ends the loop and its code is returned; events already
            // inserted stay in the output.
            hr = input->GetEventAt(i, &e);
            if (FAILED(hr)) break;
            if (e.kind == kMfxNote) {
                const int key = e.data[0] + m_amount;
                // With the amount 12, key 60 becomes 72, while key 120 would be 132 and is left
                // out. hr still holds success here, so a dropped note does not stop the rest.
                if (key < 0 || key > 127) continue;  // off the keyboard: dropped
                e.data[0] = static_cast<BYTE>(key);
            }
            hr = output->InsertEvent(&e);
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
            if (FAILED(hr)) break;
            const DWORD status = d.message & 0xF0;
            // Note off (0x80) and note on (0x90) on any channel move alike, so that a release
            // still matches its key; other messages pass unchanged.
            if (status == 0x80 || status == 0x90) {
                const int key = static_cast<int>((d.message >> 8) & 0x7F) + m_amount;
                if (key < 0 || key > 127) continue;
                // Only the second byte is replaced: 0x00643C90 (key 0x3C) moved by 12 becomes
                // 0x00644890, with status and velocity kept.
                d.message = (d.message & ~0xFF00u) | static_cast<DWORD>(key) << 8;
            }
            hr = output->Add(&d);
        }
        return hr;
    }

    STDMETHOD(IsDirty)() override { return m_dirty ? S_OK : S_FALSE; }
    STDMETHOD(Load)(IStream* stream) override {
        if (!stream) return E_POINTER;
        BYTE b[4];
        ULONG got = 0;
        const HRESULT hr = stream->Read(b, 4, &got);
        if (FAILED(hr)) return hr;
        // A read can succeed with fewer bytes; failing before the assignment keeps the former
        // amount.
        if (got != 4) return E_FAIL;
        // Amounts may be negative: the bytes F4 FF FF FF give -12. The top byte is widened to
        // unsigned before its shift, to keep it out of int's sign bit.
        m_amount = static_cast<int>(static_cast<DWORD>(b[0]) | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24);
        m_dirty = false;
        return S_OK;
    }
    STDMETHOD(Save)(IStream* stream, BOOL clearDirty) override {
        if (!stream) return E_POINTER;
        const DWORD v = static_cast<DWORD>(m_amount);
        // Lowest byte first, as Load reads it: 12 is written as 0C 00 00 00.
        const BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
        ULONG put = 0;
        const HRESULT hr = stream->Write(b, 4, &put);
        if (FAILED(hr)) return hr;
        if (put != 4) return E_FAIL;
        if (clearDirty) m_dirty = false;
        return S_OK;
    }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = 4;
        return S_OK;
    }

private:
    int m_amount = 12;
    bool m_dirty = false;
};

// The object has two IUnknown bases, so MakeNew needs the face named to pick one.
testserver::CFactory g_factory(&testserver::MakeNew<Transpose, IMfxEventFilter>);

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return testserver::GetClassObject(clsid, kClassId, &g_factory, riid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    return testserver::g_objects == 0 ? S_OK : S_FALSE;
}
