// Control surfaces of the tests' own for the host's tests: one class that attaches, keeping what
// it was sent and its state, one whose attach fails; ports with made-up device numbers; and a
// window that takes what the host posts and hands it back as the main frame does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/CtrlSurfaceHost.h"
#include "platform/com/Guid.h"
#include "platform/com/Persist.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Registry.h"
#include "tests/support/WaitUntil.h"

namespace surfacefakes {

// {6F1D2C3B-4A59-4E8D-9B7C-0A1B2C3D4E51}
inline constexpr CLSID kMixer = {0x6F1D2C3B, 0x4A59, 0x4E8D, {0x9B, 0x7C, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x51}};
// {6F1D2C3B-4A59-4E8D-9B7C-0A1B2C3D4E52}
inline constexpr CLSID kBroken = {0x6F1D2C3B, 0x4A59, 0x4E8D, {0x9B, 0x7C, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x52}};
// {6F1D2C3B-4A59-4E8D-9B7C-0A1B2C3D4E53}: in a file, installed nowhere.
inline constexpr CLSID kGone = {0x6F1D2C3B, 0x4A59, 0x4E8D, {0x9B, 0x7C, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x53}};

// A surface that keeps what it was sent and its state as bytes.
class CTestSurface final : public ISurfacePlugIn, public IPersistStream {
public:
    explicit CTestSurface(bool attaches) : m_attaches(attaches) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // Both bases derive from IUnknown, so one of them has to stand for it: asking for IUnknown
        // through either interface then gives the same pointer, as COM identity requires.
        if (riid == IID_IUnknown || riid == kIidSurfacePlugIn) *object = static_cast<ISurfacePlugIn*>(this);
        else if (riid == IID_IPersistStream) *object = static_cast<IPersistStream*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        // The count is copied out first, since m_refs is gone once the object deletes itself.
        const ULONG left = --m_refs;
        if (!left) delete this;
        return left;
    }
    STDMETHOD(Reserved3)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved4)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved5)() override { return E_NOTIMPL; }
    STDMETHOD(Reserved6)() override { return E_NOTIMPL; }
    STDMETHOD(GetStatusText)(char*, DWORD*) override { return E_NOTIMPL; }
    STDMETHOD_(void, OnMidiShort)(DWORD message) override { shorts.push_back(message); }
    // The bytes are copied, so the caller's buffer need not outlive the call.
    STDMETHOD_(void, OnMidiLong)(DWORD count, const BYTE* bytes) override { longs.emplace_back(bytes, bytes + count); }
    STDMETHOD(AttachHost)(IUnknown* host, HWND) override {
        // A refusal returns before attached changes. When attaching is allowed, a null host still
        // gives S_OK but leaves attached false.
        if (!m_attaches) return E_FAIL;
        attached = host != nullptr;
        return S_OK;
    }
    STDMETHOD_(void, DetachHost)() override { attached = false; }
    STDMETHOD(Refresh)(DWORD changes, DWORD requests) override {
        refreshes.push_back({changes, requests});
        return S_OK;
    }
    STDMETHOD_(void, GetEchoMask)(WORD* channels, BOOL* sysx) override {
        *channels = 0;
        *sysx = FALSE;
    }
    STDMETHOD(GetClassID)(CLSID* id) override {
        *id = kMixer;
        return S_OK;
    }
    // S_OK means changed, so a host that asks before saving is told each time that there is
    // something to save.
    STDMETHOD(IsDirty)() override { return S_OK; }
    STDMETHOD(Load)(IStream* stream) override {
        char buffer[256];
        ULONG got = 0;
        // A single read of at most 256 bytes becomes the state, so a test's state has to fit in
        // that. An empty stream leaves got at 0 and the state empty.
        stream->Read(buffer, sizeof buffer, &got);
        state.assign(buffer, got);
        return S_OK;
    }
    STDMETHOD(Save)(IStream* stream, BOOL) override {
        ULONG put = 0;
        // Only the bare bytes go out, with no length or terminator: a state of "abc" writes 3
        // bytes, and Load depends on where the stream ends.
        return stream->Write(state.data(), static_cast<ULONG>(state.size()), &put);
    }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override {
        size->QuadPart = state.size();
        return S_OK;
    }

    std::vector<DWORD> shorts;
    std::vector<std::vector<BYTE>> longs;
    std::vector<std::pair<DWORD, DWORD>> refreshes;
    std::string state;
    bool attached = false;

