// What the null source and the buffer renderer share: a filter with a variable set of pins of one
// class, a filter lock the pins use too, the engine allocator handed to it and the speaker mask
// its pins put into media types.
#pragma once

#include <new>
#include <vector>

#include "platform/dshow/BaseFilter.h"

template <class Pin, class Derived>
class CDxPinFilter : public CBaseFilter {
public:
    CDxPinFilter(const char* name, REFCLSID classId) : CBaseFilter(name, nullptr, &m_lock, classId) {
        InitializeCriticalSection(&m_lock);
    }
    ~CDxPinFilter() override {
        SetPinCount(0);
        if (m_allocator) m_allocator->Release();
        DeleteCriticalSection(&m_lock);
    }

    int GetPinCount() override { return int(m_pins.size()); }
    CBasePin* GetPin(int n) override { return PinAt(n); }
    Pin* PinAt(int n) const { return n >= 0 && size_t(n) < m_pins.size() ? m_pins[size_t(n)] : nullptr; }

    // Growing makes pins one by one; shrinking destroys the last ones.
    HRESULT SetPinCount(int n) {
        CDsAutoLock lock(&m_lock);
        if (n < 0) return E_INVALIDARG;
        while (m_pins.size() > size_t(n)) {
            delete m_pins.back();
            m_pins.pop_back();
        }
        while (m_pins.size() < size_t(n)) {
            HRESULT hr = S_OK;
            Pin* pin = new (std::nothrow) Pin(static_cast<Derived*>(this), &hr);
            if (!pin) return E_OUTOFMEMORY;
            if (FAILED(hr)) {
                delete pin;
                return hr;
            }
            m_pins.push_back(pin);
        }
        return S_OK;
    }

    HRESULT SetAllocator(IMemAllocator* allocator) {
        CDsAutoLock lock(&m_lock);
        if (allocator == m_allocator) return S_OK;
        if (allocator) allocator->AddRef();
        if (m_allocator) m_allocator->Release();
        m_allocator = allocator;
        return S_OK;
    }
    IMemAllocator* Allocator() const { return m_allocator; }

    DWORD ChannelMask() const { return m_channelMask; }
    void SetChannelMask(DWORD mask) { m_channelMask = mask; }
    CRITICAL_SECTION* Lock() { return &m_lock; }

protected:
    std::vector<Pin*> m_pins;

private:
    CRITICAL_SECTION m_lock;
    IMemAllocator* m_allocator = nullptr;
    DWORD m_channelMask = 0;
};
