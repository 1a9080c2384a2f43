// The class factory of a class the platform itself makes, living as long as the process: its
// objects come from a plain creation function (riid, out), without aggregation, and the factory
// counts no references.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win/Errors.h"

template <HRESULT (*Create)(REFIID, void**)>
class CStaticClassFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        return Create(riid, object);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};