private:
    // Starts at 1 for whoever creates the object, who must release it.
    ULONG m_refs = 1;
    bool m_attaches;
};

// The new object holds one reference and a successful QueryInterface makes it two, so the Release
// leaves one, the caller's. For an interface it lacks, the count goes from 1 to 0 and the object
// deletes itself, while the failure code is still returned.
template <bool Attaches>
inline HRESULT MakeSurface(REFIID riid, void** out) {
    auto* made = new CTestSurface(Attaches);
    const HRESULT hr = made->QueryInterface(riid, out);
    made->Release();
    return hr;
}

inline CStaticClassFactory<&MakeSurface<true>> g_mixerFactory;
inline CStaticClassFactory<&MakeSurface<false>> g_brokenFactory;

// Returns a borrowed pointer, good only while the host keeps the surface, or null when the host
// gives none at that index. The cast is unchecked: the surface there must be a CTestSurface.
inline CTestSurface* SurfaceAt(CCtrlSurface& host, int index) {
    ISurfacePlugIn* p = nullptr;
    if (FAILED(host.GetSurface(index, &p))) return nullptr;
    p->Release();  // the host keeps its own
    return static_cast<CTestSurface*>(p);
}

struct FakePorts final : ISurfacePorts {
    int ins = 3, outs = 2;
    int InCount() override { return ins; }
    int OutCount() override { return outs; }
    DWORD base = 100;  // the device number of port 0
    // Device numbers follow the ports, so with base 100 port 2 is device 102; changing base
    // renumbers them all at once.
    DWORD InDevice(int port) override { return base + static_cast<DWORD>(port); }
};

inline void Register(const CLSID& clsid, const char16_t* description) {
    // A GUID in braces takes 38 characters, plus the terminator.
    WCHAR id[39] = {};
    StringFromGUID2(clsid, id, 39);
    const std::u16string key = std::u16string(kSurfaceRegistryKey) + u"\\" + id;
    HKEY k = nullptr;
    // A failed assert marks the test failed and returns from this helper only, before a value is
    // written; the calling test runs on.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &k, nullptr));
    const std::u16string text(description);
    // The registry wants the size in bytes with the terminator counted: a 5-character description
    // is (5 + 1) * 2 = 12 bytes.
    RegSetValueExW(k, u"Description", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegCloseKey(k);
}

// Stands in for the main window: takes what the host posted and hands it back as the main
// frame's handlers do.
class CPostedWindow {
public:
    CPostedWindow() {
        // STATIC is a system class, so no window class has to be registered, and without
        // WS_VISIBLE the window stays hidden.
        m_window = ::CreateWindowExW(0, u"STATIC", u"surfaces", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    ~CPostedWindow() { ::DestroyWindow(m_window); }
    HWND Get() const { return m_window; }
    void Pump(CCtrlSurface& host) {
        // The queue is read only after the host reports HandedOn, as the loop below stops at the
        // first empty look and would miss a later post. If the wait fails, no message is taken.
        ASSERT_TRUE(talvotest::WaitUntil([&] { return host.HandedOn(); }));
        MSG m;
        // PM_REMOVE takes out each message in the range, so one that matches none of the three
        // branches is dropped. Messages a handler posts to this window in that range are picked up
        // by the same loop.
        while (::PeekMessageW(&m, m_window, kSurfaceDeferredFirst, kSurfaceRefreshList, PM_REMOVE)) {
            if (m.message == kSurfaceDeferredFirst) host.RunFirstDeferred(m.wParam, m.lParam);
            else if (m.message == kSurfaceDeferredSecond) host.RunSecondDeferred(m.wParam, m.lParam);
            else if (m.message == kSurfaceDeferredThird) host.RunThirdDeferred(m.wParam, m.lParam);
        }
    }

private:
    HWND m_window;
};

// The length includes both framing bytes and must be at least 2: Sysex(4, 0x11) gives F0 11 11 F7.
inline std::vector<BYTE> Sysex(size_t length, BYTE fill) {
    std::vector<BYTE> b(length, fill);
    b.front() = 0xF0;
    b.back() = 0xF7;
    return b;
}

}  // namespace surfacefakes
