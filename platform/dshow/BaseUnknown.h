// The base of the graph's COM objects: a non-delegating IUnknown with an optional outer unknown,
// and the count of live objects the library answers DllCanUnloadNow with.
#pragma once

#include <atomic>

#include "platform/com/Unknown.h"

struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

class CUnknown : public INonDelegatingUnknown {
public:
    // name serves tracing only; outer null makes the object its own owner.
    CUnknown(const char* name, IUnknown* outer);
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // E_NOINTERFACE: a derived object hands out its own faces, IID_IUnknown among them.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    // Deletes the object when the count reaches 0.
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // The outer unknown, or null when the object is its own owner.
    IUnknown* GetOwner() const { return m_owner; }
    static LONG ObjectCount() { return s_objects.load(); }

protected:
    std::atomic<LONG> m_ref{0};

private:
    IUnknown* m_owner;
    static std::atomic<LONG> s_objects;
};

// Hands out an interface pointer with a reference added; E_POINTER for a null out.
HRESULT GetInterface(IUnknown* unknown, void** object);

// The three IUnknown operations of an interface face, forwarded to the outer unknown when there is
// one, else to the object's non-delegating ones.
#define DECLARE_IUNKNOWN                                                                            \
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {                            \
        return GetOwner() ? GetOwner()->QueryInterface(riid, object)                                \
                          : NonDelegatingQueryInterface(riid, object);                              \
    }                                                                                               \
    STDMETHODIMP_(ULONG) AddRef() override {                                                        \
        return GetOwner() ? GetOwner()->AddRef() : NonDelegatingAddRef();                           \
    }                                                                                               \
    STDMETHODIMP_(ULONG) Release() override {                                                       \
        return GetOwner() ? GetOwner()->Release() : NonDelegatingRelease();                         \
    }
