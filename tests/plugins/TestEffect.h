// What the test MIDI effects share: the object's faces (the effect and its state stream), its
// reference count and the context it is attached to; each effect brings its play and process slots
// and its state. Header only, with its own copies of the standard identifiers: the libraries
// link nothing of ours.
#pragma once

#include <atomic>

#include "model/engine/MfxInterfaces.h"
#include "platform/com/Persist.h"
#include "tests/plugins/TestServer.h"

namespace testserver {

inline constexpr IID kIPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID kIPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// classId: the class the state stream names.
template <const CLSID& classId>
class CTestEffect : public IMfxEventFilter, public IPersistStream {
public:
    CTestEffect() { ++g_objects; }
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == kIUnknown || riid == IID_IMfxEventFilter) *object = static_cast<IMfxEventFilter*>(this);
        else if (riid == kIPersist || riid == kIPersistStream) *object = static_cast<IPersistStream*>(this);
        else *object = nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG left = --m_refs;
        if (left == 0) {
            if (m_context) m_context->Release();
            delete this;
            --g_objects;
        }
        return left;
    }
    STDMETHOD(AttachContext)(IUnknown* context) override {
        if (!context) return E_POINTER;
        context->AddRef();
        if (m_context) m_context->Release();
        m_context = context;
        return S_OK;
    }
    STDMETHOD(DetachContext)() override {
        if (m_context) m_context->Release();
        m_context = nullptr;
        return S_OK;
    }
    STDMETHOD(GetClassID)(CLSID* out) override {
        if (!out) return E_POINTER;
        *out = classId;
        return S_OK;
    }

protected:
    virtual ~CTestEffect() = default;

private:
    std::atomic<ULONG> m_refs{1};
    IUnknown* m_context = nullptr;
};

}  // namespace testserver
