// A first-in first-out list of media samples for the nodes whose input comes from another thread
// than the one that pulls them. Its slots are made with the node, so pushing and popping never
// allocate; a full ring refuses the sample instead of growing on the render thread.
#pragma once

#include "foundation/SpinLock.h"
#include "platform/dshow/MediaSample.h"

template <LONG Capacity>
class CSampleRing {
public:
    CSampleRing() = default;
    CSampleRing(const CSampleRing&) = delete;
    CSampleRing& operator=(const CSampleRing&) = delete;
    ~CSampleRing() { Drain(); }

    // Adds a reference when the sample is taken; false (nothing referenced) when full.
    bool Push(IMediaSample* sample) {
        CSpinLockHolder hold(m_lock);
        if (m_count == Capacity) return false;
        sample->AddRef();
        m_slots[(m_head + m_count) % Capacity] = sample;
        ++m_count;
        return true;
    }
    // The oldest sample, no reference added; null when empty.
    IMediaSample* Peek() {
        CSpinLockHolder hold(m_lock);
        return m_count ? m_slots[m_head] : nullptr;
    }
    // Removes the oldest sample; its reference passes to the caller. Null when empty.
    IMediaSample* Take() {
        CSpinLockHolder hold(m_lock);
        if (!m_count) return nullptr;
        IMediaSample* s = m_slots[m_head];
        m_slots[m_head] = nullptr;
        m_head = (m_head + 1) % Capacity;
        --m_count;
        return s;
    }
    void Drain() {
        while (IMediaSample* s = Take()) s->Release();
    }
    LONG Count() {
        CSpinLockHolder hold(m_lock);
        return m_count;
    }
    // Visits every queued sample from the oldest; only while nobody pushes or pulls.
    template <class F>
    HRESULT ForEach(F&& visit) {
        for (LONG i = 0; i < m_count; ++i) {
            HRESULT hr = visit(m_slots[(m_head + i) % Capacity]);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

private:
    IMediaSample* m_slots[Capacity] = {};
    LONG m_head = 0;
    LONG m_count = 0;
    CSpinLock m_lock;
};
