// The COM plumbing the tests' router plug-ins share: the faces a router answers, a reference count
// that frees nothing (each test owns its routers), and context and transport slots that do
// nothing. A test router gives its processing, input routing and destinations.
#pragma once

#include <atomic>

#include "model/engine/MfxInterfaces.h"

class TestRouterBase : public IMfxRouter {
public:
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IMfxEventFilter || riid == IID_IMfxRouter) {
            *out = static_cast<IMfxRouter*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(AttachContext)(IUnknown*) override { return S_OK; }
    STDMETHOD(DetachContext)() override { return S_OK; }
    STDMETHOD(OnPlayStart)(LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayLoop)(LONG, LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(OnPlayStop)(LONG, IMfxEventQueue*) override { return S_OK; }
    STDMETHOD(FilterInput)(IMfxDataQueue*, IMfxDataQueue*) override { return S_OK; }
    STDMETHOD(GetName)(LPWSTR buffer) override {
        buffer[0] = 0;
        return S_OK;
    }
    STDMETHOD(SetName)(LPCWSTR) override { return S_OK; }

    std::atomic<ULONG> refs{1};
};
